// The execution programs and their expected results. Every value below was worked out
// by hand: variables lie in the main frame in declaration order, the first one nearest
// to BP, so a variable's bp-N is the sum of its own size and the sizes declared before
// it. Arithmetic is 16-bit two's complement; DIV and MOD truncate toward zero; a
// comparison gives 1 or 0 and conditions test bit 0 only. REAL variables hold the value
// times 65536; in a REAL expression an Integer operand is sign-extended but not scaled,
// so K / 1 turns the integer K into the REAL K, "*" keeps bits 16..47 of the 64-bit
// product (rounding toward minus infinity) and "/" divides the dividend shifted left by
// 16 (truncating toward zero). Outside REAL expressions a REAL is its high word, except
// as a side of a comparison: a comparison with a REAL side compares the 16.16 values, a
// word side taken as the value times 65536.
#include "exec_programs.h"

namespace {

// Writes the character C: mov dx,[bp+6]; mov ah,2; int 21h.
#define PUTC_ROUTINE              \
  "PROCEDURE PUTC(C: INTEGER);\n" \
  "BEGIN INLINE(139/86/6/180/2/205/33); END;\n"

// Writes N in decimal, with a minus sign when it is negative.
#define PUTN_ROUTINE                                \
  "PROCEDURE PUTN(N: INTEGER);\n"                   \
  "BEGIN\n"                                         \
  "  IF N < 0 THEN BEGIN PUTC(45); N := -N; END;\n" \
  "  IF N > 9 THEN PUTN(N DIV 10);\n"               \
  "  PUTC(48 + N MOD 10);\n"                        \
  "END;\n"

const std::vector<ExecProgram> programs = {
    {"Precedence",
     R"(VAR A: INTEGER; B: INTEGER; C: INTEGER; D: INTEGER; E: INTEGER;
VAR F: INTEGER; G: INTEGER; H: INTEGER; I: INTEGER;
BEGIN
  A := 2 + 3 * 4;
  B := (2 + 3) * 4;
  C := 10 - 4 - 3;
  D := -2 * 3 + 1;
  E := 256 * 256;
  F := 1000 * 50;
  G := 7 - -3;
  H := 2 * (3 + 4 * (5 - 1)) - 1;
  I := A * B - C DIV 3;
END.
)",
     {{"A", 2, 2, 14},       // * before +
      {"B", 4, 2, 20},       // parentheses first
      {"C", 6, 2, 3},        // (10 - 4) - 3: left to right
      {"D", 8, 2, -5},       // (-2) * 3 + 1: the prefix minus binds tightest
      {"E", 10, 2, 0},       // 65536 keeps its low word
      {"F", 12, 2, -15536},  // 50000 - 65536
      {"G", 14, 2, 10},      // a prefix minus after an operator
      {"H", 16, 2, 37},      // 2 * (3 + 16) - 1
      {"I", 18, 2, 279}},    // 14 * 20 - 3 DIV 3
     "",
     ComStop::exited},

