#!/usr/bin/env bash
# korvel-lsp --check end to end: each slip's line in KORVEL's diagnostic
# format; everything KORVEL itself says, byte for byte as `korvel GAME +T`
# says it, and its status; no slip at all on the bundled example and the
# benchmark workloads.
# Usage: check_test.sh KORVEL_LSP KORVEL EXAMPLES MAKE_WORKLOAD
set -u
server=$(realpath "$1") korvel=$(realpath "$2") examples=$3 make_workload=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "check: $*"; failures=$((failures + 1)); }

# check DIR NAME STATUS [OPTIONS...]: --check's output is KORVEL's own, then
# the slips (left in $work/slips); both end with KORVEL's status.
check() {
  local dir=$1 name=$2 status=$3
  shift 3
  (cd "$dir" && "$server" --check "$name" "$@") >"$work/check.txt" 2>"$work/check.err"
  local got=$?
  (cd "$dir" && "$korvel" "$name" "$@" +T) >"$work/korvel.txt" 2>/dev/null
  local own=$?
  ((got == status && own == status)) || fail "$dir $name: status $got (KORVEL $own), expected $status"
  local lines
  lines=$(wc -l <"$work/korvel.txt")
  head -n "$lines" "$work/check.txt" | cmp -s - "$work/korvel.txt" ||
    fail "$dir $name: KORVEL's own lines differ: $(diff "$work/korvel.txt" "$work/check.txt" | head -5)"
  tail -n +"$((lines + 1))" "$work/check.txt" >"$work/slips"
}

mkdir -p "$work/slips-game/parts"
printf '%s\n' \
  'ROOM [Hall] [Porch] A hall' \
  '  DOWN [Cellar]' \
  '  FLAG [Lit]' \
  'END_ROOM' \
  'ROOM	[Attic]' \
  'COMMAND GET [hall]' \
  '  DONE' \
  'COMMAND DROP [Hall]' \
  '  DONE' \
  'END_COMMAND' \
  "COUNTER $(for i in $(seq 23); do printf '[C%d] ' "$i"; done)" \
  '#COMMENT' \
  'An old note' \
  '#END_DEFINE' \
  '#INCLUDE parts\cellar' >"$work/slips-game/GAME.QND"
printf '%s\n' 'ROOM [Cellar]' '  UP [Hall]' >"$work/slips-game/parts/cellar.qnd"
check "$work/slips-game" GAME 2
cat >"$work/expected" <<'TEXT'
Warning: GAME.QND     @   1 (Second label)      : [Porch] A hall
Warning: GAME.QND     @   3 (Declares nothing)  : [Lit]
Warning: GAME.QND     @   5 (Tab after keyword) : ROOM	[Attic]
Info:    GAME.QND     @   6 (Letter case)       : [hall]
Warning: GAME.QND     @   8 (Missing END_ line) : COMMAND DROP [Hall]
Info:    GAME.QND     @  11 (Few numbers left)  : [C23] 
Warning: GAME.QND     @  12 (Comment swallows)  : #COMMENT
Warning: CELLAR.QND   @   1 (Block still open)  : ROOM [Cellar]
TEXT
cmp -s "$work/slips" "$work/expected" || fail "the slips: $(diff "$work/expected" "$work/slips")"

# The statuses: an Error (2, above), a clean game (0), a Fatal (its number
# plus 1), a source that cannot be opened (1), each as KORVEL ends.
mkdir -p "$work/clean" "$work/fatal" "$work/none"
cp "$examples"/*.QND "$work/clean/"
check "$work/clean" LANTERN 0
[ -s "$work/slips" ] && fail "slips on the bundled example: $(cat "$work/slips")"
printf '%s\n' 'ROOM [Hall]' 'END_ROOM' '#INCLUDE missing' >"$work/fatal/GAME.QND"
check "$work/fatal" GAME 23
check "$work/none" GAME 1

# The benchmark workloads, made small: no slip.
"$make_workload" --lines 3000 --includes 20 "$work/workloads" >/dev/null
for game in big small short lower upper; do
  check "$work/workloads/$game" GAME 0 /B
  [ -s "$work/slips" ] && fail "slips on the $game workload: $(head -3 "$work/slips")"
done

((failures == 0)) && echo "check: all passed"
exit $((failures > 0))
