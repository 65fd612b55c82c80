// Diagnostics of compiler mode.
#include "driver/diagnostics.h"

#include <algorithm>
#include <array>

#include "scanner/tokens.h"
#include "support/cp866.h"

namespace {
// ASCII ranges are written out so that the answer does not depend on the locale and CP866 letters,
// all above 0x7F, do not count as part of a word.
bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
// Characters that may occur in a number after its first digit. Signs are let through here, and
// tokenEnd decides whether one belongs to the number.
bool isNumberChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
}

// Gives null outside the list, and the predicates below answer false for null, so the hints can
// ask about neighbouring tokens without checking bounds themselves.
const Token* tokenAt(const TokenStore& tokens, std::size_t index) {
  return index < tokens.list.size() ? &tokens.list[index] : nullptr;
}
bool isDelimiter(const Token* t, std::int16_t d) { return t && t->kind == TokenKind::delimiter && t->value == d; }
bool isKeyword(const Token* t, std::int16_t k) { return t && t->kind == TokenKind::keyword && t->value == k; }

// A reserved word the compiler has no use for has no name in the enumeration.
bool isReserved(const Token* t, std::string_view word) {
  // The keyword's value is its index in keywordTable, so a word can be recognised by its spelling.
  return t && t->kind == TokenKind::keyword && keywordTable[t->value] == word;
}

std::string upper(std::string_view text) {
  std::string word(text);
  // Only a to z are changed; other bytes, CP866 letters among them, stay as they are.
  for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return word;
}

