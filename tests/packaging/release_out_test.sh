#!/usr/bin/env bash
# packaging/release.sh empties its OUT folder first: it must refuse any
# folder that is not one of packages alone, before it deletes or builds
# anything. Usage: release_out_test.sh SOURCE
set -u
source=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/release-out.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Each case: the OUT given and the reason asked. RELEASE_PACKAGES=none
# builds nothing, should the check ever let one through.
refused() {
  local out=$1 reason=$2
  RELEASE_PACKAGES=none bash "$source/packaging/release.sh" "$out" "$work/builds" \
    >"$work/log" 2>&1 && fail "release.sh went on with OUT $out"
  grep -qF "$reason" "$work/log" || { cat "$work/log"; fail "no reason '$reason' for OUT $out"; }
}
mkdir -p "$work/home/notes" "$work/mixed/sub" "$work/builds"
echo keep >"$work/home/notes/plan.txt"
echo keep >"$work/home/letter.txt"
refused "$work/home" "holds files of no release"
: >"$work/mixed/SHA256SUMS"
echo old >"$work/mixed/quendar-old.zip"
refused "$work/mixed" "holds files of no release"
refused "$source" "holds $source"
refused "$(dirname "$source")" "holds $source"
refused "$work" "holds $work/builds"
[ -f "$work/home/notes/plan.txt" ] && [ -f "$work/home/letter.txt" ] && [ -f "$work/mixed/quendar-old.zip" ] ||
  fail "a refused OUT lost a file"
echo "release OUT checks passed"
