{ nested.pas: procedures inside procedures.

  TABLE holds LINE, and LINE holds CELL. A nested procedure sees the variables and
  parameters of every procedure around it and of the main program, and may change
  them: CELL moves LINE's column COL on, reads TABLE's ROW, and LINE counts the
  lines in the main program's LINES.

  At run time each call gets the frame of its declaring block as a hidden
  argument, the static link. CELL follows two such links to reach ROW and three to
  reach LINES, whoever called it. }

VAR LINES: INTEGER;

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

{ Prints the multiplication table of 1 to N, one row per line. }
PROCEDURE TABLE(N: INTEGER);
VAR ROW: INTEGER;

  { Prints the row ROW * 1 ... ROW * N and counts it. }
  PROCEDURE LINE;
  VAR COL: INTEGER;

    { Prints ROW * COL right-aligned in four columns, then goes to the next column. }
    PROCEDURE CELL;
    VAR P: INTEGER;
    BEGIN
      P := ROW * COL;
      PUTC(' ');
      IF P < 100 THEN PUTC(' ');
      IF P < 10 THEN PUTC(' ');
      PUTNUM(P);
      COL := COL + 1;
    END;

  BEGIN
    COL := 1;
    WHILE COL < N + 1 DO CELL;
    PUTC(13); PUTC(10);
    LINES := LINES + 1;
  END;

BEGIN
  ROW := 1;
  WHILE ROW < N + 1 DO BEGIN LINE; ROW := ROW + 1; END;
END;

BEGIN
  LINES := 0;
  TABLE(5);
  TABLE(3);
  PUTNUM(LINES);
  PUTC(' '); PUTC('l'); PUTC('i'); PUTC('n'); PUTC('e'); PUTC('s');
  PUTC(13); PUTC(10);
END.
