// Listings: token dump, token table and block tree.
#include "listing/listing.h"

#include <cstring>
#include <vector>

#include "support/cp866.h"
#include "support/output.h"
#include "scanner/block_tree.h"
#include "scanner/front_end.h"
#include "scanner/tokens.h"

namespace {
constexpr std::string_view separator = "---------------------------------";

// One listing line, assembled in place at the end of the output buffer.
constexpr std::size_t longestLine = 768;  // a number, the fixed fields and a 255-character text

struct Line {
  char* bytes;
  std::size_t length = 0;
  const NameTable* constants = nullptr;  // for the texts of constant tokens
};

// A line at the end of the output buffer, committed when complete.
Line openLine(StandardOutput& out, const NameTable& constants) {
  return Line{outputSpace(out, longestLine), 0, &constants};
}

void put(Line& line, std::string_view text) {
  std::memcpy(line.bytes + line.length, text.data(), text.size());
  line.length += text.size();
}

void putNumber(Line& line, std::int64_t n) { line.length += formatDecimal(line.bytes + line.length, n); }

void putPadded(Line& line, std::string_view text, int width) {
  if (static_cast<int>(text.size()) < width) {
    std::size_t blanks = static_cast<std::size_t>(width) - text.size();
    std::memset(line.bytes + line.length, ' ', blanks);
    line.length += blanks;
  }
  put(line, text);
}

void putPaddedNumber(Line& line, std::int64_t n, int width) {
  char digits[24];
  putPadded(line, std::string_view(digits, formatDecimal(digits, n)), width);
}

// "[ kind,value,ref ]"
void putDumpLine(Line& line, const Token& t) {
  put(line, "[ ");
  putNumber(line, static_cast<int>(t.kind));
  put(line, ",");
  putNumber(line, t.value);
  put(line, ",");
  putNumber(line, t.ref);
  put(line, " ]\r\n");
}

// A line of the token table after its counter.
void putTableEntry(Line& line, const Token& t) {
  put(line, "[");
  putPadded(line, tokenKindNames[static_cast<int>(t.kind)], 20);
  put(line, ",");
  switch (t.kind) {
    case TokenKind::identifier:
      putNumber(line, t.value);
      put(line, cp866(u8",      имя: "));
      putNumber(line, t.ref);
      put(line, "  ]");
      break;
    case TokenKind::constant:
      putPadded(line, languageType(t.value).listingName, 20);
      put(line, cp866(u8", значение: "));
      put(line, textAt(*line.constants, t.ref));
      put(line, "]");
      break;
    case TokenKind::keyword:
      putPaddedNumber(line, t.value, 20);
      put(line, cp866(u8",    слово: "));
      put(line, keywordTable[t.ref]);
      put(line, "]");
      break;
    case TokenKind::delimiter:
      putPaddedNumber(line, t.value, 20);
      put(line, cp866(u8",   символ \""));
      line.bytes[line.length++] = delimiterTable[t.ref];
      put(line, "\" ]");
      break;
  }
  put(line, "\r\n");
}

// The lines of the keyword and delimiter tokens, which depend on their index alone,
// made once per listing.
struct FixedLines {
  std::string dump[5][keywordCount + 1];
  std::string table[5][keywordCount + 1];
};

template <class PutLine>
std::string lineText(PutLine putLine, const Token& t) {
  char bytes[longestLine];
  Line line{bytes};
  putLine(line, t);
  return std::string(bytes, line.length);
}

void makeFixedLines(FixedLines& fixed) {
  for (TokenKind kind : {TokenKind::keyword, TokenKind::delimiter}) {
    int last = kind == TokenKind::keyword ? keywordCount : delimiterCount;
    for (int i = 1; i <= last; ++i) {
      Token t{kind, static_cast<std::int16_t>(i), i};
      fixed.dump[static_cast<int>(kind)][i] = lineText(putDumpLine, t);
      fixed.table[static_cast<int>(kind)][i] = lineText(putTableEntry, t);
    }
  }
}

// The fixed line of a keyword or delimiter token, or none for any other token.
const std::string* fixedLine(const std::string (&lines)[5][keywordCount + 1], const Token& t) {
  bool indexed = t.kind == TokenKind::keyword || t.kind == TokenKind::delimiter;
  if (!indexed || t.value != t.ref || t.value < 1 || t.value > keywordCount) return nullptr;
  const std::string& line = lines[static_cast<int>(t.kind)][t.value];
  return line.empty() ? nullptr : &line;
}

// The lines of identifier tokens, which depend on the level and the index alone and
// repeat wherever a name is used: a small direct-mapped cache of recent ones.
struct CachedLine {
  std::uint64_t key = ~std::uint64_t{0};  // level and index of the token it was made for
  std::uint8_t length = 0;
  char bytes[96];  // longer than any identifier line of the dump or the table
};

struct LineCache {
  std::vector<CachedLine> slots = std::vector<CachedLine>(1024);
};

template <class PutLine>
std::string_view identifierLine(LineCache& cache, const Token& t, PutLine putLine) {
  auto key =
      (static_cast<std::uint64_t>(static_cast<std::uint16_t>(t.value)) << 32) | static_cast<std::uint32_t>(t.ref);
  CachedLine& slot = cache.slots[(key ^ (key >> 29)) & (cache.slots.size() - 1)];
  if (slot.key != key) {
    Line line{slot.bytes};
    putLine(line, t);
    slot.key = key;
    slot.length = static_cast<std::uint8_t>(line.length);
  }
  return std::string_view(slot.bytes, slot.length);
}

void dumpTokens(FrontEnd& f, const FixedLines& fixed) {
  LineCache cache;
  StandardOutput& out = f.run.out;
  for (const Token& t : f.tokens.list) {
    if (const std::string* known = fixedLine(fixed.dump, t)) {
      writeText(out, *known);
    } else if (t.kind == TokenKind::identifier) {
      writeText(out, identifierLine(cache, t, putDumpLine));
    } else {
      Line line = openLine(out, f.tokens.constants);
      putDumpLine(line, t);
      commitOutput(out, line.length);
    }
  }
}

// The token table's counter as decimal text, counted up in place.
struct DecimalCounter {
  char digits[12] = {'0'};
  std::size_t length = 1;
};

void countUp(DecimalCounter& counter) {
  std::size_t i = counter.length;
  while (i > 0 && counter.digits[i - 1] == '9') counter.digits[--i] = '0';
  if (i > 0) {
    ++counter.digits[i - 1];
    return;
  }
  std::memmove(counter.digits + 1, counter.digits, counter.length++);
  counter.digits[0] = '1';
}

void listTokenTable(FrontEnd& f, const FixedLines& fixed) {
  LineCache cache;
  DecimalCounter n;
  StandardOutput& out = f.run.out;
  for (const Token& t : f.tokens.list) {
    Line line = openLine(out, f.tokens.constants);
    put(line, std::string_view(n.digits, n.length));
    countUp(n);
    if (const std::string* known = fixedLine(fixed.table, t)) put(line, *known);
    else if (t.kind == TokenKind::identifier) put(line, identifierLine(cache, t, putTableEntry));
    else putTableEntry(line, t);
    commitOutput(out, line.length);
  }
}

void writeIndent(StandardOutput& out, int level) { writePadded(out, " ", 3 * level); }
}  // namespace

