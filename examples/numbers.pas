{ numbers.pas: printing numbers in decimal, with DIV and MOD.

  The compiled program has no WRITE: PUTNUM below turns an INTEGER into its digits
  itself. It walks the places from the ten-thousands down to the units: N DIV P is
  the digit at place P and N MOD P is what is left for the lower places. Zeros in
  front are skipped, but the units digit always prints, so 0 comes out as 0.

  INTEGER is 16 bits, from -32768 to 32767; PUTNUM handles -32767 to 32767 (the
  negation of -32768 is -32768 again). Arithmetic wraps around without an error:
  the powers of two below stop at 16384, since 2 * 16384 is -32768.

  DIV and MOD truncate toward zero, so -17 DIV 5 is -3 and -17 MOD 5 is -2: the
  remainder takes the sign of the number divided. }

VAR I: INTEGER;
VAR P: INTEGER;

{ Writes the character C: mov dx,[bp+6]; mov ah,2; int 21h. }
PROCEDURE PUTC(C: INTEGER);
BEGIN
  INLINE(139/86/6/180/2/205/33);
END;

PROCEDURE NEWLINE;
BEGIN
  PUTC(13); PUTC(10);
END;

PROCEDURE PUTNUM(N: INTEGER);
VAR PLACE: INTEGER;
VAR DIGIT: INTEGER;
VAR STARTED: BOOLEAN;
BEGIN
  IF N < 0 THEN BEGIN PUTC('-'); N := -N; END;
  STARTED := 0;
  PLACE := 10000;
  WHILE PLACE > 0 DO BEGIN
    DIGIT := N DIV PLACE;
    { OR is the weakest operator, so this reads (DIGIT > 0) OR STARTED OR (PLACE = 1) }
    IF DIGIT > 0 OR STARTED OR PLACE = 1 THEN BEGIN
      PUTC(48 + DIGIT);                { 48 is the code of the digit 0 }
      STARTED := 1;
    END;
    N := N MOD PLACE;
    PLACE := PLACE DIV 10;
  END;
END;

BEGIN
  { a few numbers, separated by blanks (32 is the code of a blank) }
  PUTNUM(0); PUTC(32);
  PUTNUM(7); PUTC(32);
  PUTNUM(-7); PUTC(32);
  PUTNUM(42); PUTC(32);
  PUTNUM(1000); PUTC(32);
  PUTNUM(32767); PUTC(32);
  PUTNUM(-32767);
  NEWLINE;

  { the powers of two that fit }
  P := 1;
  I := 0;
  WHILE I < 15 DO BEGIN
    IF I > 0 THEN PUTC(32);
    PUTNUM(P);
    P := P * 2;
    I := I + 1;
  END;
  NEWLINE;

  { division of a negative number }
  PUTNUM(-17); PUTC(' '); PUTC('D'); PUTC('I'); PUTC('V'); PUTC(' ');
  PUTNUM(5); PUTC(' '); PUTC('='); PUTC(' '); PUTNUM(-17 DIV 5);
  NEWLINE;
  PUTNUM(-17); PUTC(' '); PUTC('M'); PUTC('O'); PUTC('D'); PUTC(' ');
  PUTNUM(5); PUTC(' '); PUTC('='); PUTC(' '); PUTNUM(-17 MOD 5);
  NEWLINE;
END.
