#!/bin/sh
# Installs the build into a fresh prefix and checks that what an author gets
# there works: both programs, both manual pages, the installed example
# numbered by the installed korvel exactly as the golden files say, the
# documents' example commands run from the installed documents' folder, and
# pages that groff renders without a warning and mandoc lints without a
# message.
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
    "$datadir/quendar/vscode/package.json" "$datadir/quendar/vscode/syntaxes/quendar.tmLanguage.json" \
    "$datadir/doc/quendar/README.md" "$datadir/doc/quendar/examples/README.md" \
    "$datadir/doc/quendar/examples/Makefile"; do
  [ -f "$prefix/$file" ] || fail "no $file"
done
# The language server, where it is built, comes with its page.
pages="korvel.1 cmdscan.1"
if [ -e "$prefix/$bindir/korvel-lsp" ]; then
  [ -x "$prefix/$bindir/korvel-lsp" ] || fail "$bindir/korvel-lsp cannot be started"
  pages="$pages korvel-lsp.1"
fi
for page in $pages; do
  [ -f "$prefix/$mandir/man1/$page" ] || fail "no $mandir/man1/$page"
done
# The pages' footers carry the version the build was made as.
for page in $pages; do
  grep -q "^\.TH [A-Z-]* 1 [0-9]*-[0-9]*-[0-9]* \"Quendar $version\"" "$prefix/$mandir/man1/$page" ||
    fail "$page does not show version $version and a full date"
done

# The installed program on the installed example game, in a copy of it.
docs="$prefix/$datadir/doc/quendar"
work="$prefix/example"
mkdir "$work"
cp "$docs"/examples/*.QND "$work"
(cd "$work" && "$prefix/$bindir/korvel" LANTERN >LANTERN.out) || fail "korvel LANTERN failed"
for file in LANTERN.DAT LANTERN.CMD LANTERN.MSG LANTERN.TTL LANTERN.INS LANTERN.out; do
  cmp -s "$work/$file" "$source/tests/e2e/golden/$file" || fail "$file differs from the golden file"
done
(cd "$work" && "$prefix/$bindir/cmdscan" LANTERN >/dev/null) || fail "cmdscan LANTERN failed"
[ -s "$work/LANTERN.scn" ] || fail "cmdscan wrote no LANTERN.scn"

# The commands of the installed examples/README.md, and those of the README
# that copy examples/ without naming the build folder, run where they stand,
# with the installed programs on PATH; they write nothing there.
scripts="$prefix/scripts"
mkdir "$scripts"
awk '/^```sh$/ {on = 1; next} on && /^```$/ {on = 0} on' "$docs/examples/README.md" >"$scripts/examples.sh"
awk '/^```sh$/ {on = 1; block = ""; next}
     on && /^```$/ {on = 0; if (block ~ /cp examples\// && block !~ /build\//) printf "%s", block; next}
     on {block = block $0 "\n"}' "$docs/README.md" >"$scripts/readme.sh"
[ -s "$scripts/examples.sh" ] || fail "no commands in the installed examples/README.md"
[ -s "$scripts/readme.sh" ] || fail "no commands for an installation in the installed README"
before=$(find "$docs" | sort)
for script in examples.sh readme.sh; do
  if [ $script = readme.sh ] && ! command -v make >/dev/null 2>&1; then
    echo "check_install: make not found, the README's make command not run"; continue
  fi
  out=$(cd "$docs" && PATH="$prefix/$bindir:$PATH" TMPDIR="$scripts" sh -e "$scripts/$script" 2>&1) ||
    fail "$script failed in $docs: $out"
done
[ "$before" = "$(find "$docs" | sort)" ] || fail "the example commands wrote into $docs"
[ -n "$(find "$scripts" -name LANTERN.DAT)" ] || fail "the example commands numbered nothing"

if command -v groff >/dev/null 2>&1; then
  for page in $pages; do
    for device in ps utf8; do
      warnings=$(groff -man -ww -z -T"$device" "$prefix/$mandir/man1/$page" 2>&1)
      [ -z "$warnings" ] || fail "groff -T$device warns on $page: $warnings"
    done
  done
else
  echo "check_install: groff not found, pages not rendered"
fi
if command -v mandoc >/dev/null 2>&1; then
  for page in $pages; do
    # Every message counts, the style ones too (a line longer than 80 bytes).
    lint=$(mandoc -Tlint "$prefix/$mandir/man1/$page" 2>&1) || fail "mandoc -Tlint on $page: $lint"
    [ -z "$lint" ] || fail "mandoc -Tlint on $page: $lint"
  done
else
  echo "check_install: mandoc not found, pages not linted"
fi
echo "check_install: installation complete"
