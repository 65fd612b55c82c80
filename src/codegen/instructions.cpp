// Instruction sequences with a choice of form.
#include "codegen/instructions.h"

void emitPushLoaded(BackEnd& b, std::uint8_t width, bool wide) {
  if (width == 1) {
    if (wide) emitBytes(b, {0x98, 0x66, 0x98, 0x66, 0x50});  // cbw; cwde; push eax
    else emitBytes(b, {0x98, 0x50});                         // cbw; push ax
  } else if (width == 4) {
    if (wide) emitBytes(b, {0x66, 0x50});   // push eax
    else emitBytes(b, {0x66, 0x50, 0x58});  // push eax; pop ax: the high word stays
  } else {
    if (wide) emitBytes(b, {0x66, 0x98, 0x66, 0x50});  // cwde; push eax
    else emitByte(b, 0x50);                            // push ax
  }
}

void emitLoadVariable(BackEnd& b, std::uint8_t width, std::uint16_t displacement) {
  emitByte(b, width == 4 ? 0x66 : 0x90);
  emitByte(b, width == 1 ? 0x8A : 0x8B);
  emitByte(b, 0x85);
  emitWord(b, displacement);
}

void emitLoadConstant(BackEnd& b, std::uint16_t address, bool doubleword) {
  emitByte(b, 0xBF);
  emitWord(b, address);
  if (doubleword) emitByte(b, 0x66);
  emitByte(b, 0x8B);
  emitByte(b, 0x05);
}

void emitStore(BackEnd& b, std::uint16_t width) {
  if (width == 1) {
    // pop ax; pop di; mov [di],al                       58 5F 88 05
    emitBytes(b, {0x58, 0x5F, 0x88, 0x05});
  } else if (width == 4) {
    // pop eax; pop di; mov [di],eax                     66 58 5F 66 89 05
    emitBytes(b, {0x66, 0x58, 0x5F, 0x66, 0x89, 0x05});
  } else {
    // pop ax; pop di; mov [di],ax                       58 5F 89 05
    emitBytes(b, {0x58, 0x5F, 0x89, 0x05});
  }
}

void emitStringConstant(BackEnd& b, std::string_view text) {
  emitByte(b, static_cast<std::uint8_t>(text.size()));
  for (std::size_t i = 1; i <= 255; ++i) emitByte(b, i <= text.size() ? static_cast<std::uint8_t>(text[i - 1]) : 0);
}
