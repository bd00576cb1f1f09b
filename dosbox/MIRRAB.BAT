@rem MIRRAB, the game runner of the big version of the Quendar toolkit, in DOSBox: see quendar-dos.bat.
@call "%~dp0quendar-dos.bat" MIRRAB %1
@exit /b %errorlevel%
