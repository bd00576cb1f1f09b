@rem VALTOR, the game compiler of the Quendar toolkit, in DOSBox: see quendar-dos.bat.
@call "%~dp0quendar-dos.bat" VALTOR %1
@exit /b %errorlevel%