// The token's text as written, in UTF-8.
std::string tokenText(const TokenStore& tokens, std::string_view source, std::size_t index) {
  std::uint64_t start = tokenOffset(tokens, index);
  // A start past the end would make substr throw; such a token has no text.
  if (start >= source.size()) return {};
  std::uint64_t end = tokenEnd(source, start);
  return cp866AsUtf8(source.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

std::string quoted(char c) {
  std::string text = "'";
  text += c;
  text += '\'';
  return text;
}

// A token as a message names it: a word as it is, a delimiter in quotes.
std::string described(const TokenStore& tokens, std::string_view source, std::size_t index) {
  const Token* t = tokenAt(tokens, index);
  // A stop may lie after the last token, where there is nothing to quote.
  if (!t) return "the end of the source";
  if (t->kind == TokenKind::keyword) return std::string(keywordTable[t->value]);
  if (t->kind == TokenKind::delimiter) return quoted(delimiterTable[t->value]);
  return tokenText(tokens, source, index);
}

// The token expected, as a message names it.
std::string expectedName(const StopDetail& d) {
  // The detail holds plain integers, so the value is checked against the table before it is used
  // as an index; 0 or a value past the last entry falls through to "another token".
  if (d.kind == static_cast<std::int32_t>(TokenKind::keyword) && d.value > 0 && d.value <= keywordCount)
    return std::string(keywordTable[d.value]);
  if (d.kind == static_cast<std::int32_t>(TokenKind::delimiter) && d.value > 0 && d.value <= delimiterCount)
    return quoted(delimiterTable[d.value]);
  return "another token";
}

// The word a condition ends with when the stop at `index` lies in one: THEN after IF's,
// DO after WHILE's; empty outside a condition. Looks back to the start of the statement.
std::string_view conditionEnd(const TokenStore& tokens, std::size_t index) {
  // Starts with the token before `index`, or with the last one if the index lies past the end. For
  // "IF A B" stopped at B it passes A, meets IF and answers THEN.
  for (std::size_t i = std::min(index, tokens.list.size()); i-- > 0;) {
    const Token* t = tokenAt(tokens, i);
    if (isKeyword(t, keywordIf)) return "THEN";
    if (isKeyword(t, keywordWhile)) return "DO";
    // These tokens end the search because a condition does not reach back across them: in "WHILE A
    // DO B C" a stop at C meets DO before WHILE, so no DO is asked for again.
    if (isDelimiter(t, delimSemicolon) || isKeyword(t, keywordBegin) || isKeyword(t, keywordThen) ||
        isKeyword(t, keywordDo) || isKeyword(t, keywordElse) || isDelimiter(t, delimColon))
      return {};
  }
  return {};
}

// Words the language reserves that other Pascals declare with, or that it has no use for.
std::string reservedWordNote(const Token* t) {
  if (!t || t->kind != TokenKind::keyword) return {};
  std::string word(keywordTable[t->value]);
  return word + " is a reserved word and cannot be a name";
}
}  // namespace

LineStarts lineStarts(std::string_view source) {
  // The first line starts at 0 even in an empty source, so the list is not empty and lineAndColumn
  // has an entry to step back to. "A", line feed, "B" gives 0 and 2.
  LineStarts lines{{0}};
  for (std::size_t i = 0; i < source.size(); ++i)
    if (source[i] == '\n') lines.offsets.push_back(i + 1);
  return lines;
}

SourcePlace lineAndColumn(const LineStarts& lines, std::uint64_t offset) {
  auto next = std::upper_bound(lines.offsets.begin(), lines.offsets.end(), offset);
  SourcePlace place;
  place.line = static_cast<int>(next - lines.offsets.begin());
  place.column = static_cast<int>(offset - *(next - 1)) + 1;
  return place;
}

// As lineAndColumn, with the text of the line added for display. An offset past the end is brought
// back to the end of the source, so a stop there still has a line to show.
SourcePlace placeAt(std::string_view source, const LineStarts& lines, std::uint64_t offset) {
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, source.size()));
  SourcePlace place = lineAndColumn(lines, at);
  // Undoes the column calculation to get the offset of the line's first character.
  std::size_t lineStart = at - static_cast<std::size_t>(place.column - 1);
  // the line ends where the next one starts, after its line feed
  auto line = static_cast<std::size_t>(place.line);
  // `line` counts from 1 and the list from 0, so this entry is the start of the following line;
  // one less is its line feed. The last line has no following entry and runs to the end of the
  // source.
  std::size_t lineEnd = line < lines.offsets.size() ? static_cast<std::size_t>(lines.offsets[line] - 1) : source.size();
  // Leaves out the CR of a CR LF line end, which would otherwise be shown as part of the line. The
  // first test keeps an empty line from looking at the line before it.
  if (lineEnd > lineStart && source[lineEnd - 1] == '\r') --lineEnd;
  place.text = source.substr(lineStart, lineEnd - lineStart);
  return place;
}

// Finds the end of a token from the source text alone, by its first character. The result is the
// offset after the token; a start at or past the end of the source is returned unchanged.
std::uint64_t tokenEnd(std::string_view source, std::uint64_t start) {
  if (start >= source.size()) return start;
  std::size_t i = static_cast<std::size_t>(start);
  auto c = static_cast<unsigned char>(source[i]);
  if (c == '\'') {  // up to the closing quote
    std::size_t close = source.find('\'', i + 1);
    // A string that is never closed runs to the end of the source.
    return close == std::string_view::npos ? source.size() : close + 1;
  }
  if (c >= '0' && c <= '9') {  // digits, ".", and a signed exponent
    ++i;
    while (i < source.size() && isNumberChar(static_cast<unsigned char>(source[i]))) {
      char d = source[i];
      // A sign continues the number only straight after the exponent's letter: "1E-5" is one
      // token, while "1-5" ends after the 1.
      if ((d == '+' || d == '-') && source[i - 1] != 'E' && source[i - 1] != 'e') break;
      ++i;
    }
    return i;
  }
  if (isWordChar(c)) {
    while (i < source.size() && isWordChar(static_cast<unsigned char>(source[i]))) ++i;
    return i;
  }
  // Anything else is one character long, which is why "<=" makes two tokens.
  return start + 1;
}

