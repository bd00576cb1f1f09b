#!/usr/bin/env bash
# korvel +G and +R through the wrappers of dosbox/ and the real DOSBox, with
# stand-ins for the DOS programs assembled here by nasm (stand_in.asm); then
# the wrappers' own reasons for what they cannot find. DOSBox runs headless.
# Each start of DOSBox takes most of a second: the cases are few.
# Usage: dosbox_test.sh KORVEL SOURCE_DIR
set -u
korvel=$1 source=$(cd "$2" && pwd)
for tool in dosbox nasm; do
  command -v "$tool" >/dev/null || { echo "$tool not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "dosbox: $*"; failures=$((failures + 1)); }

# The DOS programs: each shows what it got, leaves TAG.TXT, checks for the
# file it needs and ends with its errorlevel. The failing compiler is named in
# small letters, as DOS takes it too.
assemble() { # FOLDER/FILE TAG NEEDS LEVEL
  mkdir -p "$work/${1%/*}"
  nasm -f bin -DTAG="\"$2\"" -DNEEDS="\"$3\"" -DLEVEL="$4" -o "$work/$1" "$source/tests/dosbox/stand_in.asm" ||
    { echo "dosbox: nasm failed"; exit 1; }
}
assemble dos/VALTOR.COM VALTOR .DAT 0
assemble dos/MIRRA.COM MIRRA .TTL 0
assemble failing/valtor.com VALTOR .DAT 1
mkdir "$work/empty"

game='TITLE\r\nThe Cellar\r\nEND_TITLE\r\nROOM [Cellar]\r\nEND_ROOM\r\nCOMMAND GO\r\nGOTO [Cellar]\r\nEND_COMMAND\r\n'
invoking() { printf '\nInvoking %s...\n' "$1"; }
unsuccessful() { printf '\nError(s), %s unsuccessful\n' "$1"; }
compiled='GAME Compiled successfully; deleting intermediate files...'

# run NAME EXPECTED_TAIL STATUS FILES_LEFT EXPECTED_ERR ARG... (environment from the caller's
# QUENDAR_* variables): korvel on GAME in a fresh folder, the dosbox/ wrappers on PATH.
run() {
  local name=$1 tail=$2 status=$3 left=$4 err=$5
  shift 5
  local dir="$work/case-$name"
  mkdir "$dir" && printf "$game" >"$dir/GAME.QND"
  (cd "$dir" && env -i PATH="$source/dosbox:/usr/bin:/bin" HOME="$work" SDL_VIDEODRIVER=dummy \
    SDL_AUDIODRIVER=dummy ${dos+QUENDAR_DOS="$dos"} ${emulator+QUENDAR_DOSBOX="$emulator"} \
    "$korvel" GAME "$@" >"$work/out" 2>"$work/err")
  local got=$?
  local out
  out=$(sed -n '/labels converted$/,$p' "$work/out" | sed 1d)
  [ "$out" == "$tail" ] || fail "$name: the output ends
$out
not
$tail"
  [ "$got" == "$status" ] || fail "$name: status $got, not $status"
  [ "$(cat "$work/err")" == "$err" ] || fail "$name: standard error is '$(cat "$work/err")', not '$err'"
  local files
  files=$(cd "$dir" && echo *)
  [ "$files" == "$left" ] || fail "$name: left '$files', not '$left'"
  [ -z "$(ls "$work" | grep -v '^case-\|^dos$\|^failing$\|^empty$\|^out$\|^err$')" ] ||
    fail "$name: left files in HOME: $(ls "$work")"
}

dos=$work/dos
run compiles "$(invoking VALTOR)
VALTOR got GAME
$compiled" 0 "GAME.QND GAME.TTL VALTOR.TXT" "" +G
[ "$(cat "$work/case-compiles/VALTOR.TXT" 2>/dev/null)" == GAME ] || fail "compiles: VALTOR.TXT does not hold GAME"

run compiles-and-runs "$(invoking VALTOR)
VALTOR got GAME
$compiled
$(invoking MIRRA)" 0 "GAME.QND GAME.TTL MIRRA.TXT VALTOR.TXT" "" +R
[ "$(cat "$work/case-compiles-and-runs/MIRRA.TXT" 2>/dev/null)" == GAME ] ||
  fail "compiles-and-runs: MIRRA did not run on GAME"

dos=$work/failing
run compiler-fails "$(invoking VALTOR)
VALTOR got GAME
$(unsuccessful VALTOR)" 3 "GAME.CMD GAME.DAT GAME.QND GAME.TTL VALTOR.TXT" "" +R

unset dos
run no-quendar-dos "$(invoking VALTOR)
$(unsuccessful VALTOR)" 3 "GAME.CMD GAME.DAT GAME.QND GAME.TTL" \
  "VALTOR: QUENDAR_DOS is not set: set it to the folder that holds the toolkit's DOS programs" +G

dos=$work/dos emulator=no-such-dosbox
run no-emulator "$(invoking VALTOR)
$(unsuccessful VALTOR)" 3 "GAME.CMD GAME.DAT GAME.QND GAME.TTL" \
  "VALTOR: no emulator no-such-dosbox: install DOSBox, or name it in QUENDAR_DOSBOX" +G
unset emulator

dos=$work/empty
run no-program "$(invoking VALTORB)
$(unsuccessful VALTORB)" 3 "GAME.CMD GAME.DAT GAME.QND GAME.TTL" \
  "VALTORB: no VALTORB.COM, VALTORB.EXE or VALTORB.BAT in $work/empty" +B +G

# Each wrapper starts the program of its own name.
for name in VALTOR VALTORB MIRRA MIRRAB; do
  err=$(cd "$work" && QUENDAR_DOS="$work/empty" "$source/dosbox/$name" GAME 2>&1)
  status=$?
  [ "$status:$err" == "1:$name: no $name.COM, $name.EXE or $name.BAT in $work/empty" ] ||
    fail "$name wrapper: status $status, '$err'"
done

[ "$failures" -eq 0 ] || { echo "dosbox: $failures failure(s)"; exit 1; }
echo "dosbox: all cases passed"
