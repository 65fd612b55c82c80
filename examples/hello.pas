{ hello.pas: the first program.

  A program is a list of declarations followed by BEGIN, statements, END and a
  period. There is no PROGRAM heading and no run-time library: to print anything,
  a program brings its own output code. PUTC below is a procedure whose whole body
  is machine code, given byte by byte in an INLINE statement:

    139 86 6    mov dx,[bp+6]    the parameter C; the first parameter of a
                                 one-parameter procedure lies at BP+6
    180 2       mov ah,2         DOS function 2: write the character in DL
    205 33      int 21h

  A character constant such as 'H' is the character's code, so PUTC('H') writes H.
  PUTC(13) and PUTC(10) end the line the DOS way, with carriage return and line feed. }

PROCEDURE PUTC(C: INTEGER);
BEGIN
  INLINE(139/86/6/180/2/205/33);
END;

BEGIN
  PUTC('H'); PUTC('e'); PUTC('l'); PUTC('l'); PUTC('o');
  PUTC(','); PUTC(' ');
  PUTC('w'); PUTC('o'); PUTC('r'); PUTC('l'); PUTC('d'); PUTC('!');
  PUTC(13); PUTC(10);
END.