// Chooses the offset a stop is reported at. Something missing is better shown right after the
// token before it than at the next token, which may be lines away. With tokens "A B" at offsets 0
// and 2, a stop at B gives 1 for a kind placed after the previous token and 2 for the others.
std::uint64_t stopOffset(const TokenStore& tokens, std::string_view source, Stop stop, std::size_t tokenIndex) {
  if (tokens.list.empty()) return 0;
  // The source ran out: point just behind its last token.
  if (tokenIndex >= tokens.list.size()) return tokenEnd(source, tokenOffset(tokens, tokens.list.size() - 1));
  if (tokenIndex > 0 && stopKind(stop).place == StopPlace::afterPrevious)
    return tokenEnd(source, tokenOffset(tokens, tokenIndex - 1));
  return tokenOffset(tokens, tokenIndex);
}

// Words the stop for the reader. Most kinds have a fixed text; this adds what was found, what was
// expected or the routine concerned where that helps. The group of kinds listed together gets its
// fixed text followed by the token found.
std::string stopEnglish(const TokenStore& tokens, std::string_view source, const StopMessage& stop,
                        std::size_t tokenIndex) {
  const StopKind& kind = stopKind(stop.stop);
  std::string found = ", found " + described(tokens, source, tokenIndex);
  switch (stop.stop) {
    case Stop::expectedToken:
      return std::string("expected ").append(expectedName(stop.detail)).append(found);
    case Stop::operatorExpected:
    case Stop::terminatorExpected:
      // Inside a condition the missing thing is best named by the word that closes it, so these
      // two kinds say "expected THEN" or "expected DO" there and use their fixed text elsewhere.
      if (std::string_view word = conditionEnd(tokens, tokenIndex); !word.empty())
        return "expected " + std::string(word) + found;
      return std::string(kind.english) + found;
    case Stop::closeExpected:
    case Stop::bracketCloseExpected:
    case Stop::semicolonAfterCall:
    case Stop::semicolonAfterElse:
    case Stop::semicolonAfterDeclaration:
    case Stop::colonExpected:
    case Stop::typeExpected:
    case Stop::elementTypeExpected:
    case Stop::declarationOrBegin:
    case Stop::declarationOrBeginAfterHeading:
    case Stop::beginAfterDeclarations:
    case Stop::parameterNameExpected:
    case Stop::routineNameExpected:
    case Stop::operandExpected:
    case Stop::variableExpected:
    case Stop::elseExpected:
    case Stop::endPeriodExpected:
      return std::string(kind.english) + found;
    case Stop::operandNotKeyword:
      return "expected an operand, found the keyword " + described(tokens, source, tokenIndex);
    case Stop::keywordStartsNoStatement:
    case Stop::tokenStartsNoStatement:
      return "no statement starts with " + described(tokens, source, tokenIndex);
    case Stop::routineWithoutBody: {
      std::string_view text(stop.text, stop.length);
      // The stop's own text is the kind's fixed text followed by the routine's name; cutting off
      // the fixed part leaves the name. The limit keeps substr from throwing if the text is
      // shorter than that.
      std::string name(text.substr(std::min(text.size(), kind.text().size())));
      return "the routine " + name + " has a heading but no body";
    }
    default:
      return std::string(kind.english);
  }
}

std::string scanEnglish(int code, std::string_view text) {
  std::string meaning(scanMeaning(code));
  if (meaning.empty()) return "scan error";
  // For these two codes the meaning is completed by the offending text, converted from CP866; the
  // other codes stand on their own.
  if ((code == 7 || code == 8) && !text.empty()) meaning.append(" ").append(cp866AsUtf8(text));
  return meaning;
}

