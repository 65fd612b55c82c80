// Listings: token dump, token table and block tree.
#include "listing/listing.h"

#include <vector>

#include "driver/cp866.h"
#include "driver/output.h"
#include "scanner/block_tree.h"
#include "scanner/tokens.h"

namespace {
constexpr std::string_view separator = "---------------------------------";

void dumpTokens() {
  for (const Token& t : tokenList) {
    writeText("[ ");
    writeNumber(static_cast<int>(t.kind));
    writeChar(',');
    writeNumber(t.value);
    writeChar(',');
    writeNumber(t.ref);
    writeLine(" ]");
  }
}

void listTokenTable() {
  std::int32_t n = 0;
  for (const Token& t : tokenList) {
    writeNumber(n++);
    writeChar('[');
    switch (t.kind) {
      case TokenKind::identifier:
        writePadded(kindNames[1], 20);
        writeChar(',');
        writeNumber(t.value);
        writeText(cp866(u8",      имя: "));
        writeNumber(t.ref);
        writeLine("  ]");
        break;
      case TokenKind::constant:
        writePadded(kindNames[3], 20);
        writeChar(',');
        writePadded(kindNames[t.value + 4], 20);
        writeText(cp866(u8", значение: "));
        writeText(textAt(constantPool, t.ref));
        writeLine("]");
        break;
      case TokenKind::keyword:
        writePadded(kindNames[2], 20);
        writeChar(',');
        writePaddedNumber(t.value, 20);
        writeText(cp866(u8",    слово: "));
        writeText(keywordTable[t.ref]);
        writeLine("]");
        break;
      case TokenKind::delimiter:
        writePadded(kindNames[4], 20);
        writeChar(',');
        writePaddedNumber(t.value, 20);
        writeText(cp866(u8",   символ \""));
        writeChar(delimiterTable[t.ref]);
        writeLine("\" ]");
        break;
    }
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
  for (const NameEntry& entry : table.entries) {
    writeIndent(level);
    writeText(cp866(u8"Идентификатор:"));
    writeLine(entry.text);
  }
}
