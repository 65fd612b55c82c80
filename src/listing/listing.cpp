// Listings: token dump, token table and block tree.
#include "listing/listing.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "driver/cp866.h"
#include "driver/output.h"
#include "scanner/block_tree.h"
#include "scanner/tokens.h"

namespace {
constexpr std::string_view separator = "---------------------------------";

// One listing line, assembled in place and written at once.
struct Line {
  char bytes[768];       // the longest line: a number, the fixed fields and a 255-character text
  std::size_t length = 0;
};

void put(Line& line, std::string_view text) {
  std::memcpy(line.bytes + line.length, text.data(), text.size());
  line.length += text.size();
}

void putNumber(Line& line, std::int64_t n) {
  auto result = std::to_chars(line.bytes + line.length, line.bytes + sizeof line.bytes, n);
  line.length = static_cast<std::size_t>(result.ptr - line.bytes);
}

void putPadded(Line& line, std::string_view text, int width) {
  for (int i = static_cast<int>(text.size()); i < width; ++i) line.bytes[line.length++] = ' ';
  put(line, text);
}

void putPaddedNumber(Line& line, std::int64_t n, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  putPadded(line, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), width);
}

void writeLineOf(Line& line) {
  put(line, "\r\n");
  writeText(std::string_view(line.bytes, line.length));
}

void dumpTokens() {
  for (const Token& t : tokenList) {
    Line line;
    put(line, "[ ");
    putNumber(line, static_cast<int>(t.kind));
    put(line, ",");
    putNumber(line, t.value);
    put(line, ",");
    putNumber(line, t.ref);
    put(line, " ]");
    writeLineOf(line);
  }
}

// "[" and the kind's name right-aligned in 20 columns, then ","
std::string kindHead(int kind) {
  Line line;
  put(line, "[");
  putPadded(line, kindNames[kind], 20);
  put(line, ",");
  return std::string(line.bytes, line.length);
}

void listTokenTable() {
  const std::string heads[5] = {"", kindHead(1), kindHead(2), kindHead(3), kindHead(4)};
  std::int32_t n = 0;
  for (const Token& t : tokenList) {
    Line line;
    putNumber(line, n++);
    put(line, heads[static_cast<int>(t.kind)]);
    switch (t.kind) {
      case TokenKind::identifier:
        putNumber(line, t.value);
        put(line, cp866(u8",      имя: "));
        putNumber(line, t.ref);
        put(line, "  ]");
        break;
      case TokenKind::constant:
        putPadded(line, kindNames[t.value + 4], 20);
        put(line, cp866(u8", значение: "));
        put(line, textAt(constantPool, t.ref));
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
    writeLineOf(line);
  }
}

void writeIndent(int level) { writePadded(" ", 3 * level); }
}  // namespace

void listTokens() {
  dumpTokens();
  writeLine(separator);
  listTokenTable();
  writeLine(separator);
  listBlocks(blockTree.rootBlock);
}

// Depth first, each block before its children and its children before its next sibling.
void listBlocks(const BlockRecord* first) {
  std::vector<const BlockRecord*> pending;   // siblings still to list, innermost last
  const BlockRecord* b = first;
  while (b) {
    writeIndent(b->level);
    writeText(b->name);
    writeText(cp866(u8" уровень:"));
    writeNumber(b->level);
    writeText(cp866(u8" начало:"));
    writeNumber(b->start);
    writeText(cp866(u8" конец описания:"));
    writeNumber(b->declEnd);
    writeText(cp866(u8" конец блока:"));
    writeNumber(b->blockEnd);
    writeLineEnd();
    listIdentifiers(b->identifiers, b->level);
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

void listIdentifiers(const NameTable& table, int level) {
  for (const auto& entry : table.entries) {
    writeIndent(level);
    writeText(cp866(u8"Идентификатор:"));
    writeLine(entry->text);
  }
}
