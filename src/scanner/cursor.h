// Token cursor: the parser reads the token list strictly forward through one cursor,
// which never moves back (scanner/front_end.h). `expect` returns only when the token was there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "scanner/front_end.h"
#include "scanner/tokens.h"

inline const Token* currentToken(const FrontEnd& f) {
  return f.cursor.index < f.tokens.list.size() ? &f.tokens.list[f.cursor.index] : nullptr;
}
inline bool currentIs(const FrontEnd& f, TokenKind kind) {
  const Token* t = currentToken(f);
  return t && t->kind == kind;
}
inline void advance(FrontEnd& f) {  // nothing happens past the last token
  if (f.run.events) [[unlikely]]
    catchUpEvents(*f.run.events);  // what was done at the token it leaves
  if (f.cursor.index < f.tokens.list.size()) ++f.cursor.index;
}
// The current token is that keyword or delimiter.
inline bool test(const FrontEnd& f, TokenKind kind, std::int16_t value) {
  const Token* t = currentToken(f);
  return t && t->kind == kind && t->value == value;
}
void expect(FrontEnd& f, TokenKind kind, std::int16_t value);  // advances past it, or stops with the "expected" line
inline bool testKeyword(const FrontEnd& f, std::int16_t k) { return test(f, TokenKind::keyword, k); }
inline bool testDelimiter(const FrontEnd& f, std::int16_t d) { return test(f, TokenKind::delimiter, d); }
inline void expectKeyword(FrontEnd& f, std::int16_t k) { expect(f, TokenKind::keyword, k); }
inline void expectDelimiter(FrontEnd& f, std::int16_t d) { expect(f, TokenKind::delimiter, d); }
