// Every way a compilation can stop, in one table: the line the compiler writes (CP866, as
// the trace has always had it), what it means in English, where in the source it points,
// and which habit from other Pascals may be behind it. A stop is raised by its identity
// (fatal(Stop::...)), so the diagnostics of compiler mode never read a message back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

enum class Stop : std::uint8_t {
  none,
  // The source.
  sourceMissing,  // "Программа остановлена", after the line that names the file
  readPastEnd,
  // The scan: reported with its code (scanMeaning).
  scan,
  // The token cursor: the token it expected did not come (the detail names it).
  expectedToken,
  // Declarations and blocks.
  colonExpected,
  typeExpected,
  notAType,
  elementTypeExpected,
  notAnElementType,
  semicolonAfterDeclaration,
  beginAfterDeclarations,
  declarationOrBegin,
  declarationOrBeginAfterHeading,
  routineEndWithPeriod,
  tooManyVariables,
  lowBoundNotConstant,
  lowBoundNotInteger,
  highBoundNotConstant,
  highBoundNotInteger,
  boundsReversed,
  bracketCloseExpected,
  blockTableIncomplete,
  parameterNameExpected,
  notAParameterType,
  routineNameExpected,
  declaredNameWithoutEntry,
  // Statements.
  keywordStartsNoStatement,
  tokenStartsNoStatement,
  nameWithoutEntry,
  variableExpected,
  notAValue,
  elseExpected,
  semicolonAfterElse,
  inlineConstantExpected,
  inlineIntegerExpected,
  semicolonAfterCall,
  tooManyArguments,
  tooFewArguments,
  // Expressions.
  operatorExpected,
  terminatorExpected,
  terminatorExpectedInOperator,
  terminatorExpectedInLogical,
  terminatorExpectedInArithmetic,
  closeExpected,
  operandExpected,
  operandNotKeyword,
  operatorStack1,
  operatorStack2,
  operatorStack3,
  misplacedIndex,
  integerOperationOnly,
  operandWithoutEntry,
  constantWithoutEntry,
  // The program as a whole.
  constantDoesNotFit,  // its line is the constant's text followed by the table's
  endPeriodExpected,
  programTooLarge,
  routineWithoutBody,  // followed by the routine's name
};

// Where a stop points in the source.
enum class StopPlace : std::uint8_t {
  atToken,        // the token at which it was raised
  afterPrevious,  // just after the token before it: something is missing there
  atConstant,     // the constant named by the detail (its first token)
  atSourceStart,  // the file as a whole
};

// Where to look for a habit of other Pascals behind a stop: the diagnostics look at the
// tokens around it to decide whether the habit is the cause and give a note.
enum class StopHabit : std::uint8_t {
  none,
  statementStart,   // FOR, REPEAT, CASE, GOTO, WITH; ";;" and "DO ;"; ELSE after ';'
  statementEnd,     // THEN or DO missing after a condition; ';' missing before END or ELSE
  declarationName,  // several names in one declaration; a reserved word where a name should be
  heading,          // a result type, PROGRAM, CONST, USES, a reserved word used as a name
  scan,             // WRITELN, TRUE, a routine declared further down, "x" strings, //, [1..10]
};

struct StopKind {
  Stop stop = Stop::none;
  char bytes[48] = {};  // the compiler's own line (CP866), or its start when a tail follows
  std::size_t length = 0;
  std::string_view english;  // what it means
  StopPlace place = StopPlace::atToken;
  StopHabit habit = StopHabit::none;
  constexpr std::string_view text() const { return {bytes, length}; }
};

const StopKind& stopKind(Stop stop);

// What scan error code `code` means ("undeclared identifier"); empty for an unknown code.
std::string_view scanMeaning(int code);
