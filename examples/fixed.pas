{ fixed.pas: REAL numbers, which are 16.16 fixed point.

  A REAL is 32 bits holding the value times 65536: the high word is the integer
  part (rounded toward minus infinity), the low word the fraction. An expression
  is computed in 32 bits when its value goes to a REAL variable or parameter, and
  in 16 bits everywhere else, where a REAL counts only with its high word: I := X
  gives the integer part of X. A comparison with a REAL side is the exception: it
  compares the two values, fraction included.

  Write REAL constants with a decimal point: in 32-bit expressions an integer
  constant or variable is not scaled, so 1 there is 1/65536. Dividing an integer
  by 1 makes it a REAL, since "/" shifts the dividend left by 16 bits first:
  I / 1 is the REAL with the value of I. "*" and "/" keep 16 fraction bits, so
  1.0 / 3.0 is 0.33332..., cut off after the 16th bit.

  PUTREAL prints the sign, the integer part, a point and four decimals: the
  fraction is multiplied by ten four times, and each integer part is one digit. }

VAR A: REAL;
VAR B: REAL;
VAR X: REAL;
VAR I: INTEGER;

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

PROCEDURE PUTREAL(X: REAL);
VAR WHOLE: INTEGER;
VAR DIGIT: INTEGER;
VAR K: INTEGER;
VAR F: REAL;
BEGIN
  { a comparison with a REAL side compares the whole value of X }
  IF X < 0 THEN BEGIN PUTC('-'); X := -X; END;
  WHOLE := X;
  PUTNUM(WHOLE);
  PUTC('.');
  F := X - WHOLE / 1;                  { the fraction, from 0 up to below 1 }
  K := 0;
  WHILE K < 4 DO BEGIN
    F := F * 10.0;
    DIGIT := F;
    PUTC(48 + DIGIT);
    F := F - DIGIT / 1;
    K := K + 1;
  END;
END;

{ Prints the line "X op Y = Z". }
PROCEDURE SHOW(X: REAL; OP: INTEGER; Y: REAL; Z: REAL);
BEGIN
  PUTREAL(X); PUTC(' '); PUTC(OP); PUTC(' '); PUTREAL(Y);
  PUTC(' '); PUTC('='); PUTC(' '); PUTREAL(Z);
  PUTC(13); PUTC(10);
END;

BEGIN
  A := 1.5;
  B := 2.25;
  SHOW(A, '+', B, A + B);
  SHOW(A, '-', B, A - B);
  SHOW(A, '*', B, A * B);
  SHOW(B, '/', A, B / A);
  SHOW(1.0, '/', 3.0, 1.0 / 3.0);

  { halving: each division by 2.0 is exact }
  X := 10.0;
  I := 0;
  WHILE I < 6 DO BEGIN
    IF I > 0 THEN PUTC(' ');
    PUTREAL(X);
    X := X / 2.0;
    I := I + 1;
  END;
  PUTC(13); PUTC(10);

  { integer division against REAL division }
  I := 7;
  PUTNUM(I); PUTC(' '); PUTC('/'); PUTC(' '); PUTNUM(2); PUTC(' '); PUTC('=');
  PUTC(' '); PUTNUM(I / 2); PUTC(13); PUTC(10);
  SHOW(I / 1, '/', 2.0, I / 1 / 2.0);

  { the integer part of a REAL }
  X := 3.75;
  I := X;
  PUTNUM(I);
  PUTC(' ');
  X := -3.75;
  I := X;
  PUTNUM(I);
  PUTC(13); PUTC(10);
END.
