#!/usr/bin/env bash
# The bash completions of korvel and cmdscan, called as bash calls them, in a
# folder of sources, command files and other files.
# Usage: completion_test.sh COMPLETION_FILE
set -u
source "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
touch GAME.QND cave.qnd Mixed.Qnd notes.txt .QND GAME.CMD game2.CMD tiny.cmd 'two words.qnd'
# Sources korvel would read as another name: not offered.
touch my-game.qnd a+b.QND the_lighthouse.qnd cave.old.qnd 'semi;colon.qnd' exactly8.qnd
touch 'two words.cmd' my-game.cmd
mkdir DIR.QND sub
touch sub/x.QND sub/y.cmd

# Outside a real completion compopt is refused: this one notes that bash was
# asked to quote the replies as file names.
compopt() { [[ $* == "-o filenames" ]] && quoted_as_files=1; }

failures=0
# Completes LINE (the cursor at its end) with FUNCTION and compares the sorted
# replies, one per line, with EXPECTED; a first line "$q" (quoted) tells that
# bash is asked to quote them as file names.
check() {
  local function=$1 line=$2 expected=$3
  COMP_LINE=$line COMP_POINT=${#line}
  read -r -a COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=() quoted_as_files=0
  "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}"
  local got
  got=$({ ((quoted_as_files)) && echo "$q"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort; } | sed '/^$/d')
  if [[ $got != "$expected" ]]; then
    printf 'completion of "%s":\n  expected: %s\n  got:      %s\n' "$line" \
      "$(echo $expected)" "$(echo $got)"
    failures=$((failures + 1))
  fi
}

nl=$'\n' q="(quoted)$nl"
# function  line                 expected replies
check _korvel  "korvel "            "${q}GAME${nl}Mixed${nl}cave${nl}exactly8"
check _korvel  "korvel G"           "${q}GAME"
# The typed prefix in any letter case.
check _korvel  "korvel c"           "${q}cave"
check _korvel  "korvel C"           "${q}cave"
check _korvel  "korvel mIX"         "${q}Mixed"
check _korvel  "korvel notes"       "${q%$nl}"
# A name korvel would cut (a modifier, a blank, a dot, more than 8
# characters) is not offered, even when typed.
check _korvel  "korvel my"          "${q%$nl}"
check _korvel  "korvel two"         "${q%$nl}"
check _korvel  "korvel the"         "${q%$nl}"
check _korvel  "korvel exa"         "${q}exactly8"
# No path: korvel would read sub/x as the source SUB and the option /x.
check _korvel  "korvel sub"         "${q%$nl}"
check _korvel  "korvel sub/"        "${q%$nl}"
check _korvel  "korvel GAME /g"     "/Generate"
check _korvel  "korvel GAME +"      "$(printf '+%s\n' BigVersion CaseSensitive Document Generate Inform KeywordDelimiter LabelDelimiters MessageDelimiters Run StaticMacros Test Video Warnings Xtension | LC_ALL=C sort)"
check _korvel  "korvel -W+d"        "-W+Document"
check _korvel  "korvel GAME /V"     "/Video"
check _korvel  "korvel GAME /Video " "ANSI${nl}BIOS${nl}Color${nl}DOS${nl}Fast${nl}Mono"
check _korvel  "korvel GAME +v b"   "BIOS"
check _korvel  "korvel GAME /x"     "/Xtension"
# bash breaks words at : and =: the replies are for the part after the break.
check _korvel  "korvel GAME :W"     "Warnings"
check _korvel  "korvel GAME :W =w"  "Warnings"
# cmdscan opens NAME.cmd, or the file that matches it in another letter case.
check _cmdscan "cmdscan "           "${q}GAME${nl}game2${nl}my-game${nl}tiny${nl}two words"
check _cmdscan "cmdscan my"         "${q}my-game"
# A name with a blank, typed quoted or escaped: the reply is the name itself,
# which bash quotes as the word was (after an open quote: from that quote on).
check _cmdscan "cmdscan two"        "${q}two words"
check _cmdscan "cmdscan two\\ w"    "${q}two words"
check _cmdscan "cmdscan 'two w"     "${q}two words"
check _cmdscan "cmdscan \"TWO"      "${q}two words"
check _cmdscan "cmdscan tw'o w"     "${q}o words"
check _cmdscan "cmdscan ti"         "${q}tiny"
check _cmdscan "cmdscan g"          "${q}GAME${nl}game2"
check _cmdscan "cmdscan sub/"       "${q%$nl}"
check _cmdscan "cmdscan GAME "      ""

# Both are registered.
complete -p korvel | grep -q ' -F _korvel ' || { echo "korvel not registered"; failures=$((failures + 1)); }
complete -p cmdscan | grep -q ' -F _cmdscan ' || { echo "cmdscan not registered"; failures=$((failures + 1)); }

((failures == 0)) && echo "completion: all cases pass"
exit $((failures > 0))
