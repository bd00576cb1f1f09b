#!/usr/bin/env bash
# vim, headless, keeps a source's bytes: a .QND file holding every byte from
# 128 to 255 is shown in code page 437 and, edited on another line and
# written, keeps each of those bytes; a new source is written in code page
# 437 too, with another 'encoding' the bytes pass through unconverted, and
# other files are read as before.
# Usage: vim_encoding_test.sh VIM_FILES
set -u
vimfiles=$(cd "$1" && pwd)
command -v vim >/dev/null || { echo "vim not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
failures=0
fail() { echo "vim encoding: $*"; failures=$((failures + 1)); }

high=$(printf '%b' "$(printf '\\%03o' $(seq 128 255))")
run_vim() {  # encoding, then ex commands
  local encoding=$1
  shift
  LC_ALL=C.UTF-8 vim -Nu NONE -i NONE -es --cmd "set encoding=$encoding" \
    --cmd "set rtp^=$vimfiles" -c 'filetype on' "$@" -c 'qa!' </dev/null >/dev/null 2>&1
}

# name, line end, encoding: the first line is changed, the second holds the
# bytes, and the glyphs of 0x80, 0xB0 and 0xFE must be those of code page 437
# where vim holds UTF-8.
while read -r name end encoding; do
  eol=$'\r\n'
  [[ $end == lf ]] && eol=$'\n'
  printf 'ROOM [Hall]%s%s%sEND_ROOM%s' "$eol" "$high" "$eol" "$eol" >"$name"
  printf 'ROOM [Cellar]%s%s%sEND_ROOM%s' "$eol" "$high" "$eol" "$eol" >"expected-$name"
  run_vim "$encoding" -c "edit $name" \
    -c "call writefile([&fileencoding, strcharpart(getline(2), 0, 1), strcharpart(getline(2), 48, 1), strcharpart(getline(2), 126, 1)], 'shown')" \
    -c '1s/Hall/Cellar/' -c 'write'
  cmp -s "$name" "expected-$name" || fail "$name ($end, $encoding): the bytes changed: $(cmp "$name" "expected-$name" 2>&1)"
  if [[ $encoding == utf-8 ]]; then
    [[ $(cat shown 2>/dev/null) == $'cp437\nÇ\n░\n■' ]] ||
      fail "$name ($end): shown as '$(tr '\n' ' ' <shown 2>/dev/null)', not 'cp437 Ç ░ ■'"
  fi
done <<'CASES'
HALL.QND crlf utf-8
hall.qnd lf utf-8
Hall.Qnd crlf latin1
CASES

# A new source: the typed glyphs become their bytes in code page 437.
run_vim utf-8 -c 'edit NEW.QND' -c 'call setline(1, "PrintMessage \"Ça ░\"")' -c 'write'
[[ $(od -An -tx1 NEW.QND | tr -d ' \n') == $(printf 'PrintMessage "\x80a \xb0"\n' | od -An -tx1 | tr -d ' \n') ]] ||
  fail "NEW.QND written as $(od -An -c NEW.QND)"

# Other files: a UTF-8 text read as UTF-8, before and after a source, and
# 'fileencodings' as it was.
printf 'Ça va\n' >notes.txt
run_vim utf-8 -c 'let before = &fileencodings' -c 'edit notes.txt' -c 'let first = &fileencoding' \
  -c 'edit HALL.QND | edit notes.txt' \
  -c "call writefile([first, &fileencoding, &fileencodings ==# before ? 'same' : &fileencodings], 'other')"
[[ $(cat other 2>/dev/null) == $'utf-8\nutf-8\nsame' ]] ||
  fail "notes.txt: $(tr '\n' ' ' <other 2>/dev/null), not 'utf-8 utf-8 same'"

((failures == 0)) && echo "vim encoding: all cases pass"
exit $((failures > 0))