// Guesses from the tokens around the stop which habit of another Pascal led to it, and says how to
// write it here. The stop's kind selects the group of habits to try. An empty result means no
// hint, so a test that does not match costs nothing.
std::string hintFor(const TokenStore& tokens, std::string_view source, Stop stop, std::size_t tokenIndex) {
  const Token* t = tokenAt(tokens, tokenIndex);
  const Token* before = tokenIndex > 0 ? tokenAt(tokens, tokenIndex - 1) : nullptr;
  const Token* twoBefore = tokenIndex > 1 ? tokenAt(tokens, tokenIndex - 2) : nullptr;
  // "<=", ">=" and "<>" are two tokens each: the second one is where an operand should be.
  bool adjacent = before && t && tokenOffset(tokens, tokenIndex - 1) + 1 == tokenOffset(tokens, tokenIndex);
  // Tried before the switch, so that these operators are explained whatever kind of stop they
  // cause. Adjacency is needed because "< =" with a blank between gives the same two tokens.
  if (adjacent && isDelimiter(before, delimLess) && isDelimiter(t, delimEquals))
    return "there is no '<='; write NOT (A > B)";
  if (adjacent && isDelimiter(before, delimGreater) && isDelimiter(t, delimEquals))
    return "there is no '>='; write NOT (A < B)";
  if (adjacent && isDelimiter(before, delimLess) && isDelimiter(t, delimGreater))
    return "there is no '<>'; write NOT (A = B)";
  switch (stopKind(stop).habit) {
    case StopHabit::statementStart:
      // Each case of the inner switch returns, so the tests for semicolons below see only tokens
      // that are not keywords.
      if (t && t->kind == TokenKind::keyword) {
        switch (t->value) {
          case keywordFor:
            return "there is no FOR statement; write the loop with WHILE";
          case keywordRepeat:
            return "there is no REPEAT ... UNTIL; write the loop with WHILE";
          case keywordGoto:
            return "there is no GOTO";
          case keywordWith:
            return "there is no WITH statement; name each variable in full";
          case keywordCase:
            return "there is no CASE statement; use IF ... ELSE";
          case keywordElse:
            return "an IF without ELSE ends at the ';' after its then-branch: remove the ';' before ELSE";
          case keywordBegin:
            return "BEGIN ... END stands only as a block's statement part or after THEN, ELSE or DO: write its "
                   "statements here directly";
          default:
            return reservedWordNote(t);
        }
      }
      if (isDelimiter(t, delimSemicolon) && isDelimiter(before, delimSemicolon))
        return "there is no empty statement: remove the second ';'";
      // Here the semicolon directly follows the word that needs a statement, as in "THEN ;", so
      // removing it would not help and the hint offers an empty block instead.
      if (isDelimiter(t, delimSemicolon) &&
          (isKeyword(before, keywordDo) || isKeyword(before, keywordThen) || isKeyword(before, keywordElse)))
        return "there is no empty statement: " + std::string(keywordTable[before->value]) +
               " needs one (BEGIN END does nothing)";
      return {};
    case StopHabit::statementEnd:
      // Limited to terminatorExpected because the hint speaks of an assignment; ELSE after another
      // kind of statement gets no hint here.
      if (isKeyword(t, keywordElse) && stop == Stop::terminatorExpected)
        return "an assignment cannot stand before ELSE: write the then-branch as BEGIN ... END";
      if (isKeyword(t, keywordEnd) && (stop == Stop::expectedToken || stop == Stop::terminatorExpected))
        return "every statement before END ends with ';', the last one too";
      if (stop == Stop::expectedToken && isDelimiter(t, delimComma))
        return "declare one parameter at a time: PROCEDURE P(X: INTEGER; Y: INTEGER);";
      return {};
    case StopHabit::declarationName:
      if (isDelimiter(t, delimComma)) return "declare one name at a time: A: INTEGER; B: INTEGER;";
      return reservedWordNote(t);
    case StopHabit::heading:
      // Two ways to meet a result type: without parameters the stop is at the colon of "FUNCTION
      // F:", so FUNCTION is two tokens back; with parameters it is at the token after the colon in
      // "):", so the bracket is two back.
      if ((isDelimiter(t, delimColon) && isKeyword(twoBefore, keywordFunction)) ||
          (isDelimiter(before, delimColon) && isDelimiter(twoBefore, delimClose)))
        return "a function has no result type in its heading: it returns one word";
      // Must come before the tests for CONST, USES and the like. A colon after the word shows that
      // it was meant as a name, and the advice about declarations would mislead.
      if (t && t->kind == TokenKind::keyword && isDelimiter(tokenAt(tokens, tokenIndex + 1), delimColon))
        return reservedWordNote(t);  // declared as a name: VAR USES: INTEGER
      if (isReserved(t, "CONST"))
        return "there are no constant declarations: declare a variable and assign it, or write the number";
      if (isReserved(t, "USES")) return "there are no units: a program is one file";
      if (isReserved(t, "TYPE") || isReserved(t, "LABEL"))
        return "there are no " + std::string(keywordTable[t->value]) + " declarations";
      // PROGRAM is not a reserved word here; it arrives as an ordinary identifier and is
      // recognised by its spelling in any case.
      if (t && t->kind == TokenKind::identifier && upper(tokenText(tokens, source, tokenIndex)) == "PROGRAM")
        return "there is no PROGRAM heading: a program starts with VAR, PROCEDURE, FUNCTION or BEGIN";
      return reservedWordNote(t);
    default:
      return {};
  }
}

