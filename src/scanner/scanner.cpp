// Scanner: white space, the two kinds of comment, delimiters, identifiers and keywords,
// numbers and quoted literals. There are no two-character tokens.
#include "scanner/scanner.h"

#include <array>
#include <cstring>

#include "scanner/source_reader.h"
#include "scanner/block_tree.h"
#include "scanner/front_end.h"
#include "scanner/numbers.h"
#include "scanner/tokens.h"

namespace {
// Turns source bytes into tokens in one pass with one character of lookahead. scan() classifies
// the current byte through tables built at compile time and hands it to a word, number or
// quoted-literal reader. The word and number readers leave the character that ended them for the
// next round. The last token's text, kept in the shared state, decides whether a period ends the
// program. Errors go through stopScan, after which the scan loop returns.
constexpr std::size_t identifierCapacity = 255;
constexpr std::size_t numberLimit = 20;
constexpr std::size_t quotedLimit = 200;

enum CharClass : std::uint8_t { other, white, delimiterChar, identStart, digit, quote };

constexpr std::array<std::uint8_t, 256> makeClasses() {
  // Bytes not listed below keep the value 0, `other`, which makes scan() stop with error 3; only
  // '{' is caught before that.
  std::array<std::uint8_t, 256> classes{};
  for (unsigned char c : {' ', '\t', '\n', '\r'}) classes[c] = white;
  // These must be the same 15 characters as in delimiterTable: one missing there would be classed
  // as a delimiter but get index 0.
  for (unsigned char c : std::string_view("()*+,-./:;<=>[]")) classes[c] = delimiterChar;
  for (int c = 'A'; c <= 'Z'; ++c) classes[c] = identStart;
  for (int c = 'a'; c <= 'z'; ++c) classes[c] = identStart;
  classes['_'] = identStart;
  for (int c = '0'; c <= '9'; ++c) classes[c] = digit;
  classes['\''] = quote;
  return classes;
}
constexpr std::array<std::uint8_t, 256> charClass = makeClasses();

constexpr std::array<std::int8_t, 256> makeDelimiterIndex() {
  std::array<std::int8_t, 256> index{};
  for (int i = 1; i <= delimiterCount; ++i)
    index[static_cast<unsigned char>(delimiterTable[i])] = static_cast<std::int8_t>(i);
  return index;
}
constexpr std::array<std::int8_t, 256> delimiterIndex = makeDelimiterIndex();

bool isWhite(unsigned char c) { return charClass[c] == white; }
bool continuesIdentifier(unsigned char c) { return charClass[c] == identStart || charClass[c] == digit; }
// Takes a sign anywhere; scanNumber itself then limits signs to the place right after an E.
bool continuesNumber(unsigned char c) {
  return charClass[c] == digit || c == '.' || c == 'E' || c == 'e' || c == '+' || c == '-';
}

// Keyword indices by the length of their text (2 to 9 characters), for a quick look-up.
struct KeywordBuckets {
  // The zero that ends a row needs a place too, so at most 15 keywords may share a length; the
  // fullest rows, lengths 3 and 4, hold 11.
  std::int8_t index[10][16];  // per length, the keyword indices, 0 after the last
};
constexpr KeywordBuckets makeKeywordBuckets() {
  KeywordBuckets buckets{};
  int filled[10] = {};
  for (int k = 1; k <= keywordCount; ++k) {
    std::size_t length = keywordTable[k].size();
    buckets.index[length][filled[length]++] = static_cast<std::int8_t>(k);
  }
  return buckets;
}
constexpr KeywordBuckets keywordBuckets = makeKeywordBuckets();

// Expects upper case, as scanWord stores it. The length test keeps the row number in range and
// also guards text[0] against an empty text.
int keywordIndex(std::string_view text) {
  if (text.size() < 2 || text.size() > 9) return 0;
  for (const std::int8_t* k = keywordBuckets.index[text.size()]; *k; ++k)
    if (keywordTable[*k][0] == text[0] && keywordTable[*k] == text) return *k;
  return 0;
}

constexpr std::array<char, 256> makeUpperCase() {
  std::array<char, 256> upper{};
  for (int c = 0; c < 256; ++c) upper[c] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper;
}
constexpr std::array<char, 256> upperCase = makeUpperCase();

void setText(ShortText& text, std::string_view value) {
  text.length = static_cast<std::uint16_t>(value.size() < sizeof text.bytes ? value.size() : sizeof text.bytes);
  std::memcpy(text.bytes, value.data(), text.length);
}

// Identifier or keyword starting with the current character; leaves the character that ended it.
void scanWord(FrontEnd& f, unsigned char& c) {
  SourceReader& source = f.source;
  ShortText& text = f.state.lastText;
  std::size_t length = 0;
  if (!source.atEnd && continuesIdentifier(c)) {
    // When the identifier ends inside the buffer, take it from there in one piece.
    std::string_view buffered = bufferedSource(source);
    const char* from = buffered.data();
    const char* end = from + buffered.size();
    const char* stop = from;
    while (stop < end && continuesIdentifier(static_cast<unsigned char>(*stop))) ++stop;
    // Only when the ending character is in this block is the word known to be complete; otherwise
    // nothing is consumed here and the loop below reads it across the refill.
    if (stop < end) {
      text.bytes[length++] = upperCase[c];
      std::size_t rest = static_cast<std::size_t>(stop - from);
      // The first character already took one of the 255 places. With 300 characters, rest is 299
      // and kept is 254; the surplus is skipped but not stored.
      std::size_t kept = rest < identifierCapacity - 1 ? rest : identifierCapacity - 1;
      for (std::size_t i = 0; i < kept; ++i) text.bytes[length++] = upperCase[static_cast<unsigned char>(from[i])];
      skipBufferedSource(source, rest);
      // Delivers the character at `stop`, which cannot continue the word, so the loop below ends
      // at once.
      c = nextChar(source, f.run);
    }
  }
  while (!source.atEnd && continuesIdentifier(c)) {
    if (length < identifierCapacity) text.bytes[length++] = upperCase[c];
    c = nextChar(source, f.run);
  }
  text.length = static_cast<std::uint16_t>(length);
  std::string_view word = textOf(text);
  int keyword = keywordIndex(word);
  if (keyword) {
    appendToken(f.tokens, TokenKind::keyword, static_cast<std::int16_t>(keyword), keyword);
    blockKeyword(f, static_cast<std::int16_t>(keyword));
  } else {
    bindIdentifier(f, word);
  }
}

// Number starting with the current digit. False when the input ended inside it.
bool scanNumber(FrontEnd& f, unsigned char& c) {
  SourceReader& source = f.source;
  // One place more than the limit, so that a 21st character can be stored and the length then
  // tells that the number is too long.
  char digits[numberLimit + 1];
  std::size_t length = 0;
  for (;;) {
    digits[length++] = static_cast<char>(c);
    // Tested before nextChar, which is fatal past the end. No token is appended, and errorCode
    // stays as it was.
    if (source.atEnd) return false;
    c = nextChar(source, f.run);
    if (!continuesNumber(c) || length > numberLimit) break;
    // A sign belongs to the number only right after an E: "1E+5" is read whole, while "1+2" gives
    // "1" and leaves '+' in c for the caller.
    if ((c == '+' || c == '-') && digits[length - 1] != 'E' && digits[length - 1] != 'e') break;
  }
  std::string_view text(digits, length);
  setText(f.state.lastText, text);
  if (length > numberLimit || !readsAsReal(text)) {
    stopScan(f, 6, text);
    return true;
  }
  std::int32_t integer;
  std::int16_t kind = readsAsInteger(text, integer) ? typeInteger : typeReal;
  appendToken(f.tokens, TokenKind::constant, kind, internConstant(f.tokens, text, false));
  return true;
}

// Quoted literal after its opening quote. False when the input ended inside it.
bool scanQuoted(FrontEnd& f) {
  SourceReader& source = f.source;
  std::string text;
  unsigned char c = 0;
  for (;;) {
    if (source.atEnd) return false;
    c = nextChar(source, f.run);
    // Stored before the test, so the size counts the ending character too: 200 characters and the
    // closing quote make 201 and still pass, while any other 201st character ends in error 4.
    text.push_back(static_cast<char>(c));
    if (c == '\'' || c == '\n' || c == '\r' || text.size() > quotedLimit) break;
  }
  text.pop_back();
  setText(f.state.lastText, text);
  // Set for a good literal as well, so a filled errorText does not by itself mean an error.
  f.state.errorText = text;
  if (c == '\n' || c == '\r') {
    stopScan(f, 5, text);
  } else if (c != '\'') {
    stopScan(f, 4, text);
  } else {
    // An empty literal also counts as a character. A quote always ends the literal, so 'it''s'
    // becomes two constants, the string "it" and the character "s".
    std::int16_t kind = text.size() < 2 ? typeChar : typeString;
    appendToken(f.tokens, TokenKind::constant, kind, internConstant(f.tokens, text, true));
  }
  // Also true after an error, which is why the caller tests `stopped` as well.
  return true;
}

// Tells what c holds at the top of the loop: nothing yet, an unread character that may open a
// comment, or the character after a '(' whose token is already appended.
enum class Step { freshInput, classifyFromParenthesis, classifyAfterParenthesis };
}  // namespace

