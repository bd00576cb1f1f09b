#!/bin/sh
# Installs the build into a fresh prefix and checks that what an author gets
# there works: both programs, both manual pages, the example numbered by the
# installed korvel exactly as the golden files say, and pages that groff
# renders without a warning and mandoc lints without a message.
# Usage: check_install.sh CMAKE BUILD_DIR SOURCE_DIR BINDIR MANDIR DATADIR VERSION
set -eu
cmake=$1 build=$2 source=$3 bindir=$4 mandir=$5 datadir=$6 version=$7

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$prefix" >/dev/null

for file in "$bindir/korvel" "$bindir/cmdscan" "$datadir/quendar/dosbox/VALTOR" \
    "$datadir/quendar/dosbox/VALTORB" "$datadir/quendar/dosbox/MIRRA" \
    "$datadir/quendar/dosbox/MIRRAB" "$datadir/quendar/dosbox/quendar-dos"; do
  [ -x "$prefix/$file" ] || fail "no $file"
done
for file in "$mandir/man1/korvel.1" "$mandir/man1/cmdscan.1" \
    "$datadir/bash-completion/completions/korvel" "$datadir/bash-completion/completions/cmdscan" \
    "$datadir/vim/vimfiles/ftdetect/quendar.vim" "$datadir/vim/vimfiles/syntax/quendar.vim" \
    "$datadir/vim/vimfiles/compiler/korvel.vim" \
    "$datadir/quendar/vscode/package.json" "$datadir/quendar/vscode/syntaxes/quendar.tmLanguage.json"; do
  [ -f "$prefix/$file" ] || fail "no $file"
done
# The pages' footers carry the version the build was made as.
for page in korvel.1 cmdscan.1; do
  grep -q "^\.TH [A-Z]* 1 [0-9]*-[0-9]*-[0-9]* \"Quendar $version\"" "$prefix/$mandir/man1/$page" ||
    fail "$page does not show version $version and a full date"
done

# The installed program on the example game, in a copy of it.
work="$prefix/example"
mkdir "$work"
cp "$source"/examples/*.QND "$work"
(cd "$work" && "$prefix/$bindir/korvel" LANTERN >LANTERN.out) || fail "korvel LANTERN failed"
for file in LANTERN.DAT LANTERN.CMD LANTERN.MSG LANTERN.TTL LANTERN.INS LANTERN.out; do
  cmp -s "$work/$file" "$source/tests/e2e/golden/$file" || fail "$file differs from the golden file"
done
(cd "$work" && "$prefix/$bindir/cmdscan" LANTERN >/dev/null) || fail "cmdscan LANTERN failed"
[ -s "$work/LANTERN.scn" ] || fail "cmdscan wrote no LANTERN.scn"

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
if command -v mandoc >/dev/null 2>&1; then
  for page in korvel.1 cmdscan.1; do
    # Every message counts, the style ones too (a line longer than 80 bytes).
    lint=$(mandoc -Tlint "$prefix/$mandir/man1/$page" 2>&1) || fail "mandoc -Tlint on $page: $lint"
    [ -z "$lint" ] || fail "mandoc -Tlint on $page: $lint"
  done
else
  echo "check_install: mandoc not found, pages not linted"
fi
echo "check_install: installation complete"
