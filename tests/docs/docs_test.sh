#!/usr/bin/env bash
# The documents' examples work as they stand: the makefile of examples/ (and
# its copies in the README and the manual page) numbers and compiles the
# example game and removes a failed run's files, and the commands of
# examples/README.md and the README's make command run in a copy of the
# source tree without writing into it.
# Usage: docs_test.sh KORVEL SOURCE_DIR
set -u
korvel=$1 source=$(cd "$2" && pwd)
command -v make >/dev/null || { echo "make not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "docs: $*"; failures=$((failures + 1)); }

# ---- The makefile and its copies ------------------------------------------
readme_copy=$(awk '/^```make$/ {on = 1; next} on && /^```$/ {exit} on' "$source/README.md")
[[ $readme_copy == "$(cat "$source/examples/Makefile")" ]] ||
  fail "the README's makefile differs from examples/Makefile"
man_copy=$(awk '/make-example-begin/ {on = 1; next} /make-example-end/ {exit} on' \
  "$source/man/korvel.1.in" | sed '/^\.EX$/d; /^\.EE$/d; s/^\\&//; s/\\e/\\/g')
[[ $man_copy == "$(cat "$source/examples/Makefile")" ]] ||
  fail "the manual page's makefile differs from examples/Makefile"

game="$work/game"
mkdir "$game"
cp "$source"/examples/*.QND "$source/examples/Makefile" "$game"
printf '#!/bin/sh\necho "$*" >>compiled.log\n' >"$work/valtor"
chmod +x "$work/valtor"
run_make() { make -C "$game" KORVEL_PROGRAM="$korvel" VALTOR_PROGRAM="$work/valtor" "$@" >"$work/make.log" 2>&1; }
outputs="LANTERN.DAT LANTERN.CMD LANTERN.MSG LANTERN.TTL LANTERN.INS"

run_make || fail "make failed: $(cat "$work/make.log")"
for file in $outputs; do
  cmp -s "$game/$file" "$source/tests/e2e/golden/$file" || fail "make: $file differs from the golden file"
done
run_make && grep -q "Nothing to be done" "$work/make.log" || fail "a second make numbered again"
run_make compile && [[ $(cat "$game/compiled.log" 2>/dev/null) == LANTERN ]] ||
  fail "make compile did not run the compiler once on LANTERN"
[ -f "$game/LANTERN.DAT" ] || fail "make compile removed the numbered files"
# An include changes: numbered again; an error in it: the files are removed.
sleep 1 && printf 'ROOM [Shed]\r\n  NORTH [Nowhere]\r\nEND_ROOM\r\n' >>"$game/KEEPER.QND"
run_make && fail "make succeeded on a source with an error"
grep -q "Label not defined" "$work/make.log" || fail "the include was not numbered again"
for file in $outputs; do
  [ ! -e "$game/$file" ] || fail "$file kept after the failed run"
done

# ---- The commands of the documents, in a copy of the tree -----------------
tree="$work/tree"
mkdir -p "$tree/build"
cp -r "$source/examples" "$tree/examples"
ln -s "$korvel" "$tree/build/korvel"
before=$(cd "$tree" && find examples -type f -exec md5sum {} + | sort)
awk '/^```sh$/ {on = 1; next} on && /^```$/ {on = 0} on' "$source/examples/README.md" >"$work/examples.sh"
awk '/^```sh$/ {on = 1; block = ""; next} on && /^```$/ {on = 0; if (block ~ /make -C/) printf "%s", block; next}
     on {block = block $0 "\n"}' "$source/README.md" >"$work/readme.sh"
[ -s "$work/examples.sh" ] || fail "no commands in examples/README.md"
[ -s "$work/readme.sh" ] || fail "no make command in the README"
for script in examples.sh readme.sh; do
  out=$(cd "$tree" && PATH="$(dirname "$korvel"):$PATH" TMPDIR="$work" bash -e "$work/$script" 2>&1) ||
    fail "$script failed: $out"
done
after=$(cd "$tree" && find examples -type f -exec md5sum {} + | sort)
[[ $before == "$after" ]] || fail "the commands wrote into the source tree"
[[ $(cd "$tree" && find . -newer "$work/examples.sh" ! -type d | grep -v '^\./build' ) == "" ]] ||
  fail "the commands left files in the source tree"
[ -n "$(find "$work" -path "$tree" -prune -o -name LANTERN.DAT -print)" ] ||
  fail "the commands numbered nothing"

((failures == 0)) && echo "docs: all examples work"
exit $((failures > 0))
