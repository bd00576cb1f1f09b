#!/usr/bin/env bash
# vim, headless, reads KORVEL's diagnostics into the quickfix list with the
# compiler file: each entry must land on the lower-case file on disk and on
# the right line, for all three severities and a line number of four digits,
# from a captured output (:cgetfile) and from :make run in another folder;
# and the file type and highlighting of a source.
# Usage: vim_quickfix_test.sh KORVEL VIM_FILES
set -u
korvel=$1 vimfiles=$(cd "$2" && pwd)
command -v vim >/dev/null || { echo "vim not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/game/parts"
cd "$work/game" || exit 1

# well.qnd: an unknown label on line 2 and, after a thousand comment lines,
# on line 1004; an unrecognized option in the source; the include file in a
# folder below has an error of its own.
{
  printf 'ROOM [Well]\r\n  DOWN [Well_Tpo]\r\nEND_ROOM\r\n'
  for _ in $(seq 1000); do printf '#COMMENT filler\r\n'; done
  printf 'NOUN [Rope] ROPE\r\n  IN [Wel]\r\nEND_NOUN\r\n#OPTIONS /Q\r\n#INCLUDE parts\\bucket\r\n'
} >well.qnd
printf 'NOUN [Bucket] BUCKET\r\n  IN [Yard]\r\nEND_NOUN\r\n' >parts/bucket.qnd
# broken.qnd: a fatal stop on line 3.
printf 'ROOM [Cave]\r\nEND_ROOM\r\n#INCLUDE nowhere\r\n' >broken.qnd

{ "$korvel" well; "$korvel" broken; } >"$work/captured.txt" 2>&1
grep -q '^Error:   WELL.QND     @1005 ' "$work/captured.txt" ||
  { echo "unexpected KORVEL output:"; cat "$work/captured.txt"; exit 1; }

expected="game/well.qnd:2:E:(Label not defined) : [Well_Tpo]
game/well.qnd:1005:E:(Label not defined) : [Wel]
game/well.qnd:1007:W:Unrecognized option: /Q
game/parts/bucket.qnd:2:E:(Label not defined) : [Yard]
game/broken.qnd:3:E:fatal: (#INCLUDE not found): #INCLUDE nowhere"

# Writes the quickfix list, one entry a line, file names relative to $work.
cat >"$work/list.vim" <<'VIM'
let lines = []
for entry in getqflist()
  if entry.valid
    call add(lines, fnamemodify(bufname(entry.bufnr), ':p')[len(g:work) + 1 :] . ':' . entry.lnum
          \ . ':' . entry.type . ':' . entry.text)
  endif
endfor
call writefile(sort(lines, {a, b -> a =~# 'broken' ? 1 : b =~# 'broken' ? -1 : 0}), g:result)
VIM

run_vim() {  # result file, then ex commands
  local result=$1
  shift
  (cd "$work" && PATH="$(dirname "$korvel"):$PATH" vim -Nu NONE -i NONE -es \
    --cmd "set rtp^=$vimfiles" --cmd "let g:work = '$work'" --cmd "let g:result = '$result'" \
    -c 'filetype on' "$@" -c "source $work/list.vim" -c 'qa!') </dev/null >/dev/null 2>&1
}

failures=0
compare() {  # name, result file
  local got
  got=$(sort -t: -k1,1 -k2n "$2" 2>/dev/null)
  if [[ $got != "$(sort -t: -k1,1 -k2n <<<"$expected")" ]]; then
    printf '%s:\nexpected:\n%s\ngot:\n%s\n' "$1" "$expected" "$got"
    failures=$((failures + 1))
  fi
}

run_vim "$work/from_file" -c 'compiler korvel' -c "cgetfile $work/captured.txt"
compare "captured output" "$work/from_file"

# :make on each source, vim started in the folder above the sources.
run_vim "$work/from_make" -c 'edit game/well.qnd | compiler korvel | silent make!' \
  -c 'let first = getqflist() | edit game/broken.qnd | compiler korvel | silent make!' \
  -c 'call setqflist(first + getqflist())'
compare ":make" "$work/from_make"

# With g:korvel_check, :make runs korvel-lsp --check (where it is built
# beside KORVEL): the slips come as warnings and information.
if [ -x "$(dirname "$korvel")/korvel-lsp" ]; then
  printf '%s\r\n' 'ROOM [Hall] [Porch]' 'END_ROOM' 'ROOM [Porch]' 'END_ROOM' 'COMMAND GO [hall]' 'END_COMMAND' \
    >slip.qnd
  expected="game/slip.qnd:1:W:(Second label)      : [Porch]
game/slip.qnd:5:I:(Letter case)       : [hall]"
  run_vim "$work/from_check" -c 'let g:korvel_check = 1 | edit game/slip.qnd | compiler korvel | silent make!'
  compare ":make with korvel-lsp --check" "$work/from_check"
fi

# The file type follows the extension in any letter case.
cp well.qnd "$work/MIXED.Qnd"
run_vim "$work/type" -c "edit $work/MIXED.Qnd | call writefile([&filetype], g:result) | qa!"
[[ $(cat "$work/type") == quendar ]] || { echo "MIXED.Qnd: file type '$(cat "$work/type")'"; failures=$((failures + 1)); }

# Highlighting follows the keyword character and the delimiters that the
# file's OPTIONS lines set, and tells macros from other labels.
printf '%s\r\n' '#OPTIONS /K!' '!INCLUDE other' '!OPTIONS /L<>' 'MESSAGE <Log>' \
  '!DEFINE <Boat> the boat' '  PrintMessage "Here comes <Boat>, not <Lamp>"' 'END_MESSAGE' \
  >"$work/SYNTAX.QND"
cat >"$work/syntax.vim" <<'VIM'
let checks = [[2, 1, 'quendarDirective'], [4, 1, 'quendarSection'], [4, 9, 'quendarLabel'],
      \ [5, 9, 'quendarMacro'], [6, 3, 'quendarPrint'], [6, 16, 'quendarMessage'],
      \ [6, 28, 'quendarMacro'], [6, 40, 'quendarLabel'], [7, 1, 'quendarEnd'], [1, 1, 'quendarDirective']]
let lines = []
for [line, column, group] in checks
  let name = synIDattr(synID(line, column, 0), 'name')
  if name !=# group
    call add(lines, line . ':' . column . ' is ' . name . ', not ' . group)
  endif
endfor
call writefile(lines, g:result)
VIM
run_vim "$work/syntax" -c "syntax on | edit $work/SYNTAX.QND | source $work/syntax.vim | qa!"
[[ -f "$work/syntax" && ! -s "$work/syntax" ]] || { echo "highlighting:"; cat "$work/syntax"; failures=$((failures + 1)); }

((failures == 0)) && echo "vim quickfix: all cases pass"
exit $((failures > 0))