void scan(FrontEnd& f) {
  createRootBlock(f.tree);
  ScanState& s = f.state;
  SourceReader& source = f.source;
  TokenPositions& positions = f.tokens.positions;
  unsigned char c = 0;
  Step step = Step::freshInput;
  for (;;) {
    if (step == Step::freshInput) {
      const ShortText& last = s.lastText;
      // Worked out before the next token is read, while lastText still describes the previous one;
      // comments leave lastText alone.
      s.afterColonOrOf = (last.length == 1 && last.bytes[0] == ':') ||
                         (last.length == 2 && last.bytes[0] == 'O' && last.bytes[1] == 'F');
      do {
        // Input that runs out here is no stop: errorCode simply keeps its starting value 1.
        if (source.atEnd) return;
        c = nextChar(source, f.run);
      } while (isWhite(c));
    }
    positions.next = sourceOffset(source) - 1;  // c is the byte read last
    if (step != Step::classifyAfterParenthesis && c == '(') {
      if (source.atEnd) return;
      // positions.next still holds the offset of the '(', so its token or comment gets the right
      // place although c has moved on.
      c = nextChar(source, f.run);
      if (c == '*') {
        s.openedAt = positions.next;
        // If the comment never closes, the flag stays set and the next round returns at the end of
        // input, with openedAt telling where the comment began.
        s.insideOpening = !skipPastPair(source, '*', ')');
        step = Step::freshInput;
        continue;
      }
      appendToken(f.tokens, TokenKind::delimiter, delimOpen, delimOpen);
      if (isWhite(c)) {
        step = Step::freshInput;
        continue;
      }
      step = Step::classifyAfterParenthesis;
      continue;
    }
    step = Step::freshInput;
    positions.next = sourceOffset(source) - 1;
    if (c == '{') {
      s.openedAt = positions.next;
      s.insideOpening = !skipPast(source, '}');
      continue;
    }
    switch (charClass[c]) {
      case delimiterChar: {
        std::int16_t index = delimiterIndex[c];
        if (c == '.') {
          // Any token text in between spoils the match: after "END;" lastText is ";", and the
          // period gives error 2. Either way the scan returns, so nothing after the period is
          // read.
          if (textOf(s.lastText) == "END") {
            appendToken(f.tokens, TokenKind::delimiter, delimPeriod, delimPeriod);
            s.errorCode = 0;
          } else {
            stopScan(f, 2, textOf(s.lastText));
          }
          return;
        }
        appendToken(f.tokens, TokenKind::delimiter, index, index);
        s.lastText.bytes[0] = static_cast<char>(c);
        s.lastText.length = 1;
        continue;
      }
      case identStart:
        scanWord(f, c);
        break;
      case digit:
        if (!scanNumber(f, c)) return;
        break;
      case quote:
        s.openedAt = positions.next;
        s.insideOpening = true;
        if (!scanQuoted(f) || s.stopped) return;
        s.insideOpening = false;
        // Must not reach the code after the switch: c here is still the opening quote, since
        // scanQuoted reads into its own variable, and would be classified again.
        continue;
      default:
        stopScan(f, 3, std::string(textOf(s.lastText)) + static_cast<char>(c));
        return;
    }
    if (s.stopped) return;
    // c is already read but not yet handled. In a source that ends with "END." the period arrives
    // with atEnd set and is still classified, because this path reads nothing first.
    step = isWhite(c) ? Step::freshInput : Step::classifyFromParenthesis;  // after a word or number
  }
}
