# Sourced by the tests that drive a real editor with korvel-lsp: the game
# they open, the server on a PATH of its own, and the README's copy of the
# editor's snippet. Expects $work and fail().

# lsp_server_on_path SERVER: $work/bin/korvel-lsp, a link to SERVER.
lsp_server_on_path() {
  mkdir -p "$work/bin"
  ln -s "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")" "$work/bin/korvel-lsp"
}

# neovim_steps_prelude: the head of a Neovim steps file: say(text) adds a
# line to the transcript, finish(status) writes it to $TRANSCRIPT and quits,
# step(what, check) waits up to 10 s for check() and finishes with a
# TIMEOUT line otherwise.
neovim_steps_prelude() {
  cat <<'LUA'
local transcript = {}
local function say(text)
  table.insert(transcript, text)
end
local function finish(status)
  vim.fn.writefile(transcript, vim.env.TRANSCRIPT)
  vim.cmd((status == 0 and 'qa!') or 'cq!')
end
local function step(what, check)
  if not vim.wait(10000, check, 50) then
    say('TIMEOUT ' .. what)
    finish(1)
  end
end
LUA
}

# lsp_game SERVER: $work/game/GAME.QND, with an undefined [Attic] on line 3
# and its include parts/cellar.qnd (a subfolder, lower case) declaring
# [Cellar]; [Hall] gets room number 2; $work/bin/korvel-lsp.
lsp_game() {
  mkdir -p "$work/game/parts"
  lsp_server_on_path "$1"
  printf 'ROOM [Hall] A draughty hall\r\n  DOWN [Cellar]\r\n  UP [Attic]\r\nEND_ROOM\r\n#INCLUDE parts\\cellar\r\n' \
    >"$work/game/GAME.QND"
  printf 'ROOM [Cellar] A damp cellar\r\n  UP [Hall]\r\nEND_ROOM\r\n' >"$work/game/parts/cellar.qnd"
}

# readme_snippet README LANGUAGE SNIPPET: the README's first block of that
# language holds the snippet's file as it stands.
readme_snippet() {
  local copy
  copy=$(awk -v fence="\`\`\`$2" '$0 == fence {on = 1; next} on && /^```$/ {exit} on' "$1")
  [[ $copy == "$(cat "$3")" ]] || fail "the README's $2 snippet differs from $3"
}
