// Token cursor and work stack. The parser reads the token list strictly forward
// through one cursor; the work stack holds pending operators and bracket markers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "scanner/tokens.h"

struct TokenCursor {
  std::size_t index = 0;      // 0-based position of the current token in tokenList
  std::uint16_t number = 1;   // its 1-based token number, modulo 65,536
};
extern TokenCursor cursor;

inline const Token* currentToken() { return cursor.index < tokenList.size() ? &tokenList[cursor.index] : nullptr; }
inline bool currentIs(TokenKind kind) {
  const Token* t = currentToken();
  return t && t->kind == kind;
}
void advance();                                  // nothing happens past the last token
bool test(TokenKind kind, std::int16_t value);   // the current token is that keyword or delimiter
void expect(TokenKind kind, std::int16_t value); // advances past it, or stops with the "expected" line
inline bool testKeyword(std::int16_t k) { return test(TokenKind::keyword, k); }
inline bool testDelimiter(std::int16_t d) { return test(TokenKind::delimiter, d); }
inline void expectKeyword(std::int16_t k) { expect(TokenKind::keyword, k); }
inline void expectDelimiter(std::int16_t d) { expect(TokenKind::delimiter, d); }

struct WorkStackEntry {
  std::int16_t priority;   // operator priority, 0 for markers and condition bottoms
  std::int16_t kind;       // TokenKind of the operator, or 0
  std::int16_t value;      // keyword or delimiter index, or 0
};

struct WorkStack {
  std::vector<WorkStackEntry> entries;   // top last
};
extern WorkStack workStack;

void initWorkStack();
void pushWork(std::int16_t priority, std::int16_t kind, std::int16_t value);
[[nodiscard]] bool popWork(WorkStackEntry& entry);
[[nodiscard]] bool peekWork(WorkStackEntry& entry);
void doneWorkStack();

void resetCursor();