// The counterpart of hintFor for errors of the scanner, where there are no tokens to look at: it
// works from the error's code, the offending text and the source around the offset.
std::string scanHintFor(std::string_view source, int code, std::string_view text, std::uint64_t offset) {
  std::string word = upper(text);
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, source.size()));
  if (code == 8) {
    if (word == "WRITELN" || word == "WRITE" || word == "READLN" || word == "READ")
      return "there is no " + word + ": a program reads and writes through INLINE code that calls DOS";
    if (word == "TRUE" || word == "FALSE") return "there is no TRUE or FALSE: write 1 and 0 (a condition tests bit 0)";
    // The search goes backwards from the character before the offset, so the start found is that
    // of the line the word stands in.
    std::size_t lineStart = source.rfind('\n', at == 0 ? 0 : at - 1);
    lineStart = lineStart == std::string_view::npos ? 0 : lineStart + 1;
    // Only the part of the line before the word is searched: a "//" there suggests that the word
    // belongs to an intended comment, while one after it says nothing about the word.
    if (source.substr(lineStart, at - lineStart).find("//") != std::string_view::npos)
      return "there are no // comments: write { ... } or (* ... *)";
    // A routine declared further down: the first PROCEDURE or FUNCTION heading of that name after here.
    for (std::size_t i = at; i < source.size(); ++i) {
      // A heading must begin a word, so the PROCEDURE inside MYPROCEDURE is passed over.
      if (i > 0 && isWordChar(static_cast<unsigned char>(source[i - 1]))) continue;
      std::string_view rest = source.substr(i);
      // Stays 0 unless one of the two words stands here in full: the character after it must not
      // be a word character, which rules out PROCEDURES.
      std::size_t headingLength = 0;
      for (std::string_view heading : {"PROCEDURE", "FUNCTION"})
        if (rest.size() > heading.size() && upper(rest.substr(0, heading.size())) == heading &&
            !isWordChar(static_cast<unsigned char>(rest[heading.size()])))
          headingLength = heading.size();
      if (headingLength == 0) continue;
      std::size_t name = i + headingLength;
      while (name < source.size() &&
             (source[name] == ' ' || source[name] == '\t' || source[name] == '\r' || source[name] == '\n'))
        ++name;
      std::size_t end = name;
      while (end < source.size() && isWordChar(static_cast<unsigned char>(source[end]))) ++end;
      // Compared in upper case, as `word` is, so the declaration is found however it is written.
      // The whole name must match: a search for SUM does not stop at SUMMA.
      if (end > name && upper(source.substr(name, end - name)) == word)
        return word + " is declared further down, on line " + std::to_string(placeAt(source, i).line) +
               ": a routine is declared before it is called";
    }
    return {};
  }
  if (code == 3 && at < source.size() && source[at] == '"') return "a string is quoted with ': 'x'";
  if ((code == 6 && text.find("..") != std::string_view::npos) ||
      (code == 2 && at + 1 < source.size() && source[at] == '.' && source[at + 1] == '.'))
    return "the bounds of an array are separated by '=': ARRAY [1 = 10] OF INTEGER";
  return {};
}

