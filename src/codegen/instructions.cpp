// The data of a string constant, the one sequence long enough to stay out of line.
#include "codegen/instructions.h"

void emitStringConstant(BackEnd& b, std::string_view text) {
  emitByte(b, static_cast<std::uint8_t>(text.size()));
  for (std::size_t i = 1; i <= 255; ++i) emitByte(b, i <= text.size() ? static_cast<std::uint8_t>(text[i - 1]) : 0);
}
