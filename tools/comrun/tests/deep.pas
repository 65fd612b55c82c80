{ Calls itself until the stack runs into the program. }
PROCEDURE P(N: INTEGER);
BEGIN
  P(N + 1);
END;

BEGIN
  P(1);
END.
