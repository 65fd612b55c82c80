// The table of stops.
#include "support/stops.h"

#include "support/cp866.h"

namespace {
using enum Stop;
using enum StopPlace;
using StopHabit::statementStart, StopHabit::statementEnd, StopHabit::declarationName, StopHabit::heading;

// Builds, during compilation, a table with one row per stop, and answers lookups into it and into
// a second list of scan error meanings. Each row goes through a consteval builder that turns its
// UTF-8 text into CP866 bytes, so no conversion is left for run time and a bad row fails the
// build. The row's position is its key: two static assertions tie the order and length of the
// table to the enumeration, and the lookup by stop relies on them instead of checking its index.
template <std::size_t N>
consteval StopKind kind(Stop stop, const char8_t (&text)[N], std::string_view english, StopPlace place = atToken,
                        StopHabit habit = StopHabit::none) {
  StopKind k;
  k.stop = stop;
  // N counts the literal's closing zero, so N - 1 keeps it out of the stored bytes; an empty
  // literal has N = 1 and the loop below does not run.
  std::u8string_view utf8(text, N - 1);
  // The loop header has no increment because encodeOne takes i by reference and moves it past the
  // letter it read, which is two UTF-8 bytes for a Cyrillic one.
  for (std::size_t i = 0; i < utf8.size();) {
    int b = cp866_detail::encodeOne(utf8, i);
    // In a consteval function a throw that is reached is no constant expression, so a letter
    // without a CP866 byte breaks the build at the row that holds it.
    if (b < 0) throw "a letter outside CP866";
    // Tested before the write, so a text may fill all 48 bytes but not run past them. The room is
    // counted in CP866 bytes: "ожидалось целочисленный индекс1 массива" takes 74 bytes in UTF-8
    // but only 39 here.
    if (k.length == sizeof k.bytes) throw "a stop's text longer than the table's room";
    // No closing zero is added, so the bytes must be read together with length, as text() does.
    // "ожидалась )" ends with length 11.
    k.bytes[k.length++] = static_cast<char>(b);
  }
  // Only a view is kept, not a copy; the rows pass string literals, which live as long as the
  // program.
  k.english = english;
  k.place = place;
  // Rows write StopHabit::none and StopHabit::scan in full, since Stop has enumerators of the same
  // names and the short forms mean those.
  k.habit = habit;
  return k;
}

// In the order of the enumeration: stopKind indexes the table with it.
constexpr StopKind table[] = {
    kind(none, u8"", ""),
    kind(sourceMissing, u8"Программа остановлена", "cannot open the source file", atSourceStart),
    kind(readPastEnd, u8"Чтение после конца файла...", "the source ends in the middle of a token"),
    kind(scan, u8"Ошибка :", "scan error", atToken, StopHabit::scan),
    kind(expectedToken, u8"ожидался :", "expected another token", afterPrevious, statementEnd),
    kind(colonExpected, u8": expected", "expected ':' after the variable's name", atToken, declarationName),
    kind(typeExpected, u8"Type expected", "expected a type after ':'"),
    kind(notAType, u8"Type expected1", "not a type: INTEGER, WORD, BYTE, REAL, BOOLEAN, CHAR, STRING or ARRAY"),
    kind(elementTypeExpected, u8"Type expected2", "expected an element type after OF"),
    kind(notAnElementType, u8"Type expected21",
         "not an element type: INTEGER, WORD, BYTE, REAL, BOOLEAN, CHAR or STRING"),
    kind(semicolonAfterDeclaration, u8"; expected1", "expected ';' after the declaration", afterPrevious),
    kind(beginAfterDeclarations, u8"Begin Expected1", "expected BEGIN after the declarations"),
    kind(declarationOrBegin, u8"Begin Expected2", "expected VAR, PROCEDURE, FUNCTION or BEGIN", atToken, heading),
    kind(declarationOrBeginAfterHeading, u8"Begin Expected!!!", "expected VAR, PROCEDURE, FUNCTION or BEGIN", atToken,
         heading),
    kind(routineEndWithPeriod, u8"End; expected", "a routine's END is followed by ';', not '.'"),
    kind(tooManyVariables, u8"слишком много переменных", "the variables take more than 65535 bytes"),
    kind(lowBoundNotConstant, u8"ожидалось целочисленный индекс1 массива",
         "expected an Integer constant as the lower bound"),
    kind(lowBoundNotInteger, u8"ожидалось целочисленный индекс2 массива",
         "expected an Integer constant as the lower bound"),
    kind(highBoundNotConstant, u8"ожидалось целочисленный индекс3 массива",
         "expected an Integer constant as the upper bound"),
    kind(highBoundNotInteger, u8"ожидалось целочисленный индекс4 массива",
         "expected an Integer constant as the upper bound"),
    kind(boundsReversed, u8"неверные границы массива", "the upper bound is below the lower bound"),
    kind(bracketCloseExpected, u8"ожидалась ]", "expected ']'", afterPrevious),
    kind(blockTableIncomplete, u8"неполноценная таблица блоков", "a routine heading beyond token 65535"),
    kind(parameterNameExpected, u8"ожидался параметр процедуры", "expected a parameter name", atToken, heading),
    kind(notAParameterType, u8"неверный тип параметра процедуры",
         "not a parameter type: INTEGER, WORD, BYTE, BOOLEAN, CHAR or REAL"),
    kind(routineNameExpected, u8"ожидалось имя подпрограммы", "expected the routine's name", atToken, heading),
    kind(declaredNameWithoutEntry, u8"internal error1", "internal error: a declared name has no entry"),
    kind(keywordStartsNoStatement, u8"ожидается идентификатор", "no statement starts with this keyword", atToken,
         statementStart),
    kind(tokenStartsNoStatement, u8"Error!", "no statement starts with this token", atToken, statementStart),
    kind(nameWithoutEntry, u8"internal error3", "internal error: a name has no entry"),
    kind(variableExpected, u8"ожидалась переменная", "expected a variable"),
    kind(notAValue, u8"неверный тип", "not a value of 1, 2 or 4 bytes: a string or a whole array"),
    kind(elseExpected, u8"else должно быть поблизости", "expected ';' or ELSE after the THEN branch"),
    kind(semicolonAfterElse, u8"; - отсутствует", "expected ';' after the ELSE branch", afterPrevious),
    kind(inlineConstantExpected, u8"ожидалась константа", "expected a constant in INLINE"),
    kind(inlineIntegerExpected, u8"ожидалась целочисленная константа", "an INLINE item is an integer constant"),
    kind(semicolonAfterCall, u8"; -где?", "expected ';' after the procedure call", afterPrevious),
    kind(tooManyArguments, u8") - ожидалась", "expected ')': more arguments than parameters"),
    kind(tooFewArguments, u8"ожидались параметры", "fewer arguments than parameters"),
    kind(operatorExpected, u8"1ожидалась ;", "expected ';' or an operator", afterPrevious, statementEnd),
    kind(terminatorExpected, u8"2ожидалась ;", "expected ';'", afterPrevious, statementEnd),
    kind(terminatorExpectedInOperator, u8"_1ожидалась ;", "expected ';'"),
    kind(terminatorExpectedInLogical, u8"_2Lожидалась ;", "expected ';'"),
    kind(terminatorExpectedInArithmetic, u8"_2Aожидалась ;", "expected ';'"),
    kind(closeExpected, u8"ожидалась )", "expected ')'", afterPrevious),
    kind(operandExpected, u8"ожидался идентификатор1", "expected an operand"),
    kind(operandNotKeyword, u8"ожидался идентификатор2", "expected an operand, not a keyword", atToken,
         declarationName),
    kind(operatorStack1, u8"неизвестная ошибка1", "internal error of the operator stack"),
    kind(operatorStack2, u8"неизвестная ошибка2", "internal error of the operator stack"),
    kind(operatorStack3, u8"неизвестная ошибка3", "internal error of the operator stack"),
    kind(misplacedIndex, u8"неверное применение индекса", "an index on a name that is no array, or too many indices"),
    kind(integerOperationOnly, u8"Эта операция только для целых чисел", "DIV and MOD take no REAL operands"),
    kind(operandWithoutEntry, u8"internal error31", "internal error: a name has no entry"),
    kind(constantWithoutEntry, u8"internal error41", "internal error: a constant has no entry"),
    kind(constantDoesNotFit, u8"  -- обшибка",
         "the constant does not fit: a REAL constant is at most 32767.99998, so -32768.0 cannot be written",
         atConstant),
    kind(endPeriodExpected, u8"ожидалась end. ", "expected END and a period at the end of the program"),
    kind(programTooLarge, u8"программа слишком велика", "the program is larger than 65280 bytes"),
    kind(routineWithoutBody, u8"нет тела подпрограммы ", "the routine has a heading but no body"),
};

// Checks that row i describes the stop whose value is i. If the row for scan (value 3) were left
// out, expectedToken (value 4) would move to index 3 and the result would be false; a swapped or
// repeated row is found the same way.
consteval bool inOrder() {
  for (std::size_t i = 0; i < std::size(table); ++i)
    if (static_cast<std::size_t>(table[i].stop) != i) return false;
  return true;
}
// Without this, a misplaced row would still compile and stopKind would return another stop's text,
// place and habit.
static_assert(inOrder(), "the table of stops is in the order of the enumeration");
// inOrder looks only at the rows that exist, so rows missing from the end would pass it; the
// length check catches those. It names the last enumerator, so a stop added after
// routineWithoutBody has to take its place here.
static_assert(std::size(table) == static_cast<std::size_t>(routineWithoutBody) + 1, "every stop has its row");

// Index = scan error code.
constexpr std::string_view scanMeanings[] = {
    "",
    "the source ends before the final END and its period",
    "a period that does not follow END",
    "a character that starts no token",
    "a quoted literal of more than 200 characters",
    "a quoted literal not closed on its line",
    "not a number, or a number of more than 20 characters",
    "a name declared twice",
    "undeclared identifier",
    "misplaced BEGIN or RECORD",
    "END without its BEGIN, or a misplaced CASE",
};
}  // namespace

// The index is not checked: the argument must be one of the enumerators, since a value cast from a
// larger number would read past the table. The reference points into static data and stays valid
// for the whole run.
const StopKind& stopKind(Stop stop) { return table[static_cast<std::size_t>(stop)]; }

std::string_view scanMeaning(int code) {
  // The code is signed and may be anything, so both ends are tested before indexing. The size is
  // cast to int to keep the comparison signed. With 11 entries, codes 1 to 10 have a meaning: 8
  // gives "undeclared identifier", while 0, -1 and 11 give a default view whose data() is null.
  return code >= 1 && code < static_cast<int>(std::size(scanMeanings)) ? scanMeanings[code] : std::string_view();
}
