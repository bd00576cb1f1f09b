#!/usr/bin/env bash
# Neovim, headless, with the snippet of editors/neovim and korvel-lsp:
# renames [Cellar] from its use in GAME.QND; the declaration in a subfolder
# (parts/cellar.qnd), the uses in a lower-case include (objects.qnd) and in
# a DEFINE text, and the use in another letter case, all change; the files
# are written and read back from disk. The steps go to TRANSCRIPT (and are
# shown).
# Usage: neovim_rename_test.sh KORVEL_LSP VIM_FILES SNIPPET [TRANSCRIPT]
set -u
server=$1 vimfiles=$(cd "$2" && pwd) snippet=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
command -v nvim >/dev/null || { echo "nvim not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
transcript=${4:-$work/transcript.txt}
failures=0
fail() { echo "neovim rename: $*"; failures=$((failures + 1)); }

# shellcheck source=lsp_game.sh
. "$(dirname "$0")/lsp_game.sh"
mkdir -p "$work/game/parts"
lsp_server_on_path "$server"
printf 'ROOM [Hall] A draughty hall\r\n  DOWN [Cellar]\r\nEND_ROOM\r\n#INCLUDE parts\\cellar\r\n#INCLUDE objects\r\n#DEFINE [Down] GOTO [CELLAR]\r\nCOMMAND GO [Down]\r\nEND_COMMAND\r\n' \
  >"$work/game/GAME.QND"
printf 'ROOM [Cellar] A damp cellar\r\n  UP [Hall]\r\nEND_ROOM\r\n' >"$work/game/parts/cellar.qnd"
printf 'NOUN [Lamp] LAMP\r\n  IN [cellar]\r\nEND_NOUN\r\n' >"$work/game/objects.qnd"

neovim_steps_prelude >"$work/steps.lua"
cat >>"$work/steps.lua" <<'LUA'
local files = { 'GAME.QND', 'parts/cellar.qnd', 'objects.qnd' }
say('opened ' .. vim.fn.expand('%:t') .. ' (filetype ' .. vim.bo.filetype .. ')')
step('the server', function() return #vim.lsp.buf_get_clients(0) > 0 end)
vim.api.nvim_win_set_cursor(0, { 2, 9 }) -- on [Cellar] in DOWN [Cellar]
say('rename the label at 2:10 of GAME.QND to Vault')
vim.lsp.buf.rename('Vault')
step('rename', function()
  local buffer = vim.fn.bufnr('objects.qnd')
  return buffer > 0 and vim.fn.getbufline(buffer, 2)[1] == '  IN [Vault]'
end)
vim.cmd('silent wall')
for _, file in ipairs(files) do
  for number, line in ipairs(vim.fn.readfile(file)) do
    say(string.format('%s:%d: %s', file, number, (line:gsub('\r$', ''))))
  end
end
finish(0)
LUA

(cd "$work/game" && PATH="$work/bin:$PATH" TRANSCRIPT="$transcript" timeout 60 nvim --headless -u NONE -i NONE \
  --cmd "set rtp^=$vimfiles" -c 'filetype on' -c "luafile $snippet" -c 'edit GAME.QND' \
  -c "luafile $work/steps.lua" </dev/null >"$work/nvim.log" 2>&1)
status=$?
cat "$transcript" 2>/dev/null
((status == 0)) || { cat "$work/nvim.log"; fail "nvim stopped with status $status"; }
for line in 'GAME.QND:2:   DOWN [Vault]' 'GAME.QND:6: #DEFINE [Down] GOTO [Vault]' \
  'parts/cellar.qnd:1: ROOM [Vault] A damp cellar' 'objects.qnd:2:   IN [Vault]'; do
  grep -qxF "$line" "$transcript" 2>/dev/null || fail "not renamed: $line"
done
# The files keep their CR LF line ends.
[ "$(grep -c $'\r$' "$work/game/objects.qnd")" = 3 ] || fail "objects.qnd lost its CR LF line ends"
((failures == 0)) && echo "neovim rename: all steps pass"
exit $((failures > 0))
