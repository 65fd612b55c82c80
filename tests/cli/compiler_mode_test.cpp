// The real pas2com binary on a table of (source, options) rows: each row pins the exit
// status, the whole standard error (the diagnostics with their line, column, message and
// caret), and which program files exist afterwards. Every expectation is worked out from
// the rules: lines count from 1, columns count bytes from 1 (characters with --utf8), a
// message about something missing points just after the token before it.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "run_pas2com.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {
struct Row {
  const char* name;
  const char* source;  // written to test.pas
  std::vector<std::string> arguments;
  int exitStatus;
  const char* errors;                // the whole of standard error
  std::vector<std::string> present;  // files that must exist afterwards
  std::vector<std::string> absent;   // files that must not
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const Row rows[] = {
    // An option the command line does not know is named as unknown, with its value too.
    {"UnknownOptionWithAValue",
     "",
     {"-q", "--out=y.com", "test.pas"},
     2,
     "pas2com: unknown option '--out=y.com'; try 'pas2com --help'\n",
     {},
     {"y.com", "res.com"}},
    // Given --utf8, a UTF-8 literal is read as such: no note tells the user to give it.
    {"Utf8GivenNoUtf8Note",
     "VAR S: STRING;\nBEGIN S := 'Привет'; S := 'x'; END.\n",
     {"-q", "--utf8", "test.pas"},
     1,
     "test.pas:2:7: error: not a value of 1, 2 or 4 bytes: a string or a whole array [неверный тип]\n"
     "BEGIN S := 'Привет'; S := 'x'; END.\n"
     "      ^\n",
     {},
     {"res.com"}},
    // Control characters of the source reach the terminal as the characters that picture
    // them (ESC U+241B, BEL U+2407), one column each.
    {"ControlCharactersArePictured",
     "VAR A: INTEGER;\nBEGIN A := 1; X := 2; {\x1b]0;t\x07} END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:15: error: undeclared identifier X [Ошибка :8 -> после:X]\n"
     "BEGIN A := 1; X := 2; {␛]0;t␇} END.\n"
     "              ^\n",
     {},
     {"res.com"}},
    // A function whose statement part holds INLINE code may set its result there: no warning.
    {"InlineFunctionSetsItsResult",
     "VAR A: INTEGER;\nFUNCTION K;\nBEGIN INLINE(184/1/0/137/70/6); END;\nBEGIN A := K; END.\n",
     {"-q", "test.pas"},
     0,
     "",
     {"res.com"},
     {}},
    // BEGIN ... END is no statement of a statement sequence; the note says where it stands.
    {"BeginInsideASequence",
     "VAR A: INTEGER;\nBEGIN BEGIN A := 1; END; END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:7: error: no statement starts with BEGIN [ожидается идентификатор2|1|=2]\n"
     "BEGIN BEGIN A := 1; END; END.\n"
     "      ^\n"
     "test.pas:2:7: note: BEGIN ... END stands only as a block's statement part or after THEN, ELSE or DO: write "
     "its statements here directly\n",
     {},
     {"res.com"}},
    // A missing ";" before END points just after the last token of the statement.
    {"MissingSemicolonBeforeEnd",
     "VAR A: INTEGER;\nBEGIN\n  A := 1\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:9: error: expected ';', found END [2ожидалась ;]\n"
     "  A := 1\n"
     "        ^\n"
     "test.pas:3:9: note: every statement before END ends with ';', the last one too\n",
     {},
     {"res.com"}},
    // "<=" is two tokens: the "=" stands where an operand should.
    {"LessOrEqualIsTwoTokens",
     "VAR A: INTEGER;\nBEGIN\n  IF A <= 1 THEN A := 2;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:9: error: expected an operand, found '=' [ожидался идентификатор1]\n"
     "  IF A <= 1 THEN A := 2;\n"
     "        ^\n"
     "test.pas:3:9: note: there is no '<='; write NOT (A > B)\n",
     {},
     {"res.com"}},
    // The minus is an operator: the literal is 32768.0, one past the largest REAL constant.
    {"RealConstantTooLargeEvenNegated",
     "VAR R: REAL;\nBEGIN R := -32768.0; END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:13: error: the constant does not fit: a REAL constant is at most 32767.99998, so -32768.0 cannot be "
     "written [32768.0  -- обшибка]\n"
     "BEGIN R := -32768.0; END.\n"
     "            ^\n",
     {},
     {"res.com"}},
    {"UndeclaredIdentifierAtItself",
     "VAR A: INTEGER;\nBEGIN\n\tA := B;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:7: error: undeclared identifier B [Ошибка :8 -> после:B]\n"
     "\tA := B;\n"
     "\t     ^\n",
     {},
     {"res.com"}},
    {"UnclosedCommentWhereItOpened",
     "VAR A: INTEGER;\nBEGIN { open\n  A := 1;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:7: error: the source ends before the final END and its period [Ошибка :1 -> после:]\n"
     "BEGIN { open\n"
     "      ^\n",
     {},
     {"res.com"}},
    // Without a final END the scan runs to the end: the place is after the last token.
    {"EndOfSourceAfterTheLastToken",
     "VAR A: INTEGER;\nBEGIN A := 1;\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:14: error: the source ends before the final END and its period [Ошибка :1 -> после:]\n"
     "BEGIN A := 1;\n"
     "             ^\n",
     {},
     {"res.com"}},
    {"OneNamePerDeclaration",
     "VAR A, B: INTEGER;\nBEGIN\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:6: error: expected ':' after the variable's name, found ',' [: expected]\n"
     "VAR A, B: INTEGER;\n"
     "     ^\n"
     "test.pas:1:6: note: declare one name at a time: A: INTEGER; B: INTEGER;\n",
     {},
     {"res.com"}},
    {"NoForStatement",
     "VAR I: INTEGER;\nBEGIN\n  FOR I := 1 TO 3 DO I := I;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:3: error: no statement starts with FOR [ожидается идентификатор2|15|=2]\n"
     "  FOR I := 1 TO 3 DO I := I;\n"
     "  ^\n"
     "test.pas:3:3: note: there is no FOR statement; write the loop with WHILE\n",
     {},
     {"res.com"}},
    {"ElseAfterAnAssignment",
     "VAR A: INTEGER;\nBEGIN\n  IF A > 1 THEN A := 1 ELSE A := 2;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:23: error: expected ';', found ELSE [2ожидалась ;]\n"
     "  IF A > 1 THEN A := 1 ELSE A := 2;\n"
     "                      ^\n"
     "test.pas:3:23: note: an assignment cannot stand before ELSE: write the then-branch as BEGIN ... END\n",
     {},
     {"res.com"}},
    {"ResultTypeOnAFunction",
     "VAR A: INTEGER;\nFUNCTION F(X: INTEGER): INTEGER;\nBEGIN F := X; END;\nBEGIN A := F(1); END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:25: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found INTEGER [Begin Expected!!!]\n"
     "FUNCTION F(X: INTEGER): INTEGER;\n"
     "                        ^\n"
     "test.pas:2:25: note: a function has no result type in its heading: it returns one word\n",
     {},
     {"res.com"}},
    {"ProgramHeading",
     "PROGRAM X;\nBEGIN\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:1: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found PROGRAM [Begin Expected2]\n"
     "PROGRAM X;\n"
     "^\n"
     "test.pas:1:1: note: there is no PROGRAM heading: a program starts with VAR, PROCEDURE, FUNCTION or BEGIN\n",
     {},
     {"res.com"}},
    // A UTF-8 letter read as CP866 is two characters: a STRING constant, which is no value.
    {"Utf8SourceReadAsCp866",
     "VAR C: CHAR;\nBEGIN\n  C := '\xD0\x9F';\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:8: error: not a value of 1, 2 or 4 bytes: a string or a whole array [неверный тип]\n"
     "  C := '╨Я';\n"
     "       ^\n"
     "test.pas:3:8: note: the source looks like UTF-8, but is read as CP866: give --utf8\n",
     {},
     {"res.com"}},
    {"Utf8SourceWithUtf8",
     "VAR C: CHAR;\nBEGIN\n  C := '\xD0\x9F';\nEND.\n",
     {"-q", "--utf8", "test.pas"},
     0,
     "",
     {"res.com"},
     {}},
    // Columns count characters with --utf8: "é" has no CP866 byte.
    {"Utf8CharacterOutsideCp866",
     "VAR C: CHAR;\nBEGIN\n  C := '\xD0\x9F'; C := '\xC3\xA9';\nEND.\n",
     {"-q", "--utf8", "test.pas"},
     1,
     "test.pas:3:19: error: the character U+00E9 LATIN SMALL LETTER E WITH ACUTE is not in CP866\n"
     "  C := '\xD0\x9F'; C := '\xC3\xA9';\n"
     "                  ^\n",
     {},
     {"res.com"}},
    // The word a condition lacks is named, with the token found in its place.
    {"ExpectedDo",
     "VAR A: INTEGER;\nBEGIN\n  WHILE A < 5 BEGIN A := A + 1; END;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:14: error: expected DO, found BEGIN [2ожидалась ;]\n"
     "  WHILE A < 5 BEGIN A := A + 1; END;\n"
     "             ^\n",
     {},
     {"res.com"}},
    {"ExpectedThen",
     "VAR A: INTEGER;\nBEGIN\n  IF A = 1 BEGIN A := 2; END;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:11: error: expected THEN, found BEGIN [2ожидалась ;]\n"
     "  IF A = 1 BEGIN A := 2; END;\n"
     "          ^\n",
     {},
     {"res.com"}},
    // Notes for habits of other Pascals.
    {"ParametersOneAtATime",
     "PROCEDURE P(X, Y: INTEGER);\nBEGIN END;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:14: error: expected ':', found ',' [ожидался :4. Разделители:6 - :]\n"
     "PROCEDURE P(X, Y: INTEGER);\n"
     "             ^\n"
     "test.pas:1:14: note: declare one parameter at a time: PROCEDURE P(X: INTEGER; Y: INTEGER);\n",
     {},
     {"res.com"}},
    {"ResultTypeWithoutParameters",
     "FUNCTION F: INTEGER;\nBEGIN F := 1; END;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:11: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found ':' [Begin Expected2]\n"
     "FUNCTION F: INTEGER;\n"
     "          ^\n"
     "test.pas:1:11: note: a function has no result type in its heading: it returns one word\n",
     {},
     {"res.com"}},
    {"ArrayBoundsWithDots",
     "VAR V: ARRAY [1..10] OF INTEGER;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:15: error: not a number, or a number of more than 20 characters [Ошибка :6 -> после:1..10]\n"
     "VAR V: ARRAY [1..10] OF INTEGER;\n"
     "              ^\n"
     "test.pas:1:15: note: the bounds of an array are separated by '=': ARRAY [1 = 10] OF INTEGER\n",
     {},
     {"res.com"}},
    {"Writeln",
     "VAR A: INTEGER;\nBEGIN\n  WriteLn(A);\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:3: error: undeclared identifier WRITELN [Ошибка :8 -> после:WRITELN]\n"
     "  WriteLn(A);\n"
     "  ^\n"
     "test.pas:3:3: note: there is no WRITELN: a program reads and writes through INLINE code that calls DOS\n",
     {},
     {"res.com"}},
    {"ConstSection",
     "CONST N = 5;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:1: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found CONST [Begin Expected!!!]\n"
     "CONST N = 5;\n"
     "^\n"
     "test.pas:1:1: note: there are no constant declarations: declare a variable and assign it, or write the number\n",
     {},
     {"res.com"}},
    {"SlashComment",
     "VAR A: INTEGER;\nBEGIN\n  // count\n  A := 1;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:6: error: undeclared identifier COUNT [Ошибка :8 -> после:COUNT]\n"
     "  // count\n"
     "     ^\n"
     "test.pas:3:6: note: there are no // comments: write { ... } or (* ... *)\n",
     {},
     {"res.com"}},
    {"DoubleQuotes",
     "VAR S: STRING;\nBEGIN\n  S := \"x\";\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:8: error: a character that starts no token [Ошибка :3 -> после:=\"]\n"
     "  S := \"x\";\n"
     "       ^\n"
     "test.pas:3:8: note: a string is quoted with ': 'x'\n",
     {},
     {"res.com"}},
    {"TrueAndFalse",
     "VAR B: BOOLEAN;\nBEGIN\n  B := FALSE;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:8: error: undeclared identifier FALSE [Ошибка :8 -> после:FALSE]\n"
     "  B := FALSE;\n"
     "       ^\n"
     "test.pas:3:8: note: there is no TRUE or FALSE: write 1 and 0 (a condition tests bit 0)\n",
     {},
     {"res.com"}},
    {"RoutineDeclaredFurtherDown",
     "PROCEDURE P;\nBEGIN Q; END;\n\nprocedure q;\nBEGIN END;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:2:7: error: undeclared identifier Q [Ошибка :8 -> после:Q]\n"
     "BEGIN Q; END;\n"
     "      ^\n"
     "test.pas:2:7: note: Q is declared further down, on line 4: a routine is declared before it is called\n",
     {},
     {"res.com"}},
    {"ReservedWordAsName",
     "VAR USES: INTEGER;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:5: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found USES [Begin Expected!!!]\n"
     "VAR USES: INTEGER;\n"
     "    ^\n"
     "test.pas:1:5: note: USES is a reserved word and cannot be a name\n",
     {},
     {"res.com"}},
    {"ReservedWordAsOperand",
     "VAR A: INTEGER;\nBEGIN\n  A := nil;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:8: error: expected an operand, found the keyword NIL [ожидался идентификатор2]\n"
     "  A := nil;\n"
     "       ^\n"
     "test.pas:3:8: note: NIL is a reserved word and cannot be a name\n",
     {},
     {"res.com"}},
    {"UsesClause",
     "USES CRT;\nBEGIN END.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:1:1: error: expected VAR, PROCEDURE, FUNCTION or BEGIN, found USES [Begin Expected!!!]\n"
     "USES CRT;\n"
     "^\n"
     "test.pas:1:1: note: there are no units: a program is one file\n",
     {},
     {"res.com"}},
    {"EmptyStatements",
     "VAR A: INTEGER;\nBEGIN\n  A := 1;;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:10: error: no statement starts with ';' [Error!4|5|=4]\n"
     "  A := 1;;\n"
     "         ^\n"
     "test.pas:3:10: note: there is no empty statement: remove the second ';'\n",
     {},
     {"res.com"}},
    {"EmptyLoopBody",
     "VAR A: INTEGER;\nBEGIN\n  WHILE A < 5 DO ;\nEND.\n",
     {"-q", "test.pas"},
     1,
     "test.pas:3:18: error: no statement starts with ';' [Error!4|5|=4]\n"
     "  WHILE A < 5 DO ;\n"
     "                 ^\n"
     "test.pas:3:18: note: there is no empty statement: DO needs one (BEGIN END does nothing)\n",
     {},
     {"res.com"}},
    // A last line without its line end is read whole: the same diagnostic as with one.
    {"NoFinalLineEnd",
     "VAR A: INTEGER;\nBEGIN\n  A := 1;\nEND",
     {"-q", "test.pas"},
     1,
     "test.pas:4:4: error: the source ends before the final END and its period [Ошибка :1 -> после:]\n"
     "END\n"
     "   ^\n",
     {},
     {"res.com"}},
    {"NoFinalLineEndAfterAName",
     "AAAA",
     {"-q", "test.pas"},
     1,
     "test.pas:1:5: error: the source ends before the final END and its period [Ошибка :1 -> после:]\n"
     "AAAA\n"
     "    ^\n",
     {},
     {"res.com"}},
    {"NoFinalLineEndCompiles", "VAR A: INTEGER;\nBEGIN\n  A := 1;\nEND.", {"-q", "test.pas"}, 0, "", {"res.com"}, {}},
    // A byte-order mark is skipped: places count from the character after it.
    {"Utf8ByteOrderMark",
     "\xEF\xBB\xBFVAR A: INTEGER;\nBEGIN A := B; END.\n",
     {"-q", "--utf8", "test.pas"},
     1,
     "test.pas:2:12: error: undeclared identifier B [Ошибка :8 -> после:B]\n"
     "BEGIN A := B; END.\n"
     "           ^\n",
     {},
     {"res.com"}},
    {"Utf8EuroSign",
     "VAR C: CHAR;\nBEGIN\n\tC := '\xE2\x82\xAC';\nEND.\n",
     {"-q", "--utf8", "test.pas"},
     1,
     "test.pas:3:8: error: the character U+20AC EURO SIGN is not in CP866\n"
     "\tC := '\xE2\x82\xAC';\n"
     "\t      ^\n",
     {},
     {"res.com"}},
    {"OutputFile",
     "VAR A: INTEGER; BEGIN A := 1; END.\n",
     {"-q", "-o", "one.com", "test.pas"},
     0,
     "",
     {"one.com"},
     {"res.com"}},
    {"OutputFileJoined",
     "VAR A: INTEGER; BEGIN A := 1; END.\n",
     {"test.pas", "--output=two.com", "-q"},
     0,
     "",
     {"two.com"},
     {"res.com"}},
    {"UnknownOption",
     "BEGIN END.\n",
     {"-x", "test.pas"},
     2,
     "pas2com: unknown option '-x'; try 'pas2com --help'\n",
     {},
     {"res.com"}},
    {"NoSourceWithOptions", "", {"-q"}, 2, "pas2com: no source file; try 'pas2com --help'\n", {}, {}},
    {"MissingSource",
     "",
     {"-q", "nothing.pas"},
     1,
     "pas2com: error: nothing.pas: cannot open the source file\n",
     {},
     {"res.com"}},
    // "--" ends the options: "-q" is then the source, which does not exist (default run).
    {"DoubleDashEndsOptions", "", {"--", "-q"}, 0, "", {}, {"res.com"}},
    // Warnings: the program is still written and the status stays 0.
    {"Warnings",
     "VAR A: INTEGER; B: BYTE; R: REAL;\n"
     "FUNCTION F(X: INTEGER);\n"
     "BEGIN F := R; END;\n"
     "PROCEDURE P(X: INTEGER);\n"
     "BEGIN INLINE(300/'$CD'); END;\n"
     "BEGIN\n"
     "  A := 70000; B := -200; A := -32768; P(100000);\n"
     "  R := A; R := 2; R := 2.0; A := F(1);\n"
     "END.\n",
     {"-q", "test.pas"},
     0,
     "test.pas:3:12: warning: function F returns one word: the REAL variable R is cut to its integer part\n"
     "BEGIN F := R; END;\n"
     "           ^\n"
     "test.pas:5:14: warning: the INLINE item 300 does not fit a byte: only its low byte 44 is emitted\n"
     "BEGIN INLINE(300/'$CD'); END;\n"
     "             ^\n"
     "test.pas:7:8: warning: the constant 70000 does not fit the 2 bytes of A: it is stored as 4464\n"
     "  A := 70000; B := -200; A := -32768; P(100000);\n"
     "       ^\n"
     "test.pas:7:20: warning: the constant -200 does not fit the 1 byte of B: it is stored as 56\n"
     "  A := 70000; B := -200; A := -32768; P(100000);\n"
     "                   ^\n"
     "test.pas:7:41: warning: the constant 100000 does not fit the 2 bytes of parameter 1 of P: it is stored as "
     "-31072\n"
     "  A := 70000; B := -200; A := -32768; P(100000);\n"
     "                                        ^\n"
     "test.pas:8:8: warning: variable A is not scaled in a REAL expression: it stands for its value / 65536\n"
     "  R := A; R := 2; R := 2.0; A := F(1);\n"
     "       ^\n"
     "test.pas:8:16: warning: constant 2 is not scaled in a REAL expression: it stands for its value / 65536\n"
     "  R := A; R := 2; R := 2.0; A := F(1);\n"
     "               ^\n",
     {"res.com"},
     {}},
};

class CompilerMode : public ::testing::TestWithParam<Row> {};

TEST_P(CompilerMode, PinsStatusDiagnosticsAndFiles) {
  const Row& row = GetParam();
  ScratchFolder folder("cli");
  if (*row.source) writeFile(folder.path / "test.pas", row.source);
  CliRun r = runPas2com(folder.path, row.arguments);
  EXPECT_EQ(row.exitStatus, r.exitStatus);
  EXPECT_EQ(row.errors, r.err);
  if (!row.arguments.empty() && row.arguments[0] == "-q") {
    EXPECT_EQ("", r.out);  // quiet: no trace
  }
  for (const std::string& f : row.present) EXPECT_TRUE(fs::exists(folder.path / f)) << f;
  for (const std::string& f : row.absent) EXPECT_FALSE(fs::exists(folder.path / f)) << f;
  for (const auto& entry : fs::directory_iterator(folder.path))  // no temporary file is left behind
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

INSTANTIATE_TEST_SUITE_P(Rows, CompilerMode, ::testing::ValuesIn(rows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CompilerModeFiles, StandardInputIsTheSourceNamedStdin) {
  ScratchFolder folder("cli");
  CliRun ok = runPas2com(folder.path, {"-q", "-o", "in.com", "-"}, goodProgram);
  EXPECT_EQ(0, ok.exitStatus);
  EXPECT_TRUE(sameBytes(std::string(goodProgramCom, 56), readFile(folder.path / "in.com").value_or("")));
  CliRun bad = runPas2com(folder.path, {"-q", "-"}, "BEGIN X END.\n");
  EXPECT_EQ(1, bad.exitStatus);
  EXPECT_EQ("<stdin>:1:7: error: undeclared identifier X [Ошибка :8 -> после:X]\nBEGIN X END.\n      ^\n", bad.err);
}

// A line longer than 160 characters is shown as 160 of them around the column, "..." where
// it is cut, the caret moved with it: what one diagnostic writes is bounded, and a long line
// full of warnings costs no more than as many short ones. Line 2 is 832 characters: "BEGIN
// INLINE(" (13), 200 "1/", "300/" at 413 (column 414), 200 "1/", "1); A := ; END." with its ";"
// at 826. The warning's 160 start at 413 - 80 = 333; the error's at 832 - 160 = 672, the end.
TEST(CompilerModeFiles, ALongLineIsShownAroundTheColumn) {
  ScratchFolder folder("cli");
  auto times = [](const std::string& piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  writeFile(folder.path / "test.pas",
            "VAR A: INTEGER;\nBEGIN INLINE(" + times("1/", 200) + "300/" + times("1/", 200) + "1); A := ; END.\n");
  CliRun r = runPas2com(folder.path, {"-q", "test.pas"});
  EXPECT_EQ(1, r.exitStatus);
  EXPECT_EQ(
      "test.pas:2:414: warning: the INLINE item 300 does not fit a byte: only its low byte 44 is emitted\n"
      "..." +
          times("1/", 40) + "300/" + times("1/", 38) + "...\n" + std::string(3 + 80, ' ') + "^\n" +
          "test.pas:2:827: error: expected an operand, found ';' [ожидался идентификатор1]\n" + "..." + "/" +
          times("1/", 72) + "1); A := ; END.\n" + std::string(3 + 154, ' ') + "^\n",
      r.err);
}

// With --utf8 the trace is UTF-8, the source's name in it too, as given (not read as CP866).
TEST(CompilerModeFiles, Utf8TraceNamesTheSourceAsGiven) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "привет.pas", goodProgram);
  CliRun r = runPas2com(folder.path, {"--utf8", "привет.pas"});
  EXPECT_EQ(0, r.exitStatus);
  EXPECT_TRUE(r.out.starts_with("Компилятор для языка Паскаль\nОткрываем файл :привет.pas\n")) << r.out.substr(0, 200);
}

// The help and the version are the run's whole output: lost, they make it fail.
TEST(CompilerModeFiles, HelpThatCannotBeWrittenFails) {
  ScratchFolder folder("cli");
  for (const char* option : {"--help", "--version"}) {
    ChildRun run;
    run.program = "/bin/sh";
    run.arguments = {"-c", std::string("exec \"$0\" ") + option + " > /dev/full", compilerPath().string()};
    run.folder = folder.path;
    ChildResult r = runChild(run);
    EXPECT_EQ(1, r.exitStatus) << option;
    EXPECT_EQ("pas2com: cannot write standard output: No space left on device\n", r.errors) << option;
  }
}

TEST(CompilerModeFiles, AFailedCompilationRemovesAnEarlierProgramAndTheDefaultRunKeepsWritingIt) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "res.com", "old");
  writeFile(folder.path / "scan.pas", "BEGIN # END.\n");
  writeFile(folder.path / "code.pas", "VAR A: INTEGER; BEGIN A := 1 END.\n");
  EXPECT_EQ(1, runPas2com(folder.path, {"-q", "scan.pas"}).exitStatus);  // stops in the scan
  EXPECT_FALSE(fs::exists(folder.path / "res.com"));
  writeFile(folder.path / "res.com", "old");
  EXPECT_EQ(1, runPas2com(folder.path, {"-q", "code.pas"}).exitStatus);  // stops in code generation
  EXPECT_FALSE(fs::exists(folder.path / "res.com"));
  // The default run: status 0, nothing on standard error, res.com as far as it was emitted.
  CliRun plain = runPas2com(folder.path, {"code.pas"});
  EXPECT_EQ(0, plain.exitStatus);
  EXPECT_EQ("", plain.err);
  EXPECT_TRUE(fs::exists(folder.path / "res.com"));
  EXPECT_TRUE(plain.out.starts_with("\x8A\xAE\xAC\xAF\xA8\xAB\xEF\xE2\xAE\xE0"));  // "Компилятор", CP866
}

