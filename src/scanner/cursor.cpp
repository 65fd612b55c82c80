// Token cursor and work stack.
#include "codegen/cursor.h"

#include "driver/cp866.h"
#include "driver/fatal.h"
#include "driver/output.h"

TokenCursor cursor;
WorkStack workStack;

void resetCursor() {
  cursor = TokenCursor{};
  workStack = WorkStack{};
}

void advance() {
  if (cursor.index >= tokenList.size()) return;
  ++cursor.index;
  ++cursor.number;
}

bool test(TokenKind kind, std::int16_t value) {
  const Token* t = currentToken();
  return t && t->kind == kind && t->value == value;
}

void expect(TokenKind kind, std::int16_t value) {
  if (test(kind, value)) {
    advance();
    return;
  }
  writeText(cp866(u8"ожидался :"));
  writeText(kindNames[static_cast<int>(kind)]);
  writeChar(':');
  writeNumber(value);
  writeText(" - ");
  if (kind == TokenKind::keyword) writeText(keywordTable[value]);
  else writeChar(delimiterTable[value]);
  writeLineEnd();
  stopRun();
}

void initWorkStack() { workStack.entries.clear(); }

void pushWork(std::int16_t priority, std::int16_t kind, std::int16_t value) {
  workStack.entries.push_back(WorkStackEntry{priority, kind, value});
}

bool popWork(WorkStackEntry& entry) {
  if (workStack.entries.empty()) return false;
  entry = workStack.entries.back();
  workStack.entries.pop_back();
  return true;
}

bool peekWork(WorkStackEntry& entry) {
  if (workStack.entries.empty()) return false;
  entry = workStack.entries.back();
  return true;
}

void doneWorkStack() { workStack.entries.clear(); }
