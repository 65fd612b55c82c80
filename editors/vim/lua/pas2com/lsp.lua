-- The language server pas2com-lsp for neovim's built-in client (neovim 0.7 and later):
--   require('pas2com.lsp').setup()          -- in init.lua
--   require('pas2com.lsp').setup({ cmd = { '/path/to/pas2com-lsp' } })
-- starts one server for every buffer of filetype pas2com and attaches each such buffer.
local M = {}

function M.setup(options)
  options = options or {}
  local client_id = nil
  vim.api.nvim_create_autocmd('FileType', {
    pattern = 'pas2com',
    group = vim.api.nvim_create_augroup('pas2com_lsp', { clear = true }),
    callback = function(event)
      if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
        client_id = vim.lsp.start_client({
          name = 'pas2com',
          cmd = options.cmd or { 'pas2com-lsp' },
          root_dir = vim.fn.getcwd(),
          on_attach = options.on_attach,
        })
      end
      if client_id then vim.lsp.buf_attach_client(event.buf, client_id) end
    end,
  })
end

return M