namespace {
struct CharacterName {
  char32_t code;
  std::string_view name;
};
// Characters a source is likely to hold that CP866 lacks (Latin letters, typographic marks,
// Ukrainian and Belarusian letters).
constexpr CharacterName characterNames[] = {
    {0x00A9, "COPYRIGHT SIGN"},
    {0x00AB, "LEFT-POINTING DOUBLE ANGLE QUOTATION MARK"},
    {0x00AE, "REGISTERED SIGN"},
    {0x00B1, "PLUS-MINUS SIGN"},
    {0x00B5, "MICRO SIGN"},
    {0x00BB, "RIGHT-POINTING DOUBLE ANGLE QUOTATION MARK"},
    {0x00BD, "VULGAR FRACTION ONE HALF"},
    {0x00C4, "LATIN CAPITAL LETTER A WITH DIAERESIS"},
    {0x00D6, "LATIN CAPITAL LETTER O WITH DIAERESIS"},
    {0x00D7, "MULTIPLICATION SIGN"},
    {0x00DC, "LATIN CAPITAL LETTER U WITH DIAERESIS"},
    {0x00DF, "LATIN SMALL LETTER SHARP S"},
    {0x00E0, "LATIN SMALL LETTER A WITH GRAVE"},
    {0x00E1, "LATIN SMALL LETTER A WITH ACUTE"},
    {0x00E4, "LATIN SMALL LETTER A WITH DIAERESIS"},
    {0x00E7, "LATIN SMALL LETTER C WITH CEDILLA"},
    {0x00E8, "LATIN SMALL LETTER E WITH GRAVE"},
    {0x00E9, "LATIN SMALL LETTER E WITH ACUTE"},
    {0x00F1, "LATIN SMALL LETTER N WITH TILDE"},
    {0x00F3, "LATIN SMALL LETTER O WITH ACUTE"},
    {0x00F6, "LATIN SMALL LETTER O WITH DIAERESIS"},
    {0x00F7, "DIVISION SIGN"},
    {0x00FC, "LATIN SMALL LETTER U WITH DIAERESIS"},
    {0x0406, "CYRILLIC CAPITAL LETTER BYELORUSSIAN-UKRAINIAN I"},
    {0x0456, "CYRILLIC SMALL LETTER BYELORUSSIAN-UKRAINIAN I"},
    {0x0490, "CYRILLIC CAPITAL LETTER GHE WITH UPTURN"},
    {0x0491, "CYRILLIC SMALL LETTER GHE WITH UPTURN"},
    {0x2013, "EN DASH"},
    {0x2014, "EM DASH"},
    {0x2018, "LEFT SINGLE QUOTATION MARK"},
    {0x2019, "RIGHT SINGLE QUOTATION MARK"},
    {0x201C, "LEFT DOUBLE QUOTATION MARK"},
    {0x201D, "RIGHT DOUBLE QUOTATION MARK"},
    {0x2026, "HORIZONTAL ELLIPSIS"},
    {0x20AC, "EURO SIGN"},
    {0x2122, "TRADE MARK SIGN"},
    {0x2192, "RIGHTWARDS ARROW"},
    {0x2260, "NOT EQUAL TO"},
    {0x2264, "LESS-THAN OR EQUAL TO"},
    {0x2265, "GREATER-THAN OR EQUAL TO"},
    {0xFEFF, "ZERO WIDTH NO-BREAK SPACE"},
};

// Fills the digits from the right over a row of zeros, so small values are padded: 0xA9 in four
// digits is 00A9. Digits beyond the given width are dropped, so the caller must ask for enough.
std::string hexDigits(unsigned long value, int digits) {
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = "0123456789ABCDEF"[value & 15];
  return text;
}
}  // namespace

