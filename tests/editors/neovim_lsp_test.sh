#!/usr/bin/env bash
# Neovim, headless, with the snippet of editors/neovim and korvel-lsp: opens
# a game whose include stands in a subfolder under a lower-case name,
# receives the diagnostics of its undefined label, jumps from a reference to
# its declaration in the include and shows the hover of a label there. The
# steps are written to TRANSCRIPT (and shown). The README's copy of the
# snippet is the file's.
# Usage: neovim_lsp_test.sh KORVEL_LSP VIM_FILES SNIPPET README [TRANSCRIPT]
set -u
server=$1 vimfiles=$(cd "$2" && pwd) snippet=$(cd "$(dirname "$3")" && pwd)/$(basename "$3") readme=$4
command -v nvim >/dev/null || { echo "nvim not installed: skipped"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
transcript=${5:-$work/transcript.txt}
failures=0
# shellcheck source=lsp_game.sh
. "$(dirname "$0")/lsp_game.sh"
fail() { echo "neovim: $*"; failures=$((failures + 1)); }

readme_snippet "$readme" lua "$snippet"

lsp_game "$server"

neovim_steps_prelude >"$work/steps.lua"
cat >>"$work/steps.lua" <<'LUA'
local game = vim.fn.bufnr('%')
say('opened ' .. vim.fn.expand('%:t') .. ' (filetype ' .. vim.bo.filetype .. ')')

step('diagnostics', function() return #vim.diagnostic.get(game) > 0 end)
for _, d in ipairs(vim.diagnostic.get(game)) do
  say(string.format('diagnostic %d:%d-%d severity %d: %s', d.lnum + 1, d.col + 1, d.end_col + 1, d.severity, d.message))
end

vim.api.nvim_win_set_cursor(0, { 2, 9 }) -- on [Cellar] in DOWN [Cellar]
say('definition of the label at 2:10 of ' .. vim.fn.expand('%:t'))
vim.lsp.buf.definition()
step('definition', function() return vim.fn.bufnr('%') ~= game end)
local at = vim.api.nvim_win_get_cursor(0)
say(string.format('jumped to %s line %d column %d: %s', vim.fn.fnamemodify(vim.fn.expand('%:p'), ':.'),
  at[1], at[2] + 1, vim.api.nvim_get_current_line()))

vim.api.nvim_win_set_cursor(0, { 2, 7 }) -- on [Hall] in UP [Hall]
say('hover at 2:8 of ' .. vim.fn.expand('%:t'))
vim.lsp.buf.hover()
local float
step('hover', function()
  for _, win in ipairs(vim.api.nvim_list_wins()) do
    if vim.api.nvim_win_get_config(win).relative ~= '' then
      float = win
      return true
    end
  end
  return false
end)
for _, line in ipairs(vim.api.nvim_buf_get_lines(vim.api.nvim_win_get_buf(float), 0, -1, false)) do
  say('hover: ' .. line)
end
finish(0)
LUA

(cd "$work/game" && PATH="$work/bin:$PATH" TRANSCRIPT="$transcript" timeout 60 nvim --headless -u NONE -i NONE \
  --cmd "set rtp^=$vimfiles" -c 'filetype on' -c "luafile $snippet" -c 'edit GAME.QND' \
  -c "luafile $work/steps.lua" </dev/null >"$work/nvim.log" 2>&1)
status=$?
cat "$transcript" 2>/dev/null
((status == 0)) || { cat "$work/nvim.log"; fail "nvim stopped with status $status"; }
grep -q '^diagnostic 3:6-.*Label not defined' "$transcript" 2>/dev/null || fail "no diagnostic of [Attic] on line 3"
grep -q '^jumped to parts/cellar.qnd line 1 ' "$transcript" 2>/dev/null || fail "no jump to the declaration of [Cellar]"
grep -Eq '^hover: .*[^0-9]2([^0-9]|$)' "$transcript" 2>/dev/null || fail "no hover with the number of [Hall], 2"

((failures == 0)) && echo "neovim: all steps pass"
exit $((failures > 0))
