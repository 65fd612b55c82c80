// Token cursor: the parser reads the token list strictly forward through one cursor,
// which never moves back. `expect` returns only when the token was there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scanner/tokens.h"

struct TokenCursor {
  std::size_t index = 0;  // 0-based position of the current token in tokenList
};
extern TokenCursor cursor;

inline const Token* currentToken() { return cursor.index < tokenList.size() ? &tokenList[cursor.index] : nullptr; }
inline bool currentIs(TokenKind kind) {
  const Token* t = currentToken();
  return t && t->kind == kind;
}
void advance();                                   // nothing happens past the last token
bool test(TokenKind kind, std::int16_t value);    // the current token is that keyword or delimiter
void expect(TokenKind kind, std::int16_t value);  // advances past it, or stops with the "expected" line
inline bool testKeyword(std::int16_t k) { return test(TokenKind::keyword, k); }
inline bool testDelimiter(std::int16_t d) { return test(TokenKind::delimiter, d); }
inline void expectKeyword(std::int16_t k) { expect(TokenKind::keyword, k); }
inline void expectDelimiter(std::int16_t d) { expect(TokenKind::delimiter, d); }
