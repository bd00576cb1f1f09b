@rem MIRRA, the game runner of the Quendar toolkit, in DOSBox: see quendar-dos.bat.
@call "%~dp0quendar-dos.bat" MIRRA %1
@exit /b %errorlevel%
