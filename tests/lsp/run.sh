#!/usr/bin/env bash
# korvel-lsp end to end with node's test runner: run.sh SERVER, every case;
# run.sh --exchange SERVER, the one exchange (the Windows server under Wine).
# Skipped (77) where node or the test folder's npm packages (npm ci here) are
# missing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
command -v node >/dev/null || { echo "node not installed: skipped"; exit 77; }
[ -d "$here/node_modules/vscode-languageserver-protocol" ] ||
  { echo "npm packages not installed (cd tests/lsp && npm ci): skipped"; exit 77; }
if [ "$1" = --exchange ]; then
  KORVEL_LSP=$2 exec node --test --test-reporter=spec "$here"/exchange.mjs
fi
KORVEL_LSP=$1 exec node --test --test-reporter=spec "$here"/*.test.mjs