    {"SignedDivMod",
     R"(VAR A: INTEGER; B: INTEGER; C: INTEGER; D: INTEGER; E: INTEGER;
VAR F: INTEGER; G: INTEGER; H: INTEGER;
BEGIN
  A := -7 DIV 2;
  B := -7 MOD 2;
  C := 7 DIV -2;
  D := 7 MOD -2;
  E := 7 / 2;
  F := 100 DIV 7 MOD 4;
  G := 17 MOD 5 * 3;
  H := A * B - D;
END.
)",
     {{"A", 2, 2, -3},  // the quotient truncates toward zero
      {"B", 4, 2, -1},  // the remainder has the dividend's sign
      {"C", 6, 2, -3},
      {"D", 8, 2, 1},
      {"E", 10, 2, 3},   // "/" on integers divides like DIV
      {"F", 12, 2, 2},   // (100 DIV 7) MOD 4 = 14 MOD 4
      {"G", 14, 2, 6},   // (17 MOD 5) * 3
      {"H", 16, 2, 2}},  // -3 * -1 - 1
     "",
     ComStop::exited},

    {"ComparisonsAndNot",
     R"(VAR A: INTEGER; B: INTEGER; C: INTEGER; D: INTEGER; E: INTEGER;
VAR F: INTEGER; G: INTEGER; H: INTEGER; I: INTEGER; J: INTEGER;
BEGIN
  A := 5;
  B := A = 5;
  C := A < 3;
  D := -1 < 0;
  E := NOT (A = 5);
  F := NOT A < A;
  H := 12 AND 10 OR 5 XOR 3;
  I := A > 9 OR A = 5;
  J := 40000 < 0;
  G := 0;
  IF NOT (A = A) THEN BEGIN G := G + 1; END;
  IF NOT (A < A) THEN BEGIN G := G + 10; END;
  IF 2 THEN BEGIN G := G + 100; END;
  IF NOT 2 THEN BEGIN G := G + 1000; END;
  IF A > 2 AND A < 9 THEN BEGIN G := G + 10000; END;
END.
)",
     {{"A", 2, 2, 5},
      {"B", 4, 2, 1},       // true is 1
      {"C", 6, 2, 0},       // false is 0
      {"D", 8, 2, 1},       // comparisons are signed
      {"E", 10, 2, -2},     // NOT 1 complements every bit: FFFE
      {"F", 12, 2, -1},     // NOT applies to the comparison: NOT (A < A) = NOT 0
      {"G", 14, 2, 11010},  // only bit 0 counts: FFFE and 2 are false, FFFF and FFFD true
      {"H", 16, 2, 14},     // (12 AND 10) OR (5 XOR 3)
      {"I", 18, 2, 1},      // (A > 9) OR (A = 5)
      {"J", 20, 2, 1}},     // 40000 keeps its low word, -25536
     "",
     ComStop::exited},

    {"IfElseWhile",
     R"(VAR I: INTEGER; S: INTEGER; A: INTEGER; B: INTEGER; C: INTEGER;
VAR D: INTEGER; E: INTEGER; F: INTEGER; J: INTEGER;
BEGIN
  I := 0;
  S := 0;
  WHILE I < 10 DO BEGIN I := I + 1; S := S + I; END;
  IF S > 50 THEN BEGIN A := 1; END ELSE BEGIN A := 2; END;
  IF S < 50 THEN BEGIN B := 1; END ELSE BEGIN B := 2; END;
  C := 0;
  IF I = 10 THEN IF S = 55 THEN BEGIN C := 3; END;;
  D := 0;
  IF I = 0 THEN IF S = 55 THEN BEGIN D := 1; END; ELSE BEGIN D := 2; END;
  E := 0;
  I := 0;
  WHILE I < 3 DO BEGIN
    J := 0;
    WHILE J < 4 DO BEGIN E := E + 1; J := J + 1; END;
    I := I + 1;
  END;
  F := 7;
  WHILE F = 0 DO BEGIN F := 99; END;
  WHILE F > 0 DO F := F - 2;
END.
)",
     {{"I", 2, 2, 3},
      {"S", 4, 2, 55},   // 1 + 2 + ... + 10
      {"A", 6, 2, 1},    // then-branch
      {"B", 8, 2, 2},    // else-branch
      {"C", 10, 2, 3},   // both IFs true; the inner one took the first ";"
      {"D", 12, 2, 2},   // the ELSE after the inner IF's ";" is the outer IF's
      {"E", 14, 2, 12},  // 3 times 4 rounds of the inner loop
      {"F", 16, 2, -1},  // 7, 5, 3, 1, -1; the loop over F = 0 never ran
      {"J", 18, 2, 4}},
     "",
     ComStop::exited},

    {"Recursion",
     R"(VAR A: INTEGER; B: INTEGER; C: INTEGER; D: INTEGER; Z: INTEGER;
FUNCTION FACT(K: INTEGER);
BEGIN
  IF K < 2 THEN BEGIN FACT := 1; END
  ELSE BEGIN FACT := K * FACT(K - 1); END;
END;
FUNCTION FIB(N: INTEGER);
BEGIN
  IF N < 2 THEN BEGIN FIB := N; END
  ELSE BEGIN FIB := FIB(N - 1) + FIB(N - 2); END;
END;
BEGIN
  Z := 99;
  A := FACT(7);
  B := FIB(15);
  C := FACT(8);
  D := FACT(0) + FIB(1) * 10;
  FACT(3);
END.
)",
     {{"A", 2, 2, 5040},
      {"B", 4, 2, 610},
      {"C", 6, 2, -25216},  // 40320 - 65536
      {"D", 8, 2, 11},
      // Z lies at the top of the stack while the main program runs: a function called
      // as a statement without a word reserved for its result would store 6 into it.
      {"Z", 10, 2, 99}},
     "",
     ComStop::exited},

    {"StaticLinks",
     R"(VAR A: INTEGER; B: INTEGER; C: INTEGER;
PROCEDURE OUTER(X: INTEGER);
VAR P: INTEGER;
  PROCEDURE MIDDLE;
  VAR M: INTEGER;
    PROCEDURE INNER(Y: INTEGER);
    BEGIN
      A := A + Y;
      P := P + Y * 10;
      M := M + 1;
    END;
  BEGIN
    M := 0;
    INNER(1);
    INNER(2);
    B := M;
  END;
  PROCEDURE COUNT(N: INTEGER);
  BEGIN
    P := P + N;
    IF N > 0 THEN COUNT(N - 1);
  END;
BEGIN
  P := X;
  MIDDLE;
  COUNT(4);
  C := P;
END;
BEGIN
  A := 100;
  B := 0;
  C := 0;
  OUTER(5);
END.
)",
     {{"A", 2, 2, 103},  // changed three levels down: 100 + 1 + 2
      {"B", 4, 2, 2},    // MIDDLE's M, counted by INNER one level down
      // OUTER's P: 5, then 10 and 20 from INNER two levels down, then 4 + 3 + 2 + 1 + 0
      // from COUNT, whose recursive calls all pass OUTER's frame as the static link
      {"C", 6, 2, 45}},
     "",
     ComStop::exited},

    // L2 calls itself: every activation of L2 gets L1's frame as its static link, and
    // each one's L3 and L4 reach that activation's C and Y.
    {"DeepStaticLinks",
     R"(VAR A: INTEGER; T: INTEGER;
PROCEDURE L1(X: INTEGER);
VAR B: INTEGER;
  PROCEDURE L2(Y: INTEGER);
  VAR C: INTEGER;
    PROCEDURE L3(Z: INTEGER);
    VAR D: INTEGER;
      PROCEDURE L4;
      BEGIN
        A := A + X + Y + Z;
        B := B + 1;
        C := C + 1;
        D := D + 1;
        T := B * 1000 + C * 100 + D * 10;
      END;
    BEGIN
      D := 0;
      L4;
      L4;
      T := T + D;
    END;
  BEGIN
    C := 0;
    L3(Y * 2);
    IF Y > 1 THEN L2(Y - 1);
  END;
BEGIN
  B := 0;
  L2(3);
END;
BEGIN
  A := 0;
  T := 0;
  L1(100);
END.
)",
     // L2(3), L2(2), L2(1) each run L4 twice with Z = 2Y: A gets 2 * (109 + 106 + 103).
     // The last L4 sees B = 6, C = 2 and D = 2, and L3 adds D.
     {{"A", 2, 2, 636}, {"T", 4, 2, 6222}},
     "",
     ComStop::exited},

    {"TwoDimensionalArray",
     R"(VAR M: ARRAY [1=3, 1=4] OF INTEGER; I: INTEGER; J: INTEGER; S: INTEGER;
VAR T: INTEGER; V: ARRAY [5=7] OF BYTE; U: INTEGER;
BEGIN
  I := 1;
  WHILE I < 4 DO BEGIN
    J := 1;
    WHILE J < 5 DO BEGIN M[I, J] := I * 10 + J; J := J + 1; END;
    I := I + 1;
  END;
  S := 0;
  I := 1;
  WHILE I < 4 DO BEGIN
    J := 1;
    WHILE J < 5 DO BEGIN S := S + M[I, J]; J := J + 1; END;
    I := I + 1;
  END;
  T := M[2, 3];
  M[4 - 1, 2 * 2] := M[1, 1] + M[3, 4];
  V[5] := 1;
  V[6] := 2;
  V[7] := 3;
  U := V[5] + V[6] * V[7];
END.
)",
     // M takes 24 bytes at bp-24; rows are 8 bytes apart, elements 2: M[i,j] lies at
     // bp-(24 - (i-1)*8 - (j-1)*2).
     {{"M", 24, 2, 11},  // M[1,1]
      {"M[2,3]", 12, 2, 23},
      {"M[3,4]", 2, 2, 45},  // 11 + 34, stored through computed indices
      {"I", 26, 2, 4},
      {"J", 28, 2, 5},
      {"S", 30, 2, 270},  // rows of 40i + 10 for i = 1, 2, 3
      {"T", 32, 2, 23},
      {"V", 35, 1, 1},  // V[5]
      {"V[6]", 34, 1, 2},
      {"V[7]", 33, 1, 3},
      {"U", 37, 2, 7}},
     "",
     ComStop::exited},

    {"StringCharacters",
     R"(VAR S: STRING; I: INTEGER; L: INTEGER; N: INTEGER; C: CHAR;
VAR T: ARRAY [1=2] OF STRING;
)" PUTC_ROUTINE R"(BEGIN
  S[0] := 3;
  S[1] := 'A';
  S[2] := 'B';
  S[3] := S[1] + 2;
  L := S[0];
  N := S[3];
  C := S[2];
  I := 1;
  WHILE I < S[0] + 1 DO BEGIN PUTC(S[I]); I := I + 1; END;
  T[1, 0] := 0;
  T[2, 0] := 1;
  T[2, 1] := 'X';
  PUTC(T[2, 1]);
END.
)",
     {{"S", 256, 1, 3},      // S[0], the length byte, at the string's first byte
      {"S[3]", 253, 1, 67},  // 'A' + 2
      {"I", 258, 2, 4},
      {"L", 260, 2, 3},
      {"N", 262, 2, 67},
      {"C", 263, 1, 66},
      // T: two strings of 256 bytes at bp-775; the second index picks a character
      {"T", 775, 1, 0},  // T[1,0]
      {"T[2,0]", 519, 1, 1},
      {"T[2,1]", 518, 1, 88}},
     "ABCX",
     ComStop::exited},

    {"ByteSignExtension",
     R"(VAR B: BYTE; C: CHAR; D: BYTE; F: BOOLEAN; I: INTEGER; J: INTEGER;
VAR K: INTEGER; L: INTEGER; R: REAL;
BEGIN
  B := 200;
  C := 233;
  D := 300;
  F := 2 > 1;
  I := B;
  J := C;
  K := B + 56;
  L := D;
  R := B;
END.
)",
     {{"B", 1, 1, -56},  // the byte C8
      {"C", 2, 1, -23},  // the byte E9
      {"D", 3, 1, 44},   // 300 stores its low byte, 2C
      {"F", 4, 1, 1},
      {"I", 6, 2, -56},  // a one-byte value is sign-extended when read
      {"J", 8, 2, -23},
      {"K", 10, 2, 0},
      {"L", 12, 2, 44},
      {"R", 16, 4, -56}},  // sign-extended to the doubleword, not scaled
     "",
     ComStop::exited},

    {"RealAddCompare",
     R"(VAR A: REAL; B: REAL; C: REAL; D: REAL; E: REAL; F: REAL; G: REAL; H: REAL;
VAR L: REAL; I: INTEGER; J: INTEGER; K: INTEGER;
BEGIN
  A := 1.5;
  B := 2.25;
  C := A + B;
  D := A - B;
  E := A < B;
  F := D < 0;
  G := 1.25;
  H := 1.75;
  L := G < H;
  K := G < H;
  I := D;
  J := C;
END.
)",
     {{"A", 4, 4, 98304},    // 1.5 = 00018000
      {"B", 8, 4, 147456},   // 2.25 = 00024000
      {"C", 12, 4, 245760},  // 3.75 = 0003C000
      {"D", 16, 4, -49152},  // -0.75 = FFFF4000
      {"E", 20, 4, 1},       // a REAL target compares the doublewords
      {"F", 24, 4, 1},
      {"G", 28, 4, 81920},
      {"H", 32, 4, 114688},
      {"L", 36, 4, 1},   // 1.25 < 1.75 on the doublewords
      {"I", 38, 2, -1},  // the high word of -0.75: rounded toward minus infinity
      {"J", 40, 2, 3},
      {"K", 42, 2, 1}},  // an INTEGER target compares the REALs too
     "",
     ComStop::exited},

    {"RealMultiplyDivide",
     R"(VAR A: REAL; B: REAL; C: REAL; D: REAL; E: REAL; F: REAL; G: REAL; H: REAL;
VAR P: REAL; K: INTEGER;
BEGIN
  A := 1.5;
  B := 2.25;
  C := A * B;
  D := B / A;
  E := -A * B;
  F := 1.0 / 3.0;
  G := -1.0 / 3.0;
  H := F * 1.5;
  P := G * 1.5;
  K := A * B;
END.
)",
     {{"C", 12, 4, 221184},   // 3.375
      {"D", 16, 4, 98304},    // 1.5
      {"E", 20, 4, -221184},  // (-1.5) * 2.25
      {"F", 24, 4, 21845},    // 2^32 / 196608 = 21845.33, truncated
      {"G", 28, 4, -21845},   // truncated toward zero
      {"H", 32, 4, 32767},    // 21845 * 1.5 = 32767.5, rounded down
      {"P", 36, 4, -32768},   // -32767.5, rounded down
      {"K", 38, 2, 2}},       // an INTEGER target multiplies the high words: 1 * 2
     "",
     ComStop::exited},

    {"RealParametersAndFunctions",
     R"(VAR R: REAL; S: REAL; T: REAL; U: REAL; I: INTEGER; J: INTEGER;
PROCEDURE SCALE(X: REAL; K: INTEGER);
BEGIN
  R := X * 2.0 + K / 1;
END;
FUNCTION HALF(N: INTEGER);
BEGIN
  HALF := N DIV 2;
END;
FUNCTION FLOOR(X: REAL);
BEGIN
  FLOOR := X;
END;
BEGIN
  SCALE(1.25, 3);
  S := HALF(9);
  T := HALF(-9) / 1;
  U := 0.5 + HALF(6);
  I := FLOOR(-2.5);
  J := FLOOR(R) + HALF(R);
END.
)",
     {{"R", 4, 4, 360448},    // 2.5 + 3.0 = 5.5, set from inside SCALE
      {"S", 8, 4, 4},         // the function's word, sign-extended and not scaled
      {"T", 12, 4, -262144},  // -4 sign-extended, then made the REAL -4.0
      {"U", 16, 4, 32771},    // 0.5 plus the raw 3
      {"I", 18, 2, -3},       // the high word of -2.5 (FFFD8000)
      {"J", 20, 2, 7}},       // 5 + 5 DIV 2: both take R's high word
     "",
     ComStop::exited},

    {"RealArray",
     R"(VAR W: ARRAY [0=2] OF REAL; I: INTEGER; T: REAL; J: INTEGER;
BEGIN
  W[0] := 0.5;
  I := 1;
  WHILE I < 3 DO BEGIN W[I] := W[I - 1] * 3.0; I := I + 1; END;
  T := W[0] + W[1] + W[2];
  J := W[2];
END.
)",
     {{"W", 12, 4, 32768},     // W[0] = 0.5
      {"W[1]", 8, 4, 98304},   // 1.5
      {"W[2]", 4, 4, 294912},  // 4.5
      {"I", 14, 2, 3},
      {"T", 18, 4, 425984},  // 6.5
      {"J", 20, 2, 4}},      // the high word of 4.5
     "",
     ComStop::exited},

    {"RealComparisons",
     R"(VAR R: REAL; A: REAL; C: REAL; N: INTEGER; K: INTEGER; B: BOOLEAN;
VAR W: INTEGER; P: INTEGER; Q: INTEGER; E: INTEGER; Y: REAL;
BEGIN
  K := 0; IF 0.25 < 0.75 THEN K := 1;
  A := 0.25; C := 0.75;
  P := 0; IF A = C THEN P := 1;
  Q := 0; IF -0.5 < -0.25 THEN Q := 1;
  B := A < C;
  R := 0.0; N := 0;
  WHILE R < 2.5 DO BEGIN R := R + 0.5; N := N + 1; END;
  E := R > 2;
  W := R = 2;
  Y := R < 3;
END.
)",
     {{"R", 4, 4, 163840},  // 2.5 after five steps of 0.5
      {"N", 14, 2, 5},      // 0, 0.5, 1, 1.5 and 2 are below 2.5
      {"K", 16, 2, 1},      // 0.25 < 0.75, though both floors are 0
      {"B", 17, 1, 1},
      {"W", 19, 2, 0},   // 2.5 is not 2, though its floor is
      {"P", 21, 2, 0},   // 0.25 is not 0.75
      {"Q", 23, 2, 1},   // -0.5 < -0.25, though both floors are -1
      {"E", 25, 2, 1},   // 2.5 > 2
      {"Y", 29, 4, 1}},  // a REAL target: 2.5 < 3 gives the doubleword 1
     "",
     ComStop::exited},

    {"WholeArraysAsValues",
     R"(VAR A: ARRAY [1=2] OF INTEGER; B: ARRAY [1=2] OF BYTE; X: INTEGER; W: INTEGER;
VAR Y: REAL; C: ARRAY [1=2] OF INTEGER;
BEGIN
  A[1] := 5; A[2] := 7;
  B[1] := 1; B[2] := 2;
  X := A;
  W := B;
  Y := A;
  C := Y;
END.
)",
     {{"A", 4, 4, 458757},   // 5 + 7 * 65536
      {"X", 8, 2, 7},        // four bytes in a word: the high word, A[2]
      {"W", 10, 2, 513},     // two bytes: B[1] + 256 * B[2]
      {"Y", 14, 4, 458757},  // four bytes into a REAL: copied
      {"C[1]", 18, 2, 5},    // a REAL into four bytes: copied
      {"C[2]", 16, 2, 7}},
     "",
     ComStop::exited},

    {"MixedParameters",
     R"(VAR X: INTEGER; Y: INTEGER; Z: INTEGER; W: INTEGER; V: INTEGER;
FUNCTION MIX(A: INTEGER; R: REAL; B: INTEGER);
BEGIN
  MIX := A * 100 + R * 10 + B;
END;
PROCEDURE SETV(K: INTEGER; S: REAL);
BEGIN
  V := K + S;
END;
BEGIN
  X := MIX(3, 2.5, 7);
  Y := MIX(MIX(0, 0.0, 1), 1.0, 2);
  Z := 1000 - MIX(1, 0.0, 0) * 2;
  W := 5 - MIX(0, 0.0, 2) + 1;
  SETV(-30, 7.75);
END.
)",
     // MIX has A at BP+12, R at BP+8, B at BP+6 and its result at BP+14; inside it R is
     // read in 16-bit mode, as its integer part.
     {{"X", 2, 2, 327},    // 300 + 2 * 10 + 7
      {"Y", 4, 2, 112},    // a call as an argument: MIX(1, 1.0, 2)
      {"Z", 6, 2, 800},    // the call's value waits under the pending "-" and "*"
      {"W", 8, 2, 4},      // (5 - 2) + 1
      {"V", 10, 2, -23}},  // -30 + 7
     "",
     ComStop::exited},

    {"PrintNumbers",
     R"(VAR I: INTEGER;
)" PUTC_ROUTINE PUTN_ROUTINE R"(BEGIN
  PUTN(0); PUTC(32);
  PUTN(12345); PUTC(32);
  PUTN(-305); PUTC(32);
  PUTN(-7 DIV 2); PUTC(32);
  PUTN(-7 MOD 2); PUTC(13); PUTC(10);
  I := 1;
  WHILE I < 6 DO BEGIN
    IF I MOD 2 = 1 THEN PUTC(79) ELSE PUTC(69);
    I := I + 1;
  END;
  PUTC(13); PUTC(10);
END.
)",
     {{"I", 2, 2, 6}},
     "0 12345 -305 -3 -1\r\nOEOEO\r\n",
     ComStop::exited},

    // The divide error ends the program where it happens: "!" is written, "?" is not.
    {"DivideByZero",
     R"(VAR I: INTEGER; J: INTEGER;
)" PUTC_ROUTINE R"(BEGIN
  PUTC(33);
  I := 0;
  J := 5 DIV I;
  PUTC(63);
END.
)",
     {{"I", 2, 2, 0}},
     "!",
     ComStop::divideError},

    // The number 0 and the character '0' are two constants, in either order: I gets the
    // word 0 and C the byte 30h (48), however the two literals are placed.
    {"NumberThenQuotedLiteral",
     "VAR I: INTEGER; C: CHAR; BEGIN I := 0; C := '0'; END.\n",
     {{"I", 2, 2, 0}, {"C", 3, 1, 48}},
     "",
     ComStop::exited},
    {"QuotedLiteralThenNumber",
     "VAR I: INTEGER; C: CHAR; BEGIN C := '0'; I := 0; END.\n",
     {{"I", 2, 2, 0}, {"C", 3, 1, 48}},
     "",
     ComStop::exited},
};

}  // namespace

std::span<const ExecProgram> execPrograms() { return programs; }
