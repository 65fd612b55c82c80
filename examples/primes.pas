{ primes.pas: the sieve of Eratosthenes with an array.

  ARRAY [2=100] OF BOOLEAN has one element for each number from 2 to 100: the two
  bounds are separated by "=", not by "..". It starts with every element set
  (1 is true). Then, for every I whose element is still set, the multiples of I
  from I * I on are cleared. What stays set are the primes.

  A condition is true when its bit 0 is set, so IF SIEVE[I] THEN ... tests the
  BOOLEAN element directly. There is no "<=": I < 101 means "I is at most 100". }

VAR SIEVE: ARRAY [2=100] OF BOOLEAN;
VAR I: INTEGER;
VAR J: INTEGER;
VAR COUNT: INTEGER;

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

BEGIN
  I := 2;
  WHILE I < 101 DO BEGIN SIEVE[I] := 1; I := I + 1; END;

  I := 2;
  WHILE I * I < 101 DO BEGIN
    IF SIEVE[I] THEN BEGIN
      J := I * I;
      WHILE J < 101 DO BEGIN SIEVE[J] := 0; J := J + I; END;
    END;
    I := I + 1;
  END;

  COUNT := 0;
  I := 2;
  WHILE I < 101 DO BEGIN
    IF SIEVE[I] THEN BEGIN
      IF COUNT > 0 THEN PUTC(' ');
      PUTNUM(I);
      COUNT := COUNT + 1;
    END;
    I := I + 1;
  END;
  PUTC(13); PUTC(10);

  PUTNUM(COUNT);
  PUTC(' '); PUTC('p'); PUTC('r'); PUTC('i'); PUTC('m'); PUTC('e'); PUTC('s');
  PUTC(13); PUTC(10);
END.
