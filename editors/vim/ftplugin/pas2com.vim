" pas2com files: comments for gq and commenting plugins, and :make through compiler mode,
" whose diagnostics read as FILE:LINE:COLUMN: error: MESSAGE.
if exists('b:did_ftplugin')
  finish
endif
let b:did_ftplugin = 1

setlocal comments=s:{,e:},s:(*,m:\ ,e:*)
setlocal commentstring={\ %s\ }
" the names shell-quoted (:S), so that a file name with a blank is one argument
setlocal makeprg=pas2com\ -q\ -o\ %:r:S.com\ %:S
" a line of pas2com's own (a bad command line, a file it cannot write) is kept as it is
setlocal errorformat=%f:%l:%c:\ %trror:\ %m,%f:%l:%c:\ %tarning:\ %m,%f:%l:%c:\ note:\ %m,%+Gpas2com:\ %.%#,%-G%.%#

let b:undo_ftplugin = 'setlocal comments< commentstring< makeprg< errorformat<'
