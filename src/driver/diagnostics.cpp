// Diagnostics of compiler mode.
#include "driver/diagnostics.h"

#include <algorithm>
#include <array>

#include "scanner/tokens.h"
#include "support/cp866.h"

namespace {
bool isWordChar(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool isNumberChar(unsigned char c) {
  return (c >= '0' && c <= '9') || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
}

// Messages about something missing before the current token.
constexpr auto expectedToken = cp866(u8"ожидался :");
constexpr auto expectedClose = cp866(u8"ожидалась )");
constexpr auto expectedBracket = cp866(u8"ожидалась ]");
constexpr auto expectedEnd1 = cp866(u8"1ожидалась ;");
constexpr auto expectedEnd2 = cp866(u8"2ожидалась ;");
constexpr auto whereIsSemicolon = cp866(u8"; -где?");
constexpr auto noSemicolon = cp866(u8"; - отсутствует");
constexpr std::array<std::string_view, 7> missingBefore = {
    expectedToken, expectedClose, expectedBracket, expectedEnd1, expectedEnd2, whereIsSemicolon, noSemicolon,
};
bool isAboutMissing(std::string_view message) {
  return std::any_of(missingBefore.begin(), missingBefore.end(),
                     [&](std::string_view m) { return message.starts_with(m); }) ||
         message == "; expected1";
}

const Token* tokenAt(const TokenStore& tokens, std::size_t index) {
  return index < tokens.list.size() ? &tokens.list[index] : nullptr;
}
bool isDelimiter(const Token* t, std::int16_t d) { return t && t->kind == TokenKind::delimiter && t->value == d; }
bool isKeyword(const Token* t, std::int16_t k) { return t && t->kind == TokenKind::keyword && t->value == k; }
}  // namespace

LineStarts lineStarts(std::string_view source) {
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

SourcePlace placeAt(std::string_view source, const LineStarts& lines, std::uint64_t offset) {
  std::size_t at = static_cast<std::size_t>(std::min<std::uint64_t>(offset, source.size()));
  SourcePlace place = lineAndColumn(lines, at);
  std::size_t lineStart = at - static_cast<std::size_t>(place.column - 1);
  std::size_t lineEnd = source.find('\n', lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = source.size();
  if (lineEnd > lineStart && source[lineEnd - 1] == '\r') --lineEnd;
  place.text = source.substr(lineStart, lineEnd - lineStart);
  return place;
}

std::uint64_t tokenEnd(std::string_view source, std::uint64_t start) {
  if (start >= source.size()) return start;
  std::size_t i = static_cast<std::size_t>(start);
  auto c = static_cast<unsigned char>(source[i]);
  if (c == '\'') {  // up to the closing quote
    std::size_t close = source.find('\'', i + 1);
    return close == std::string_view::npos ? source.size() : close + 1;
  }
  if (c >= '0' && c <= '9') {  // digits, ".", and a signed exponent
    ++i;
    while (i < source.size() && isNumberChar(static_cast<unsigned char>(source[i]))) {
      char d = source[i];
      if ((d == '+' || d == '-') && source[i - 1] != 'E' && source[i - 1] != 'e') break;
      ++i;
    }
    return i;
  }
  if (isWordChar(c)) {
    while (i < source.size() && isWordChar(static_cast<unsigned char>(source[i]))) ++i;
    return i;
  }
  return start + 1;
}

std::uint64_t stopOffset(const TokenStore& tokens, std::string_view source, std::string_view message,
                         std::size_t tokenIndex) {
  if (tokens.list.empty()) return 0;
  if (tokenIndex >= tokens.list.size()) return tokenEnd(source, tokenOffset(tokens, tokens.list.size() - 1));
  if (tokenIndex > 0 && isAboutMissing(message)) return tokenEnd(source, tokenOffset(tokens, tokenIndex - 1));
  return tokenOffset(tokens, tokenIndex);
}

std::string hintFor(const TokenStore& tokens, std::string_view message, std::size_t tokenIndex,
                    std::string_view source) {
  const Token* t = tokenAt(tokens, tokenIndex);
  const Token* before = tokenIndex > 0 ? tokenAt(tokens, tokenIndex - 1) : nullptr;
  // "<=", ">=" and "<>" are two tokens each: the second one is where an operand should be.
  bool adjacent = before && t && tokenOffset(tokens, tokenIndex - 1) + 1 == tokenOffset(tokens, tokenIndex);
  if (adjacent && isDelimiter(before, delimLess) && isDelimiter(t, delimEquals))
    return "there is no '<='; write NOT (A > B)";
  if (adjacent && isDelimiter(before, delimGreater) && isDelimiter(t, delimEquals))
    return "there is no '>='; write NOT (A < B)";
  if (adjacent && isDelimiter(before, delimLess) && isDelimiter(t, delimGreater))
    return "there is no '<>'; write NOT (A = B)";
  if (message.starts_with(std::string_view(cp866(u8"ожидается идентификатор"))) && t && t->kind == TokenKind::keyword) {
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
      default:
        break;
    }
  }
  if (message == cp866(u8"2ожидалась ;") && isKeyword(t, keywordElse))
    return "an assignment cannot stand before ELSE: write the then-branch as BEGIN ... END";
  if (message == ": expected" && isDelimiter(t, delimComma))
    return "declare one name at a time: A: INTEGER; B: INTEGER;";
  if ((message.starts_with(std::string_view(expectedToken)) || message == std::string_view(expectedEnd2)) &&
      isKeyword(t, keywordEnd))
    return "every statement before END ends with ';', the last one too";
  if (before && isDelimiter(before, delimColon) && tokenIndex >= 2 &&
      isDelimiter(tokenAt(tokens, tokenIndex - 2), delimClose))
    return "a function has no result type in its heading: it returns one word";
  if (message == "Begin Expected2" && t && t->kind == TokenKind::identifier) {
    std::uint64_t start = tokenOffset(tokens, tokenIndex);
    std::string word(source.substr(static_cast<std::size_t>(std::min<std::uint64_t>(start, source.size())),
                                   static_cast<std::size_t>(tokenEnd(source, start) - start)));
    for (char& c : word) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (word == "PROGRAM")
      return "there is no PROGRAM heading: a program starts with VAR, PROCEDURE, FUNCTION or BEGIN";
  }
  return {};
}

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
  out += message;
  out += "\n";
  if (severity == "note") return out;
  out += cp866AsUtf8(place.text);
  out += "\n";
  std::size_t width = static_cast<std::size_t>(place.column - 1);
  for (std::size_t i = 0; i < width; ++i) out += i < place.text.size() && place.text[i] == '\t' ? '\t' : ' ';
  out += "^\n";
  return out;
}