TEST(CompilerModeFiles, DiagnosticsKeepTheTraceAndUtf8WritesItAsUtf8) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "test.pas", goodProgram);
  CliRun plain = runPas2com(folder.path, {"test.pas"});
  CliRun traced = runPas2com(folder.path, {"--diagnostics", "test.pas"});
  EXPECT_EQ(0, traced.exitStatus);
  EXPECT_TRUE(sameBytes(plain.out, traced.out));
  CliRun utf8 = runPas2com(folder.path, {"--utf8", "test.pas"});
  EXPECT_TRUE(utf8.out.starts_with("Компилятор для языка Паскаль\nОткрываем файл :test.pas\n")) << utf8.out;
  EXPECT_EQ(std::string::npos, utf8.out.find('\r'));
}

TEST(CompilerModeFiles, HelpAndVersion) {
  ScratchFolder folder("cli");
  CliRun help = runPas2com(folder.path, {"--help"});
  EXPECT_EQ(0, help.exitStatus);
  EXPECT_TRUE(help.out.starts_with("usage: pas2com [OPTION]... SOURCE\n"));
  EXPECT_NE(std::string::npos, help.out.find("Exit status:"));
  CliRun version = runPas2com(folder.path, {"--version"});
  EXPECT_EQ("pas2com 1.0.0\n", version.out);
}

