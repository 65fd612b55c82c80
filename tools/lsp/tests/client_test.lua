-- Drives pas2com-lsp from neovim's own LSP client, headless: opens a file with one mistake,
-- waits for its diagnostic, mends the mistake by an edit and waits for the diagnostics to
-- clear, then hovers and jumps to a definition. Run as
--   PAS2COM_LSP=server PAS2COM_LSP_FILE=file.pas nvim --headless --clean -n -c 'luafile client_test.lua'
-- and exits 0 when every step passed.
local server = os.getenv('PAS2COM_LSP')
local file = os.getenv('PAS2COM_LSP_FILE')

local function fail(message)
  io.stderr:write('client_test: ' .. message .. '\n')
  vim.cmd('cquit 1')
end

local function check(condition, message)
  if not condition then fail(message) end
end

local function steps()
  vim.cmd('edit ' .. vim.fn.fnameescape(file))
  local buffer = vim.api.nvim_get_current_buf()
  local id = vim.lsp.start_client({ name = 'pas2com', cmd = { server }, root_dir = vim.fn.fnamemodify(file, ':h') })
  check(id ~= nil, 'the server did not start')
  vim.lsp.buf_attach_client(buffer, id)
  local client = vim.lsp.get_client_by_id(id)

  -- The diagnostic of TOTL on line 14 (13 from 0).
  check(vim.wait(10000, function() return #vim.diagnostic.get(buffer) > 0 end, 10), 'no diagnostics arrived')
  local d = vim.diagnostic.get(buffer)[1]
  check(d.lnum == 13 and d.col == 11 and d.end_col == 15, ('diagnostic at %d:%d-%d'):format(d.lnum, d.col, d.end_col))
  check(d.severity == vim.diagnostic.severity.ERROR, 'not an error')
  check(d.message:find('undeclared identifier', 1, true) ~= nil, 'message: ' .. d.message)

  local function position(line, character)
    return { textDocument = { uri = vim.uri_from_bufnr(buffer) }, position = { line = line, character = character } }
  end

  -- Mend TOTL by an edit in the buffer: the client sends an incremental change.
  vim.api.nvim_buf_set_text(buffer, 13, 11, 13, 15, { 'TOTAL' })
  check(vim.wait(10000, function() return #vim.diagnostic.get(buffer) == 0 end, 10), 'the diagnostic stayed after the edit')

  -- Hover on K in ADD's statement: a parameter in the frame.
  local answer = client.request_sync('textDocument/hover', position(6, 19), 5000, buffer)
  check(answer and answer.result, 'no hover answer')
  local text = answer.result.contents.value
  check(text:find('parameter of procedure ADD', 1, true) and text:find('bp+6', 1, true), 'hover: ' .. text)

  -- Go to definition from the call of ADD on line 13: the cursor lands on its heading.
  vim.api.nvim_win_set_cursor(0, { 13, 25 })
  vim.lsp.buf.definition()
  check(vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] == 5 end, 10), 'definition did not jump')
  check(vim.api.nvim_win_get_cursor(0)[2] == 10, 'definition column ' .. vim.api.nvim_win_get_cursor(0)[2])


  vim.lsp.stop_client(id)
  vim.wait(2000, function() return vim.lsp.get_client_by_id(id) == nil end, 10)
end

vim.lsp.set_log_level('ERROR')
local ok, problem = xpcall(steps, debug.traceback)
if not ok then fail(problem) end
io.stdout:write('client_test: passed\n')
vim.cmd('qall!')
