" Vim syntax file for the Pascal subset that pas2com compiles.
" Keywords in any case, { } and (* *) comments, quoted literals (hexadecimal bytes such as
" '$CD' among them), numbers, and the items of INLINE(b/b/...).
if exists('b:current_syntax')
  finish
endif

syntax case ignore

syntax keyword pas2comStatement BEGIN END IF THEN ELSE WHILE DO
syntax keyword pas2comDeclaration VAR PROCEDURE FUNCTION ARRAY OF
syntax keyword pas2comOperator AND OR XOR NOT DIV MOD
syntax keyword pas2comType INTEGER WORD REAL CHAR BOOLEAN BYTE STRING
" Reserved but not part of the language: a name spelt so is not an identifier.
syntax keyword pas2comReserved TYPE CONST CASE FOR TO DOWNTO GOTO IN LABEL NIL SET REPEAT UNTIL RECORD USES WITH NEG

syntax match pas2comNumber '\<\d\+\%(\.\d\+\)\=\%(e[-+]\=\d\+\)\=\>'
syntax region pas2comString start=+'+ skip=+''+ end=+'+ oneline contains=pas2comHexByte
syntax match pas2comHexByte +\$\x\++ contained

" INLINE(139/86/6/'$CD'/33): the bytes, separated by '/'.
syntax keyword pas2comInline INLINE nextgroup=pas2comInlineItems skipwhite skipnl
syntax region pas2comInlineItems matchgroup=pas2comInlineParen start='(' end=')' contained
      \ contains=pas2comInlineByte,pas2comString,pas2comInlineSlash,pas2comComment
syntax match pas2comInlineByte '\<\d\+\>' contained
syntax match pas2comInlineSlash '/' contained

syntax region pas2comComment start='{' end='}' contains=pas2comTodo,@Spell
syntax region pas2comComment start='(\*' end='\*)' contains=pas2comTodo,@Spell
syntax keyword pas2comTodo TODO FIXME XXX contained

highlight default link pas2comStatement Statement
highlight default link pas2comDeclaration Keyword
highlight default link pas2comOperator Operator
highlight default link pas2comType Type
highlight default link pas2comReserved Error
highlight default link pas2comNumber Number
highlight default link pas2comString String
highlight default link pas2comHexByte Special
highlight default link pas2comInline PreProc
highlight default link pas2comInlineByte Number
highlight default link pas2comInlineSlash Delimiter
highlight default link pas2comInlineParen Delimiter
highlight default link pas2comComment Comment
highlight default link pas2comTodo Todo

let b:current_syntax = 'pas2com'