// Two compilations at once into one res.com: whatever the interleaving, the file ends as
// one of the two programs, whole (never the head of one with the length of the other).
TEST(CompilerModeFiles, TwoCompilationsAtOnceLeaveOneOfTheTwoPrograms) {
  ScratchFolder folder("cli");
  writeFile(folder.path / "short.pas", goodProgram);
  std::string longSource = "VAR A: INTEGER;\nBEGIN\n";
  for (int i = 0; i < 300; ++i) longSource += "  A := A + 1;\n";
  writeFile(folder.path / "long.pas", longSource + "END.\n");
  ASSERT_EQ(0, runPas2com(folder.path, {"-q", "-o", "long.com", "long.pas"}).exitStatus);
  std::string shortProgram(goodProgramCom, 56);
  std::string longProgram = readFile(folder.path / "long.com").value_or("");
  ASSERT_GT(longProgram.size(), 4000u);
  auto start = [&](const char* source) {  // a default run, its trace discarded, in a thread of its own
    ChildRun run;
    run.arguments = {source};
    run.folder = folder.path;
    run.stdoutTarget = OutputTarget::discard;
    return std::async(std::launch::async, [run] { return runChild(run); });
  };
  for (int round = 0; round < 150; ++round) {
    auto a = start("short.pas"), b = start("long.pas");
    ASSERT_TRUE(a.get().exited && b.get().exited);
    std::string left = readFile(folder.path / "res.com").value_or("");
    ASSERT_TRUE(left == shortProgram || left == longProgram) << "round " << round << ": " << left.size() << " bytes";
  }
  for (const auto& entry : fs::directory_iterator(folder.path))
    EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp")) << entry.path();
}

}  // namespace
