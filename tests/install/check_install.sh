#!/bin/sh
# Installs the build into a fresh prefix and checks that what an author gets
# there works: both programs, both manual pages, the example numbered by the
# installed korvel exactly as the golden files say, and pages that groff
# renders without a warning.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR MANDIR WITH_CMDSCAN
set -eu
cmake=$1 build=$2 source=$3 bindir=$4 mandir=$5 with_cmdscan=$6

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/$bindir/korvel" ] || fail "no $bindir/korvel"
if [ "$with_cmdscan" = 1 ]; then
  [ -x "$prefix/$bindir/cmdscan" ] || fail "no $bindir/cmdscan"
fi
for page in korvel.1 cmdscan.1; do
  [ -f "$prefix/$mandir/man1/$page" ] || fail "no $mandir/man1/$page"
done

# The installed program on the example game, in a copy of it.
work="$prefix/example"
mkdir "$work"
cp "$source"/examples/*.QND "$work"
(cd "$work" && "$prefix/$bindir/korvel" LANTERN >LANTERN.out) || fail "korvel LANTERN failed"
for file in LANTERN.DAT LANTERN.CMD LANTERN.MSG LANTERN.TTL LANTERN.INS LANTERN.out; do
  cmp -s "$work/$file" "$source/tests/e2e/golden/$file" || fail "$file differs from the golden file"
done
if [ "$with_cmdscan" = 1 ]; then
  (cd "$work" && "$prefix/$bindir/cmdscan" LANTERN >/dev/null) || fail "cmdscan LANTERN failed"
  [ -s "$work/LANTERN.scn" ] || fail "cmdscan wrote no LANTERN.scn"
fi

if command -v groff >/dev/null 2>&1; then
  for page in korvel.1 cmdscan.1; do
    for device in ps utf8; do
      warnings=$(groff -man -ww -z -T"$device" "$prefix/$mandir/man1/$page" 2>&1)
      [ -z "$warnings" ] || fail "groff -T$device warns on $page: $warnings"
    done
  done
else
  echo "check_install: groff not found, pages not rendered"
fi
echo "check_install: installation complete"
