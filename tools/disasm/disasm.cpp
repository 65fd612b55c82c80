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

// capstone names 98 and 99 by their 32-bit forms in 16-bit mode as well; without an
// operand-size prefix they are cbw and cwd.
void fixSignExtensions(DisasmInstruction& in) {
  bool operandSize32 = false;
  std::size_t i = 0;
  for (; i < in.size; ++i) {
    std::uint8_t b = in.bytes[i];
    if (b == 0x66) operandSize32 = true;
    else if (b != 0x67 && b != 0xF0 && b != 0xF2 && b != 0xF3 && b != 0x2E && b != 0x36 && b != 0x3E && b != 0x26 &&
             b != 0x64 && b != 0x65)
      break;
  }
  if (i + 1 != in.size) return;
  if (in.bytes[i] == 0x98) in.text = operandSize32 ? "cwde" : "cbw";
  if (in.bytes[i] == 0x99) in.text = operandSize32 ? "cdq" : "cwd";
}

DisasmInstruction undecoded(std::uint16_t address) {
  DisasmInstruction in{};
  in.address = address;
  in.size = 0;
  return in;
}

// Decodes one instruction with an open decoder; size 0 when it does not decode.
DisasmInstruction decodeWith(Decoder& d, const std::uint8_t* code, std::size_t size, std::uint16_t address) {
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
  fixSignExtensions(in);
  return in;
}

}  // namespace

DisasmInstruction disassembleOne(const std::uint8_t* code, std::size_t size, std::uint16_t address) {
  Decoder d = openDecoder();
  DisasmInstruction in = decodeWith(d, code, size, address);
  closeDecoder(d);
  return in;
}

std::vector<DisasmInstruction> disassembleRange(const std::uint8_t* code, std::size_t size, std::uint16_t address) {
  std::vector<DisasmInstruction> out;
  Decoder d = openDecoder();
  // one instruction record for the whole range: the decoder fills it in place
  cs_insn* insn = d.open ? cs_malloc(d.handle) : nullptr;
  std::size_t offset = 0;
  while (offset < size) {
    auto at = static_cast<std::uint16_t>(address + offset);
    DisasmInstruction in = undecoded(at);
    const std::uint8_t* next = code + offset;
    std::size_t left = size - offset;
    std::uint64_t pc = at;
    if (insn && cs_disasm_iter(d.handle, &next, &left, &pc, insn)) {
      in.size = static_cast<std::uint8_t>(std::min<std::size_t>(insn->size, sizeof in.bytes));
      std::memcpy(in.bytes, code + offset, in.size);
      in.text = insn->mnemonic;
      if (insn->op_str[0] != '\0') {
        in.text += ' ';
        in.text += insn->op_str;
      }
      fixSignExtensions(in);
    }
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
  if (insn) cs_free(insn, 1);
  closeDecoder(d);
  return out;
}
