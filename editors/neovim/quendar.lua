-- korvel-lsp for Quendar game sources in Neovim 0.7 and later: diagnostics
-- while typing, go to definition, hover. The vim files of editors/vim give
-- .QND files the file type `quendar` (and read them in code page 437);
-- korvel-lsp must be on PATH. One server for each game folder: the highest
-- folder above a source of which each, from the source's own up, holds
-- sources (an include in a subfolder belongs to its game).
local settings = {
  quendar = {
    mainSource = '', -- the game's main source; empty: every source no other includes
    options = '', -- KORVEL options, as on the command line
    encoding = 'cp437', -- the code page of the sources
  },
}
local function game_folder(folder)
  while true do
    local parent = vim.fn.fnamemodify(folder, ':h')
    if parent == folder or #vim.fn.globpath(parent, '*.[qQ][nN][dD]', false, true) == 0 then
      return folder
    end
    folder = parent
  end
end
local servers = {} -- game folder -> client id
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'quendar',
  callback = function(args)
    local folder = game_folder(vim.fn.fnamemodify(vim.api.nvim_buf_get_name(args.buf), ':p:h'))
    local id = servers[folder]
    if not id or vim.lsp.client_is_stopped(id) then
      id = vim.lsp.start_client({
        name = 'korvel-lsp',
        cmd = { 'korvel-lsp' },
        root_dir = folder,
        init_options = settings,
        settings = settings,
      })
      servers[folder] = id
    end
    if id then
      vim.lsp.buf_attach_client(args.buf, id)
    end
  end,
})
