{ sort.pas: sorting an array with bubble sort.

  Each pass compares the neighbours A[I] and A[I + 1] and swaps them when they are
  in the wrong order; the passes go on until one pass swaps nothing. An index may
  be any expression: A[I + 1] is the element after A[I]. No index is checked at
  run time, so the loop stops at I = 9 to keep A[I + 1] inside the array.

  A procedure reaches the variables of the main program directly: PUTLIST prints
  the main program's array A. }

VAR A: ARRAY [1=10] OF INTEGER;
VAR I: INTEGER;
VAR T: INTEGER;
VAR SWAPPED: BOOLEAN;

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

PROCEDURE PUTLIST;                     { the ten elements of A on one line }
VAR K: INTEGER;
BEGIN
  K := 1;
  WHILE K < 11 DO BEGIN
    IF K > 1 THEN PUTC(' ');
    PUTNUM(A[K]);
    K := K + 1;
  END;
  PUTC(13); PUTC(10);
END;

BEGIN
  A[1] := 31;  A[2] := -4; A[3] := 15; A[4] := 9;   A[5] := 26;
  A[6] := 5;   A[7] := 3;  A[8] := 58; A[9] := -97; A[10] := 0;
  PUTLIST;

  SWAPPED := 1;
  WHILE SWAPPED DO BEGIN
    SWAPPED := 0;
    I := 1;
    WHILE I < 10 DO BEGIN
      IF A[I] > A[I + 1] THEN BEGIN
        T := A[I];
        A[I] := A[I + 1];
        A[I + 1] := T;
        SWAPPED := 1;
      END;
      I := I + 1;
    END;
  END;
  PUTLIST;
END.
