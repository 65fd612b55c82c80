// Token cursor.
#include "scanner/cursor.h"

#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"

TokenCursor cursor;

void advance() {
  if (cursor.index < tokenList.size()) ++cursor.index;
}

bool test(TokenKind kind, std::int16_t value) {
  const Token* t = currentToken();
  return t && t->kind == kind && t->value == value;
}

// "ожидался :" kind name ":" index " - " keyword or delimiter
void expect(TokenKind kind, std::int16_t value) {
  if (test(kind, value)) {
    advance();
    return;
  }
  char number[24];
  std::string_view shown =
      kind == TokenKind::keyword ? keywordTable[value] : std::string_view(&delimiterTable[value], 1);
  fatal(Stop::expectedToken, {kindNames[static_cast<int>(kind)], ":", decimalText(number, value), " - ", shown},
        StopDetail{static_cast<std::int16_t>(kind), value});
}
