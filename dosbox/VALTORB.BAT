@rem VALTORB, the game compiler of the big version of the Quendar toolkit, in DOSBox: see quendar-dos.bat.
@call "%~dp0quendar-dos.bat" VALTORB %1
@exit /b %errorlevel%
