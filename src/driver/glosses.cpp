// The gloss table: every message with which the compiler can stop, in the CP866 bytes it
// writes, beside a short English reading, and the meanings of the scan error codes.
#include "driver/glosses.h"

#include <cstddef>

#include "scanner/tokens.h"
#include "support/cp866.h"

namespace {
// Counted in CP866 bytes, one per character. A longer message is a build error in append, so raise
// this when a new entry needs more room.
constexpr std::size_t messageCapacity = 48;

// One table entry. The message bytes are stored inside it, so message() views the entry's own
// storage and is valid as long as the entry is; length alone marks the end, since a full entry has
// no terminator. gloss only refers to its text, which must therefore live as long as the table, as
// a string literal does.
struct Gloss {
  char bytes[messageCapacity]{};
  std::size_t length = 0;
  std::string_view gloss;
  bool atEnd = false;  // the message ends with the text instead of starting with it
  constexpr std::string_view message() const { return {bytes, length}; }
};

consteval void append(Gloss& g, std::string_view piece) {
  for (char c : piece) {
    // append is consteval, so reaching this throw breaks the constant evaluation and the build
    // fails instead of the message being cut. A message of exactly 48 bytes still fits.
    if (g.length == messageCapacity) throw "message longer than the table's capacity";
    g.bytes[g.length++] = c;
  }
}

// Recurses before appending its own digit, so the highest comes first: for 10 the inner call
// appends "1", then 10 % 10 appends "0". A negative n would turn into a huge substr position and
// not compile.
consteval void appendNumber(Gloss& g, int n) {
  if (n >= 10) appendNumber(g, n / 10);
  append(g, std::string_view("0123456789").substr(static_cast<std::size_t>(n % 10), 1));
}

// Makes an entry from fixed text written out whole. The conversion to CP866 happens during
// compilation, so glossFor compares raw bytes and converts nothing. Set atEnd when the variable
// part comes before the fixed text.
template <std::size_t N>
consteval Gloss gloss(const char8_t (&message)[N], std::string_view text, bool atEnd = false) {
  Gloss g;
  append(g, cp866(message));
  g.gloss = text;
  g.atEnd = atEnd;
  return g;
}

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
// The highest valid code, not the size of scanMeanings, which has 11 slots because the blank slot
// 0 lets a code index it directly. A new code needs a meaning, a higher count here and a
// scanReport line in the table.
constexpr int scanCodeCount = 10;

// "Ошибка :" code " -> после:": the scan report, glossed with what its code means.
consteval Gloss scanReport(int code) {
  // Code 8 gives "Ошибка :8 -> после:". The text after the number belongs to the entry so that the
  // one for code 1 is no prefix of a report with code 10 or 11; a code without an entry falls back
  // to the plain "Ошибка :".
  Gloss g;
  append(g, cp866(u8"Ошибка :"));
  appendNumber(g, code);
  append(g, cp866(u8" -> после:"));
  g.gloss = scanMeanings[code];
  return g;
}

// The token cursor's "ожидался :" kind ":" index " - " token, for one expected token.
consteval Gloss expectedDelimiter(Delimiter index, std::string_view text) {
  Gloss g;
  append(g, cp866(u8"ожидался :4. Разделители:"));
  appendNumber(g, index);
  append(g, " - ");
  // delimiterTable holds single characters, so the view is given its length of 1; built from the
  // pointer alone it would run on past this delimiter.
  append(g, std::string_view(&delimiterTable[index], 1));
  g.gloss = text;
  return g;
}

// Number and spelling come from the same index, so the entry follows a renumbering of
// keywordTable. The kind's name before them is spelled out by hand and has to stay equal to what
// the token cursor writes.
consteval Gloss expectedKeyword(Keyword index, std::string_view text) {
  Gloss g;
  append(g, cp866(u8"ожидался :2. Ключевые слова:"));
  appendNumber(g, index);
  append(g, " - ");
  append(g, keywordTable[index]);
  g.gloss = text;
  return g;
}

// Entries may overlap, and a longer match beats a shorter one wherever it stands, so a new message
// can go in the group it belongs to. "Type expected2" takes over from "Type expected" just those
// messages that carry its longer text.
constexpr Gloss table[] = {
    // The source file.
    gloss(u8"Файл ", "cannot open the source file"),
    gloss(u8"Программа остановлена", "the compilation stopped"),
    gloss(u8"Чтение после конца файла...", "read past the end of the source"),
    // The scan.
    scanReport(1),
    scanReport(2),
    scanReport(3),
    scanReport(4),
    scanReport(5),
    scanReport(6),
    scanReport(7),
    scanReport(8),
    scanReport(9),
    scanReport(10),
    gloss(u8"Ошибка :", "scan error"),
    // The token cursor.
    gloss(u8"ожидался :", "expected another token"),
    gloss(u8"ожидался :4. Разделители:", "expected a delimiter"),
    gloss(u8"ожидался :2. Ключевые слова:", "expected a keyword"),
    expectedDelimiter(delimOpen, "expected '('"),
    expectedDelimiter(delimClose, "expected ')'"),
    expectedDelimiter(delimPeriod, "expected '.'"),
    expectedDelimiter(delimComma, "expected ','"),
    expectedDelimiter(delimSemicolon, "expected ';'"),
    expectedDelimiter(delimColon, "expected ':'"),
    expectedDelimiter(delimSlash, "expected '/'"),
    expectedDelimiter(delimEquals, "expected '='"),
    expectedDelimiter(delimPlus, "expected '+'"),
    expectedDelimiter(delimMinus, "expected '-'"),
    expectedDelimiter(delimBracketOpen, "expected '['"),
    expectedDelimiter(delimBracketClose, "expected ']'"),
    expectedDelimiter(delimStar, "expected '*'"),
    expectedDelimiter(delimLess, "expected '<'"),
    expectedDelimiter(delimGreater, "expected '>'"),
    expectedKeyword(keywordThen, "expected THEN"),
    expectedKeyword(keywordOf, "expected OF"),
    expectedKeyword(keywordDo, "expected DO"),
    // Declarations and blocks.
    gloss(u8": expected", "expected ':' after the variable's name"),
    gloss(u8"Type expected", "expected a type after ':'"),
    gloss(u8"Type expected1", "not a type: INTEGER, WORD, BYTE, REAL, BOOLEAN, CHAR, STRING or ARRAY"),
    gloss(u8"Type expected2", "expected an element type after OF"),
    gloss(u8"Type expected21", "not an element type: INTEGER, WORD, BYTE, REAL, BOOLEAN, CHAR or STRING"),
    gloss(u8"; expected1", "expected ';' after the declaration"),
    gloss(u8"Begin Expected1", "expected BEGIN after the declarations"),
    gloss(u8"Begin Expected2", "expected VAR, PROCEDURE, FUNCTION or BEGIN"),
    gloss(u8"Begin Expected!!!", "expected VAR, PROCEDURE, FUNCTION or BEGIN"),
    gloss(u8"End; expected", "a routine's END is followed by ';', not '.'"),
    gloss(u8"слишком много переменных", "the variables take more than 65535 bytes"),
    gloss(u8"ожидалось целочисленный индекс1 массива", "expected an Integer constant as the lower bound"),
    gloss(u8"ожидалось целочисленный индекс2 массива", "expected an Integer constant as the lower bound"),
    gloss(u8"ожидалось целочисленный индекс3 массива", "expected an Integer constant as the upper bound"),
    gloss(u8"ожидалось целочисленный индекс4 массива", "expected an Integer constant as the upper bound"),
    gloss(u8"неверные границы массива", "the upper bound is below the lower bound"),
    gloss(u8"ожидалась ]", "expected ']'"),
    gloss(u8"неполноценная таблица блоков", "a routine heading beyond token 65535"),
    gloss(u8"ожидался параметр процедуры", "expected a parameter name"),
    gloss(u8"неверный тип параметра процедуры", "not a parameter type: INTEGER, WORD, BYTE, BOOLEAN, CHAR or REAL"),
    gloss(u8"ожидалось имя подпрограммы", "expected the routine's name"),
    gloss(u8"internal error1", "internal error: a declared name has no entry"),
    // Statements.
    gloss(u8"ожидается идентификатор", "no statement starts with this keyword"),
    gloss(u8"Error!", "no statement starts with this token"),
    gloss(u8"internal error3", "internal error: a name has no entry"),
    gloss(u8"ожидалась переменная", "expected a variable"),
    gloss(u8"неверный тип", "not a value of 1, 2 or 4 bytes: a string or a whole array"),
    gloss(u8"else должно быть поблизости", "expected ';' or ELSE after the THEN branch"),
    gloss(u8"; - отсутствует", "expected ';' after the ELSE branch"),
    gloss(u8"ожидалась константа", "expected a constant in INLINE"),
    gloss(u8"ожидалась целочисленная константа", "an INLINE item is an integer constant"),
    gloss(u8"; -где?", "expected ';' after the procedure call"),
    gloss(u8") - ожидалась", "expected ')': more arguments than parameters"),
    gloss(u8"ожидались параметры", "fewer arguments than parameters"),
    // Expressions.
    gloss(u8"1ожидалась ;", "expected ';' or an operator"),
    gloss(u8"2ожидалась ;", "expected ';'"),
    gloss(u8"ожидалась ;", "expected ';'"),  // the same without its number
    gloss(u8"_1ожидалась ;", "expected ';'"),
    gloss(u8"_2Lожидалась ;", "expected ';'"),
    gloss(u8"_2Aожидалась ;", "expected ';'"),
    gloss(u8"ожидалась )", "expected ')'"),
    gloss(u8"ожидался идентификатор1", "expected an operand"),
    gloss(u8"ожидался идентификатор2", "expected an operand, not a keyword"),
    gloss(u8"неизвестная ошибка1", "internal error of the operator stack"),
    gloss(u8"неизвестная ошибка2", "internal error of the operator stack"),
    gloss(u8"неизвестная ошибка3", "internal error of the operator stack"),
    gloss(u8"неверное применение индекса", "an index on a name that is no array, or too many indices"),
    gloss(u8"Эта операция только для целых чисел", "DIV and MOD take no REAL operands"),
    gloss(u8"internal error31", "internal error: a name has no entry"),
    gloss(u8"internal error41", "internal error: a constant has no entry"),
    // The program as a whole.
    gloss(u8"  -- обшибка", "the constant does not fit: a REAL lies within -32768..32767.99998", true),
    gloss(u8"ожидалась end. ", "expected END and a period at the end of the program"),
    gloss(u8"программа слишком велика", "the program is larger than 65280 bytes"),
    gloss(u8"нет тела подпрограммы ", "the routine has a heading but no body"),
};
}  // namespace

// Tries the whole table and keeps the longest match. "Type expected21" matches entries of 13, 14
// and 15 bytes, and the last one gives the gloss. An empty message matches nothing, because no
// entry has an empty text.
std::string_view glossFor(std::string_view message) {
  const Gloss* best = nullptr;
  for (const Gloss& g : table) {
    std::string_view text = g.message();
    bool matches = g.atEnd ? message.ends_with(text) : message.starts_with(text);
    if (matches && (!best || text.size() > best->length)) best = &g;
  }
  // The view refers to the table's text and not to `message`, so it stays valid after the caller
  // drops the message.
  return best ? best->gloss : std::string_view();
}

// Codes outside 1..10, negative ones included, give an empty view without indexing the array.
std::string_view scanCodeMeaning(int code) {
  return code >= 1 && code <= scanCodeCount ? scanMeanings[code] : std::string_view();
}
