#!/bin/sh
# zip_test.sh CMAKE CPACK BUILD_DIR SOURCE_DIR WINE_PREFIX
# The Windows zip as a Windows author gets it: made by cpack from this
# build, unpacked into C:\Tools\Quendar as the README says, its programs at
# the top of that folder, and the README's console commands run there by
# cmd under Wine, with that folder on PATH, numbering the example game
# exactly as the golden files say. Skipped (77) without a renderer for the
# manual pages, which the zip needs.
set -u
cmake=$1 cpack=$2 build=$3 source=$4
WINEPREFIX=$5 WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml='
export WINEPREFIX WINEDEBUG WINEDLLOVERRIDES
[ -f "$build/man/korvel.html" ] || [ -f "$build/man/korvel.txt" ] ||
  { echo "no rendered manual pages (mandoc or groff): skipped"; exit 77; }
scratch=$(mktemp -d)
folder="$WINEPREFIX/drive_c/Tools/Quendar"
trap 'rm -rf "$scratch" "$folder"' EXIT
fail() { echo "zip_test: $*"; exit 1; }

"$cpack" --config "$build/CPackConfig.cmake" -B "$scratch" >"$scratch/cpack.log" 2>&1 ||
  fail "cpack failed: $(cat "$scratch/cpack.log")"
zip=$(ls "$scratch"/quendar-*-win64.zip) || fail "cpack made no zip"
rm -rf "$folder"
mkdir -p "$folder"
(cd "$folder" && "$cmake" -E tar xf "$zip") || fail "the zip does not unpack"
for file in korvel.exe cmdscan.exe README.md korvel.html examples/LANTERN.QND \
    vimfiles/syntax/quendar.vim dosbox/VALTOR.BAT; do
  [ -f "$folder/$file" ] || fail "no $file at the top of the unpacked zip"
done

# Each line of the README's ```bat blocks, in order, as one cmd command line.
commands=$(awk '/^```bat$/ {on = 1; next} on && /^```$/ {on = 0; next} on' "$folder/README.md" |
  awk 'NF {printf "%s%s", sep, $0; sep = " && "}')
[ -n "$commands" ] || fail "no console commands in the README"
find "$WINEPREFIX/drive_c/users" -depth -type d -name lantern -exec rm -rf {} + 2>/dev/null
wine cmd /c "cd /d C:\\Tools\\Quendar && set PATH=C:\\Tools\\Quendar;%PATH% && $commands" \
  </dev/null >"$scratch/cmd.log" 2>&1 || fail "the README's commands failed: $(cat "$scratch/cmd.log")"
game=$(find "$WINEPREFIX/drive_c/users" -path '*/lantern/LANTERN.DAT' | head -n 1)
[ -n "$game" ] || fail "the README's commands numbered nothing: $(cat "$scratch/cmd.log")"
game=$(dirname "$game")
for file in LANTERN.DAT LANTERN.CMD LANTERN.MSG LANTERN.TTL LANTERN.INS; do
  cmp -s "$game/$file" "$source/tests/e2e/golden/$file" || fail "$file differs from the golden file"
done
rm -rf "$game"
echo "zip_test: the zip works as the README says"
