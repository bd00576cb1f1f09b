#!/usr/bin/env bash
# The VS Code extension: its grammar against the example lines of grammar/
# (vscode-tmgrammar-test), its problem matcher against KORVEL's own
# diagnostics, its version and licence against the project's, and a .vsix
# packed by @vscode/vsce.
# Usage: vscode_test.sh KORVEL EXTENSION_DIR PROJECT_DIR VERSION
set -u
korvel=$1 extension=$(cd "$2" && pwd) project=$(cd "$3" && pwd) version=$4
here=$(cd "$(dirname "$0")" && pwd)
for tool in node vscode-tmgrammar-test vsce; do
  command -v "$tool" >/dev/null || { echo "$tool not installed: skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "vscode: $*"; failures=$((failures + 1)); }

vscode-tmgrammar-test -g "$extension/syntaxes/quendar.tmLanguage.json" \
  --config "$extension/package.json" "$here/grammar/*.test.qnd" || fail "grammar tests failed"

# The matcher on a run with an error, a warning from the source, a line
# number of four digits and, in a second run, a fatal stop.
cd "$work" || exit 1
{
  printf 'ROOM [Well]\r\n  DOWN [Well_Tpo]\r\nEND_ROOM\r\n'
  for _ in $(seq 1200); do printf '#COMMENT filler\r\n'; done
  printf '#OPTIONS /Q\r\n'
} >WELL.QND
printf '#INCLUDE nowhere\r\n' >BROKEN.QND
{ "$korvel" WELL; "$korvel" BROKEN; } >captured.txt 2>&1
cat >matcher.js <<'JS'
const fs = require('fs');
const [packageJson, captured] = process.argv.slice(2);
const matcher = JSON.parse(fs.readFileSync(packageJson, 'utf8')).contributes.problemMatchers[0];
const regexp = new RegExp(matcher.pattern.regexp);
const p = matcher.pattern;
for (const line of fs.readFileSync(captured, 'utf8').split('\n')) {
  const m = regexp.exec(line);
  if (m) console.log([m[p.severity], m[p.file], m[p.line], m[p.message]].join('|'));
}
JS
got=$(node matcher.js "$extension/package.json" captured.txt)
expected="Warning|WELL.QND|1204|Unrecognized option: /Q
Error|WELL.QND|2|(Label not defined) : [Well_Tpo]
Fatal|BROKEN.QND|1|(#INCLUDE not found): #INCLUDE nowhere"
[[ $got == "$expected" ]] || fail "problem matcher: expected
$expected
got
$got"

grep -q "\"version\": \"$version\"" "$extension/package.json" || fail "package.json is not at version $version"
cmp -s "$extension/LICENSE" "$project/LICENSE" || fail "the extension's LICENSE differs from the project's"

# Packed from a copy, so that nothing is written into the source tree.
cp -r "$extension" "$work/extension"
(cd "$work/extension" && vsce package --allow-missing-repository --out "$work/quendar.vsix" </dev/null >"$work/vsce.log" 2>&1) ||
  { cat "$work/vsce.log"; fail "vsce package failed"; }
unzip -l "$work/quendar.vsix" 2>/dev/null | grep -q 'extension/syntaxes/quendar.tmLanguage.json' ||
  fail "the .vsix holds no grammar"

((failures == 0)) && echo "vscode: all checks pass"
exit $((failures > 0))