std::string encodingProblem(std::string_view text, std::size_t offset) {
  // A separate position for decodeUtf8 to work with; `offset` is still needed for the byte shown
  // in the message.
  std::size_t i = offset;
  long code = offset < text.size() ? decodeUtf8(text, i) : -1;
  // A negative code means that no character could be read at the offset, which includes an offset
  // past the end; the bytes in the message are then left empty.
  if (code < 0) {
    std::string bytes = offset < text.size() ? hexDigits(static_cast<unsigned char>(text[offset]), 2) : "";
    return "bytes that are not UTF-8 (" + bytes + ")";
  }
  // Four digits cover codes up to FFFF; larger ones get six, as in U+01F600.
  std::string name = "U+" + hexDigits(static_cast<unsigned long>(code), code > 0xFFFF ? 6 : 4);
  // A character missing from the table is still reported, by its number alone.
  for (const CharacterName& c : characterNames)
    if (c.code == static_cast<char32_t>(code)) name.append(" ").append(c.name);
  return "the character " + name + " is not in CP866";
}

// Makes a UTF-8 text fit to print on one line: a control character, line feed and escape included,
// is replaced by one visible character and cannot act on the terminal. One character stays one
// character, which the caret line in formatDiagnostic relies on.
std::string visibleControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    // A tab is kept, as the caret line repeats it to stay aligned.
    if ((c < 0x20 && c != '\t') || c == 0x7F) {  // U+2400 + c, U+2421 for DEL: three bytes each
      unsigned picture = c == 0x7F ? 0x2421 : 0x2400 + c;
      // The three-byte form of UTF-8 assembled by hand: 0x1B becomes U+241B, written as E2 90 9B.
      out += static_cast<char>(0xE0 | (picture >> 12));
      out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (picture & 0x3F));
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0 &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out += "\xEF\xBF\xBD";  // a control character of the upper range (U+0080..U+009F): no picture, U+FFFD
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Produces the heading line, the source line and a caret under the column. The message is expected
// in UTF-8 and the place's text in CP866, which is converted only after cutting, while one byte is
// still one character.
std::string formatDiagnostic(std::string_view sourceName, const SourcePlace& place, std::string_view severity,
                             std::string_view message) {
  std::string out(sourceName);
  out += ':';
  out += std::to_string(place.line);
  out += ':';
  out += std::to_string(place.column);
  out += ": ";
  out += severity;
  out += ": ";
  out += visibleControls(message);
  out += "\n";
  // A note has the heading line only.
  if (severity == "note") return out;
  // A long line is shown around the column, cut with "..." at either end, so that what one
  // diagnostic writes stays bounded however long its line is.
  std::string_view text = place.text;
  // From here on the column counts from 0.
  auto column = static_cast<std::size_t>(place.column - 1);
  std::size_t from = 0;
  if (text.size() > echoWidth) {
    // Puts the column in the middle of the window, but not beyond either end of the line. If
    // echoWidth were 100, in a line of 300 a column of 200 would start the window at 150, and one
    // of 290 at 200 instead of 240, so that the window stays full.
    from = column > echoWidth / 2 ? std::min(column - echoWidth / 2, text.size() - echoWidth) : 0;
    text = text.substr(from, echoWidth);
  }
  std::string_view before = from > 0 ? "..." : "";
  // Compared with the uncut line, so the dots appear only if something was left off at the end.
  std::string_view after = from + text.size() < place.text.size() ? "..." : "";
  out += before;
  out += visibleControls(cp866AsUtf8(text));
  out += after;
  out += "\n";
  // Three blanks make up for the dots in front of the source line.
  out += before.empty() ? "" : "   ";
  std::size_t width = column >= from ? column - from : 0;
  // A tab is answered with a tab so that the caret lines up whatever the tab width is. Past the
  // end of the text blanks are used, which lets the caret stand behind the last character.
  for (std::size_t i = 0; i < width; ++i) out += i < text.size() && text[i] == '\t' ? '\t' : ' ';
  out += "^\n";
  return out;
}
