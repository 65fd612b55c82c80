{ factorial.pas: a recursive function.

  A function has no result type: it always returns one 16-bit word. It sets its
  result by assigning to its own name, and inside its statements its name in an
  expression is a new call, so FACT calls itself until K is below 2.

  Each call gets a stack frame of its own, with its own K. 7! = 5040 is the largest
  factorial that fits into an INTEGER; 8! = 40320 would come out as 40320 - 65536.

  Note the BEGIN ... END around the branches: after IF ... THEN an assignment ends
  at its ";", which an IF without ELSE takes as its own end, so an ELSE can only
  follow a branch such as BEGIN ... END. }

VAR N: INTEGER;

PROCEDURE PUTC(C: INTEGER);            { mov dx,[bp+6]; mov ah,2; int 21h }
BEGIN
  INLINE(139/86/6/180/2/205/33);
END;

{ Writes N in decimal: first the digits of N DIV 10, by calling itself, then the
  last digit, N MOD 10. }
PROCEDURE PUTNUM(N: INTEGER);
BEGIN
  IF N < 0 THEN BEGIN PUTC('-'); N := -N; END;
  IF N > 9 THEN PUTNUM(N DIV 10);
  PUTC(48 + N MOD 10);
END;

FUNCTION FACT(K: INTEGER);
BEGIN
  IF K < 2 THEN BEGIN FACT := 1; END
  ELSE BEGIN FACT := K * FACT(K - 1); END;
END;

BEGIN
  N := 0;
  WHILE N < 8 DO BEGIN
    PUTNUM(N); PUTC('!'); PUTC(' '); PUTC('='); PUTC(' ');
    PUTNUM(FACT(N));
    PUTC(13); PUTC(10);
    N := N + 1;
  END;
END.
