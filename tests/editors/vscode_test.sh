#!/usr/bin/env bash
# The VS Code extension: its grammar against the example lines of grammar/
# (vscode-tmgrammar-test), its problem matcher against KORVEL's own
# diagnostics, its version and licence against the project's, and the .vsix
# files that the target vsix packs (packaging/pack_vsix.cmake): with the
# language client, with a server inside for its platform, the same bytes
# from two packings, and the command that installs vsce where it is missing.
# Usage: vscode_test.sh KORVEL EXTENSION_DIR PROJECT_DIR VERSION CMAKE
set -u
korvel=$1 extension=$(cd "$2" && pwd) project=$(cd "$3" && pwd) version=$4 cmake=$5
here=$(cd "$(dirname "$0")" && pwd)
for tool in node npm vscode-tmgrammar-test vsce; do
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

# Packed as the target vsix does, with a stand-in server for linux-x64 and
# win32-x64; twice, at the same SOURCE_DATE_EPOCH.
printf '#!/bin/sh\n' >"$work/server"
printf 'MZ' >"$work/server.exe"
pack() {  # output folder, then more -D arguments
  local out=$1
  shift
  mkdir -p "$out"
  SOURCE_DATE_EPOCH=1766620800 "$cmake" -DEXTENSION="$extension" -DSTAGE="$out/stage" -DOUT_DIR="$out" \
    -DVERSION="$version" "$@" -P "$project/packaging/pack_vsix.cmake" </dev/null >"$out.log" 2>&1
}
for run in first second; do
  pack "$work/$run" -DLINUX_X64_SERVER="$work/server" -DWIN32_X64_SERVER="$work/server.exe" ||
    { cat "$work/$run.log"; fail "packing the .vsix files failed"; }
done
for name in quendar quendar-linux-x64 quendar-win32-x64; do
  vsix=$work/first/$name-$version.vsix
  listing=$(unzip -Z1 "$vsix" 2>/dev/null)
  for file in extension/package.json extension/extension.js extension/korvel.js \
      extension/syntaxes/quendar.tmLanguage.json extension/node_modules/vscode-languageclient/node.js; do
    grep -qx "$file" <<<"$listing" || fail "$name: no $file"
  done
  cmp -s "$vsix" "$work/second/$name-$version.vsix" || fail "$name: two packings differ"
done
unzip -Z1 "$work/first/quendar-$version.vsix" | grep -q korvel-lsp && fail "quendar: holds a server"
unzip -Z "$work/first/quendar-linux-x64-$version.vsix" extension/korvel-lsp 2>/dev/null | grep -q '^-rwxr-xr-x' ||
  fail "quendar-linux-x64: no extension/korvel-lsp that can be started"
unzip -Z1 "$work/first/quendar-win32-x64-$version.vsix" | grep -qx extension/korvel-lsp.exe ||
  fail "quendar-win32-x64: no extension/korvel-lsp.exe"
grep -q 'TargetPlatform="linux-x64"' <(unzip -p "$work/first/quendar-linux-x64-$version.vsix" extension.vsixmanifest) ||
  fail "quendar-linux-x64: not marked for linux-x64"

# Without vsce: the command that installs it. A Windows server that another
# build was to make is left out with the way to make it.
pack "$work/novsce" -DVSCE_NAME=quendar-no-such-vsce && fail "packing without vsce succeeded"
grep -q 'npm install -g @vscode/vsce' "$work/novsce.log" || { cat "$work/novsce.log"; fail "no install command without vsce"; }
pack "$work/nowin" -DWIN32_X64_SERVER="$work/missing.exe" -DWIN32_X64_OPTIONAL=ON || fail "a missing optional server failed"
grep -q 'win32-x64 .vsix is left out' "$work/nowin.log" || fail "a missing optional server is not named"

((failures == 0)) && echo "vscode: all checks pass"
exit $((failures > 0))
