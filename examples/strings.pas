{ strings.pas: a STRING built and printed character by character.

  A STRING is 256 bytes: S[0] is the length, S[1] to S[255] the characters. There
  is no string assignment and no string output, so a program sets the characters
  one by one and sets the length byte itself. A character constant such as 'A' is
  the character's code, so 'A' + 2 is the code of C.

  Every one-byte value is sign-extended when it is read: a length above 127 would
  read as a negative number. }

VAR S: STRING;
VAR R: STRING;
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

{ Prints the main program's S: its characters 1 to S[0], then a line end. }
PROCEDURE PUTS;
VAR K: INTEGER;
BEGIN
  K := 1;
  WHILE K < S[0] + 1 DO BEGIN PUTC(S[K]); K := K + 1; END;
  PUTC(13); PUTC(10);
END;

BEGIN
  { the alphabet: character I is 'A' + I - 1 }
  I := 1;
  WHILE I < 27 DO BEGIN S[I] := 'A' + I - 1; I := I + 1; END;
  S[0] := 26;
  PUTS;

  { reversed, through a second string }
  I := 1;
  WHILE I < S[0] + 1 DO BEGIN R[S[0] + 1 - I] := S[I]; I := I + 1; END;
  R[0] := S[0];
  I := 0;
  WHILE I < R[0] + 1 DO BEGIN S[I] := R[I]; I := I + 1; END;
  PUTS;

  { in lower case: the small letters lie 32 codes above the capitals }
  I := 1;
  WHILE I < S[0] + 1 DO BEGIN S[I] := R[S[0] + 1 - I] + 32; I := I + 1; END;
  PUTS;

  { a word, one character at a time }
  S[1] := 'P'; S[2] := 'a'; S[3] := 's'; S[4] := 'c'; S[5] := 'a'; S[6] := 'l';
  S[0] := 6;
  I := 1;
  WHILE I < S[0] + 1 DO BEGIN PUTC(S[I]); I := I + 1; END;
  PUTC(' '); PUTC('h'); PUTC('a'); PUTC('s'); PUTC(' ');
  PUTNUM(S[0]);
  PUTC(' '); PUTC('l'); PUTC('e'); PUTC('t'); PUTC('t'); PUTC('e'); PUTC('r'); PUTC('s');
  PUTC(13); PUTC(10);
END.