void listTokens(FrontEnd& f) {
  FixedLines fixed;
  makeFixedLines(fixed);
  dumpTokens(f, fixed);
  writeLine(f.run.out, separator);
  listTokenTable(f, fixed);
  writeLine(f.run.out, separator);
  listBlocks(f.run.out, f.tree.rootBlock);
}

// Depth first, each block before its children and its children before its next sibling.
void listBlocks(StandardOutput& out, const BlockRecord* first) {
  std::vector<const BlockRecord*> pending;  // siblings still to list, innermost last
  const BlockRecord* b = first;
  while (b) {
    writeIndent(out, b->level);
    writeText(out, b->name);
    writeText(out, cp866(u8" уровень:"));
    writeNumber(out, b->level);
    writeText(out, cp866(u8" начало:"));
    writeNumber(out, b->start);
    writeText(out, cp866(u8" конец описания:"));
    writeNumber(out, b->declEnd);
    writeText(out, cp866(u8" конец блока:"));
    writeNumber(out, b->blockEnd);
    writeLineEnd(out);
    listIdentifiers(out, b->identifiers, b->level);
    if (b->firstChild) {
      pending.push_back(b->nextSibling);
      b = b->firstChild;
      continue;
    }
    b = b->nextSibling;
    while (!b && !pending.empty()) {
      b = pending.back();
      pending.pop_back();
    }
  }
}

void listIdentifiers(StandardOutput& out, const NameTable& table, int level) {
  for (const auto& entry : table.entries) {
    writeIndent(out, level);
    writeText(out, cp866(u8"Идентификатор:"));
    writeLine(out, entry->text);
  }
}
