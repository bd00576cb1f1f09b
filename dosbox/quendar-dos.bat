@echo off
rem Runs one of the Quendar toolkit's DOS programs in DOSBox, as korvel +G and
rem +R start them:   quendar-dos NAME ARGUMENT
rem The current folder (where korvel's files stand) is drive C: and the
rem current drive, the folder that QUENDAR_DOS names is drive D:, and D:\NAME
rem is started with the one argument. The emulator is QUENDAR_DOSBOX (a
rem program on PATH or its full path), or dosbox. DOSBox's own exit code says
rem nothing of the program's, so a small DOS batch writes the errorlevel into
rem a file that is read here afterwards: the exit code is 0 when the
rem errorlevel was 0, else 1. A compiler's output is kept in a file and shown
rem when DOSBox has ended; the runner is the game, played in the window until
rem the player leaves it. korvel passes an argument of letters, digits and
rem _ - ~ $ # @ only, which no line below gives a meaning.
setlocal EnableExtensions DisableDelayedExpansion
set "name=%~1"
set "argument=%~2"

if not defined QUENDAR_DOS goto no_folder
if not exist "%QUENDAR_DOS%\" goto not_a_folder
set "emulator=dosbox"
if defined QUENDAR_DOSBOX set "emulator=%QUENDAR_DOSBOX%"
if exist "%emulator%" goto have_emulator
for %%e in ("%emulator%" "%emulator%.exe") do if not "%%~$PATH:e" == "" goto have_emulator
goto no_emulator
:have_emulator
rem DOS takes NAME.COM, NAME.EXE or NAME.BAT (letter case is Windows' business).
set "found="
for %%x in (COM EXE BAT) do if exist "%QUENDAR_DOS%\%name%.%%x" set "found=1"
if not defined found goto no_program

for %%f in ("%QUENDAR_DOS%") do set "dos=%%~ff"
rem A work folder of its own, for the batch, the settings and the results.
set tries=0
:make_work
set /a tries+=1
if %tries% gtr 50 goto no_work
set "work=%TEMP%\quendar-dos-%RANDOM%%RANDOM%"
mkdir "%work%" 2>nul
if not exist "%work%\" goto make_work
set "output= ^> E:\OUTPUT.TXT"
if /i "%name%" == "MIRRA" set "output="
if /i "%name%" == "MIRRAB" set "output="
rem DOS text, and a redirection on an IF line would be carried out whatever
rem the condition, so the status is written after a jump.
>"%work%\QUENDAR.BAT" echo @echo off
>>"%work%\QUENDAR.BAT" echo call D:\%name% %argument%%output%
>>"%work%\QUENDAR.BAT" echo if errorlevel 1 goto failed
>>"%work%\QUENDAR.BAT" echo echo 0 ^> E:\STATUS.TXT
>>"%work%\QUENDAR.BAT" echo goto end
>>"%work%\QUENDAR.BAT" echo :failed
>>"%work%\QUENDAR.BAT" echo echo 1 ^> E:\STATUS.TXT
>>"%work%\QUENDAR.BAT" echo :end
>>"%work%\QUENDAR.BAT" echo exit
>"%work%\dosbox.conf" echo [autoexec]
>>"%work%\dosbox.conf" echo @echo off
>>"%work%\dosbox.conf" echo mount c "%CD%"
>>"%work%\dosbox.conf" echo mount d "%dos%"
>>"%work%\dosbox.conf" echo mount e "%work%"
>>"%work%\dosbox.conf" echo c:
>>"%work%\dosbox.conf" echo E:\QUENDAR.BAT

rem From the work folder, where DOSBox leaves stdout.txt and stderr.txt
rem (-noconsole: no second console window); call waits for it and, for a
rem QUENDAR_DOSBOX that is a batch file, comes back.
pushd "%work%"
call "%emulator%" -conf "%work%\dosbox.conf" -noconsole
popd
if exist "%work%\OUTPUT.TXT" type "%work%\OUTPUT.TXT"
set "level="
if exist "%work%\STATUS.TXT" set /p level=<"%work%\STATUS.TXT"
rd /s /q "%work%"
if not defined level goto no_status
if "%level:~0,1%" == "0" exit /b 0
exit /b 1

rem The reasons name the user's own paths, which may hold an ampersand or
rem brackets: read late (delayed expansion), no value is taken for a command.
:no_folder
>&2 echo %name%: QUENDAR_DOS is not set: set it to the folder that holds the toolkit's DOS programs
exit /b 1
:not_a_folder
setlocal EnableDelayedExpansion
>&2 echo !name!: QUENDAR_DOS names no folder: !QUENDAR_DOS!
exit /b 1
:no_emulator
setlocal EnableDelayedExpansion
>&2 echo !name!: no emulator !emulator!: install DOSBox, or name it in QUENDAR_DOSBOX
exit /b 1
:no_program
setlocal EnableDelayedExpansion
>&2 echo !name!: no !name!.COM, !name!.EXE or !name!.BAT in !QUENDAR_DOS!
exit /b 1
:no_work
setlocal EnableDelayedExpansion
>&2 echo !name!: no work folder could be made in !TEMP!
exit /b 1
:no_status
setlocal EnableDelayedExpansion
>&2 echo !name!: !emulator! ended before D:\!name! did
exit /b 1
