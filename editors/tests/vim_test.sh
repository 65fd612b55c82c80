#!/usr/bin/env bash
# The Vim files in Vim and neovim: which files the opt-in detection takes, and the syntax
# groups of keywords in any case, both kinds of comment, literals and INLINE items, and :make
# on a file whose name has a blank, its diagnostics in the quickfix list.
# Usage: vim_test.sh EDITORS_VIM_DIR PAS2COM
set -uo pipefail
runtime=$1
compiler=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '{ pas2com: a test }\nvar a: integer;\nBegin\n  (* note *) a := 12;\n  INLINE(205/'"'"'$21'"'"');\n  writeln('"'"'it'"''"'s'"'"');\nend.\n' >"$work/marked.pas"
printf 'program plain;\nbegin\nend.\n' >"$work/plain.pas"
printf 'BEGIN END.\n' >"$work/chosen.p2c"
mkdir -p "$work/my dir" "$work/bin"
ln -s "$compiler" "$work/bin/pas2com"
printf '{ pas2com }\nVAR A: INTEGER;\nBEGIN\n  A := 1\nEND.\n' >"$work/my dir/bad file.pas"

cat >"$work/check.vim" <<'VIM'
let g:pas2com_patterns = ['*.p2c']
let s:failures = []
function! s:Expect(what, got, want) abort
  if a:got !=# a:want
    call add(s:failures, a:what . ': got "' . a:got . '", expected "' . a:want . '"')
  endif
endfunction
function! s:Group(line, column) abort
  return synIDattr(synID(a:line, a:column, 1), 'name')
endfunction
execute 'set runtimepath^=' . fnameescape($PAS2COM_VIM)
" neovim has turned detection on before this script runs: load the add-on's detection as it
" would have been loaded at start-up from the share folder.
if has('nvim')
  runtime! ftdetect/pas2com.vim
endif
filetype plugin on
syntax on
execute 'edit' fnameescape($WORK . '/marked.pas')
call s:Expect('marked.pas', &filetype, 'pas2com')
call s:Expect('comment { }', s:Group(1, 3), 'pas2comComment')
call s:Expect('var', s:Group(2, 1), 'pas2comDeclaration')
call s:Expect('integer', s:Group(2, 8), 'pas2comType')
call s:Expect('Begin', s:Group(3, 1), 'pas2comStatement')
call s:Expect('comment (* *)', s:Group(4, 5), 'pas2comComment')
call s:Expect('number', s:Group(4, 19), 'pas2comNumber')
call s:Expect('INLINE', s:Group(5, 3), 'pas2comInline')
call s:Expect('inline byte', s:Group(5, 10), 'pas2comInlineByte')
call s:Expect('inline slash', s:Group(5, 13), 'pas2comInlineSlash')
call s:Expect('hex byte', s:Group(5, 15), 'pas2comHexByte')
call s:Expect('quote in a literal', s:Group(6, 14), 'pas2comString')
call s:Expect('identifier', s:Group(6, 3), '')
" :make runs compiler mode on the file, its name one argument however many blanks it has
execute 'edit' fnameescape($WORK . '/my dir/bad file.pas')
silent make
let s:entries = map(filter(getqflist(), 'v:val.valid'), 'v:val.lnum . ":" . v:val.col . ":" . v:val.type')
call s:Expect(':make', join(s:entries, ' '), '4:9:e 4:9:')
execute 'edit' fnameescape($WORK . '/plain.pas')
call s:Expect('plain.pas', &filetype, 'pascal')
execute 'edit' fnameescape($WORK . '/chosen.p2c')
call s:Expect('chosen.p2c', &filetype, 'pas2com')
if empty(s:failures)
  call writefile(['passed'], $WORK . '/result')
else
  call writefile(s:failures, $WORK . '/result')
endif
qall!
VIM

status=0
for editor in vim nvim; do
  if ! command -v $editor >/dev/null; then
    echo "$editor is not installed"
    status=1
    continue
  fi
  rm -f "$work/result"
  if [ $editor = vim ]; then
    PATH=$work/bin:$PATH PAS2COM_VIM=$runtime WORK=$work HOME=$work timeout 60 vim -N -u NONE -i NONE -n -es -S "$work/check.vim" </dev/null
  else
    PATH=$work/bin:$PATH PAS2COM_VIM=$runtime WORK=$work HOME=$work timeout 60 nvim --headless --clean -n -S "$work/check.vim" </dev/null
  fi
  result=$(cat "$work/result" 2>/dev/null || echo "no result")
  if [ "$result" != passed ]; then
    echo "FAIL in $editor:"
    echo "$result"
    status=1
  fi
done
[ $status -eq 0 ] && echo "vim_test: passed"
exit $status
