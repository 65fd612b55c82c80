// Token cursor.
#include "scanner/cursor.h"

#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"

namespace {
// "ожидался :" kind name ":" index " - " keyword or delimiter. Kept out of line, so that
// the path of a found token sets up no frame for the stop.
[[noreturn, gnu::noinline]] void stopExpected(FrontEnd& f, TokenKind kind, std::int16_t value) {
  char number[24];
  std::string_view shown =
      kind == TokenKind::keyword ? keywordTable[value] : std::string_view(&delimiterTable[value], 1);
  fatal(f.run, Stop::expectedToken,
        {tokenKindNames[static_cast<int>(kind)], ":", decimalText(number, value), " - ", shown},
        StopDetail{static_cast<std::int32_t>(kind), value});
}
}  // namespace

void expect(FrontEnd& f, TokenKind kind, std::int16_t value) {
  if (!test(f, kind, value)) [[unlikely]]
    stopExpected(f, kind, value);
  advance(f);
}
