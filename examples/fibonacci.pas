{ fibonacci.pas: a function that calls itself twice.

  FIB(N) is FIB(N - 1) + FIB(N - 2), with FIB(0) = 0 and FIB(1) = 1. The two calls
  each push a word for their result, and the addition takes both words off the
  stack. This way of computing it takes many calls (FIB(20) alone makes 21891),
  which a real-mode PC still does in a blink. FIB(23) = 28657 is the last one that
  fits into an INTEGER. }

VAR N: INTEGER;

PROCEDURE PUTC(C: INTEGER);            { mov dx,[bp+6]; mov ah,2; int 21h }
BEGIN
  INLINE(139/86/6/180/2/205/33);
END;

PROCEDURE PUTNUM(N: INTEGER);          { N in decimal, the highest digit first }
BEGIN
  IF N < 0 THEN BEGIN PUTC('-'); N := -N; END;
  IF N > 9 THEN PUTNUM(N DIV 10);
  PUTC(48 + N MOD 10);
END;

FUNCTION FIB(N: INTEGER);
BEGIN
  IF N < 2 THEN BEGIN FIB := N; END
  ELSE BEGIN FIB := FIB(N - 1) + FIB(N - 2); END;
END;

BEGIN
  N := 0;
  WHILE N < 21 DO BEGIN
    IF N > 0 THEN PUTC(' ');
    PUTNUM(FIB(N));
    N := N + 1;
  END;
  PUTC(13); PUTC(10);
END.
