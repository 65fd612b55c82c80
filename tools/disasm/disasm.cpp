// disasm: 16-bit x86 disassembly over the capstone library. Each call opens a capstone handle
// of its own, so calls from several threads share nothing.
#include "disasm.h"

#include <capstone.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// A capstone handle for 16-bit x86 in Intel syntax (capstone's default syntax); closeDecoder
// releases it.
struct Decoder {
  csh handle = 0;
  bool open = false;
};

Decoder openDecoder() {
  Decoder d;
  d.open = cs_open(CS_ARCH_X86, CS_MODE_16, &d.handle) == CS_ERR_OK;
  return d;
}

void closeDecoder(Decoder& d) {
  if (d.open) cs_close(&d.handle);
  d.open = false;
}

DisasmInstruction undecoded(std::uint16_t address) {
  DisasmInstruction in{};
  in.address = address;
  in.size = 0;
  return in;
}

// Decodes one instruction with an open decoder; size 0 when it does not decode.
DisasmInstruction decodeWith(Decoder& d, const std::uint8_t* code, std::size_t size,
                             std::uint16_t address) {
  DisasmInstruction in = undecoded(address);
  if (!d.open || size == 0) return in;
  cs_insn* insn = nullptr;
  std::size_t count = cs_disasm(d.handle, code, size, address, 1, &insn);
  if (count == 0) return in;
  in.size = static_cast<std::uint8_t>(std::min<std::size_t>(insn[0].size, sizeof in.bytes));
  std::memcpy(in.bytes, code, in.size);
  in.text = insn[0].mnemonic;
  if (insn[0].op_str[0] != '\0') {
    in.text += ' ';
    in.text += insn[0].op_str;
  }
  cs_free(insn, count);
  return in;
}

}  // namespace

DisasmInstruction disassembleOne(const std::uint8_t* code, std::size_t size, std::uint16_t address) {
  Decoder d = openDecoder();
  DisasmInstruction in = decodeWith(d, code, size, address);
  closeDecoder(d);
  return in;
}

std::vector<DisasmInstruction> disassembleRange(const std::uint8_t* code, std::size_t size,
                                                std::uint16_t address) {
  std::vector<DisasmInstruction> out;
  Decoder d = openDecoder();
  std::size_t offset = 0;
  while (offset < size) {
    auto at = static_cast<std::uint16_t>(address + offset);
    DisasmInstruction in = decodeWith(d, code + offset, size - offset, at);
    if (in.size == 0) {
      in.size = 1;
      in.bytes[0] = code[offset];
      char text[16];
      std::snprintf(text, sizeof text, "db 0x%02x", code[offset]);
      in.text = text;
    }
    offset += in.size;
    out.push_back(std::move(in));
  }
  closeDecoder(d);
  return out;
}
