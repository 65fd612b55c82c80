// disasm: 16-bit x86 disassembly over the capstone library. Each call opens a capstone handle
// of its own, so calls from several threads share nothing.
#include "disasm.h"

#include <capstone.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <unordered_map>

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

namespace {

// The instructions of one or more ranges, each decoded by capstone once: a program's code
// repeats the same instructions over and over, and its formatting is most of capstone's cost.
// An instruction's bytes decode to it whatever follows them (no instruction's bytes begin
// another's), so the cache is keyed by the bytes alone, and a range's bytes are looked up
// by each length an instruction of the same first byte had. An instruction whose text
// names an address (a relative jump or call) is decoded wherever it stands.
struct RangeDecoder {
  Decoder decoder = openDecoder();
  cs_insn* insn = decoder.open ? cs_malloc(decoder.handle) : nullptr;
  struct Known {
    std::string text;
    bool moves = false;  // the text depends on the address
  };
  std::unordered_map<std::string, Known> known;
  std::array<std::uint16_t, 256> lengths{};  // bit L: an instruction of L bytes starting with that byte is known

  RangeDecoder() = default;
  RangeDecoder(const RangeDecoder&) = delete;
  RangeDecoder& operator=(const RangeDecoder&) = delete;
  ~RangeDecoder() {
    if (insn) cs_free(insn, 1);
    closeDecoder(decoder);
  }
};

// The text capstone gives the instruction at code[0..left), with its size; 0 when it does not decode.
std::size_t decodeText(RangeDecoder& d, const std::uint8_t* code, std::size_t left, std::uint16_t at,
                       std::string& text) {
  const std::uint8_t* next = code;
  std::uint64_t pc = at;
  if (!d.insn || !cs_disasm_iter(d.decoder.handle, &next, &left, &pc, d.insn)) return 0;
  text = d.insn->mnemonic;
  if (d.insn->op_str[0] != '\0') {
    text += ' ';
    text += d.insn->op_str;
  }
  return d.insn->size;
}

void decodeRange(RangeDecoder& d, const std::uint8_t* code, std::size_t size, std::uint16_t address,
                 std::vector<DisasmInstruction>& out) {
  std::size_t offset = 0;
  std::string key;
  out.reserve(out.size() + size / 2 + 1);  // most instructions here take two bytes or more
  while (offset < size) {
    auto at = static_cast<std::uint16_t>(address + offset);
    DisasmInstruction in = undecoded(at);
    const std::uint8_t* here = code + offset;
    std::size_t left = size - offset;
    const RangeDecoder::Known* known = nullptr;
    for (std::uint16_t lengths = d.lengths[here[0]]; lengths != 0 && !known; lengths &= lengths - 1) {
      auto length = static_cast<std::size_t>(std::countr_zero(lengths));
      if (length > left) break;
      key.assign(reinterpret_cast<const char*>(here), length);
      if (auto found = d.known.find(key); found != d.known.end()) {
        known = &found->second;
        in.size = static_cast<std::uint8_t>(length);
      }
    }
    if (known && !known->moves) {
      in.text = known->text;
    } else if (std::size_t length = decodeText(d, here, left, at, in.text); length > 0) {
      in.size = static_cast<std::uint8_t>(std::min<std::size_t>(length, sizeof in.bytes));
      if (!known) {  // new: the same bytes elsewhere tell whether the text names its address
        std::string elsewhere;
        decodeText(d, here, in.size, static_cast<std::uint16_t>(at ^ 0x8000), elsewhere);
        key.assign(reinterpret_cast<const char*>(here), in.size);
        d.known.emplace(key, RangeDecoder::Known{in.text, elsewhere != in.text});
        d.lengths[here[0]] |= static_cast<std::uint16_t>(1u << in.size);
      }
    }
    if (in.size > 0) {
      std::memcpy(in.bytes, here, in.size);
      fixSignExtensions(in);
    } else {
      in.size = 1;
      in.bytes[0] = here[0];
      char text[16];
      std::snprintf(text, sizeof text, "db 0x%02x", here[0]);
      in.text = text;
    }
    offset += in.size;
    out.push_back(std::move(in));
  }
}

}  // namespace

std::vector<DisasmInstruction> disassembleRange(const std::uint8_t* code, std::size_t size, std::uint16_t address) {
  RangeDecoder d;
  std::vector<DisasmInstruction> out;
  decodeRange(d, code, size, address, out);
  return out;
}

std::vector<std::vector<DisasmInstruction>> disassembleRanges(
    const std::uint8_t* code, std::uint16_t address, const std::vector<std::pair<std::size_t, std::size_t>>& ranges) {
  RangeDecoder d;
  std::vector<std::vector<DisasmInstruction>> out(ranges.size());
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    auto [start, end] = ranges[i];
    decodeRange(d, code + start, end - start, static_cast<std::uint16_t>(address + start), out[i]);
  }
  return out;
}
