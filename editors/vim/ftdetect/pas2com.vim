" Filetype detection for pas2com's Pascal subset. It is opt-in, so that other Pascal files
" keep the filetype Vim gives them. A file is taken as pas2com when
"   - its first line is a comment that starts with the word pas2com, such as
"       { pas2com: prints a table }      or      (* pas2com *)
"   - its name matches one of the patterns in g:pas2com_patterns, set before filetype
"     detection runs (in your vimrc or init.vim), for example
"       let g:pas2com_patterns = ['*/dos/*.pas', '*.p2c']
"   - or a modeline says so:  { vim: set filetype=pas2com: }
augroup pas2com_ftdetect
  autocmd!
  autocmd BufNewFile,BufRead *.pas,*.pp,*.inc
        \ if getline(1) =~? '^\s*\%({\|(\*\)\s*pas2com\>' | set filetype=pas2com | endif
  for s:pattern in get(g:, 'pas2com_patterns', [])
    execute 'autocmd BufNewFile,BufRead' escape(s:pattern, ' \\|') 'set filetype=pas2com'
  endfor
augroup END
