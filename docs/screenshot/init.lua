-- neovim set-up for the editor screenshot: the add-on from editors/vim and the server
-- of the build given in PAS2COM_LSP, diagnostics as virtual text.
vim.opt.runtimepath:prepend(vim.env.PAS2COM_VIM)
vim.cmd('filetype plugin on')
vim.cmd('syntax on')
vim.opt.number = true
vim.opt.termguicolors = true
vim.opt.laststatus = 2
vim.opt.swapfile = false
vim.diagnostic.config({ virtual_text = true, signs = true })
require('pas2com.lsp').setup({ cmd = { vim.env.PAS2COM_LSP } })
vim.lsp.handlers['textDocument/hover'] = vim.lsp.with(vim.lsp.handlers.hover, { border = 'rounded' })
vim.cmd([[
  highlight Normal guibg=#1e1e1e guifg=#d4d4d4
  highlight SignColumn guibg=NONE
  highlight NormalFloat guibg=#263040 guifg=#e2e8f0
  highlight FloatBorder guibg=#263040 guifg=#7f9cc0
  highlight LineNr guifg=#6b7280
]])
