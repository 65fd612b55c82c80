{ A program with one mistake, for the editor test: TOTL is not declared. }
VAR TOTAL: INTEGER;
VAR I: INTEGER;

PROCEDURE ADD(K: INTEGER);
BEGIN
  TOTAL := TOTAL + K;
END;

BEGIN
  TOTAL := 0;
  I := 1;
  WHILE I < 11 DO BEGIN ADD(I); I := I + 1; END;
  TOTAL := TOTL + 1;
END.
