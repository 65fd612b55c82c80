// disasm: 16-bit x86 real-mode disassembly of program bytes, one instruction or a range at a
// time, in Intel syntax ("mov ax, word ptr [bp + 6]"). comrun and the explorer share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct DisasmInstruction {
  std::uint16_t address;   // run-time address (IP) of the first byte
  std::uint8_t size;       // bytes taken, 1..15; 0 when nothing could be decoded
  std::uint8_t bytes[16];  // the instruction's bytes, bytes[0..size)
  std::string text;        // mnemonic and operands, e.g. "mov ax, word ptr [bp + 6]"
};

// Decodes one instruction at `address` from code[0..size); size 0 when it cannot be decoded
// (the bytes are not an instruction, or the instruction runs past the end of `code`).
DisasmInstruction disassembleOne(const std::uint8_t* code, std::size_t size, std::uint16_t address);

// Decodes code[0..size) from `address` onward, every byte accounted for: bytes that do not
// decode come back as one-byte entries with text "db 0xNN".
std::vector<DisasmInstruction> disassembleRange(const std::uint8_t* code, std::size_t size, std::uint16_t address);

// Decodes each range [start, end) of code[] (offsets from `address`, the address of code[0]) as
// disassembleRange does; an instruction that occurs again is not decoded again, so a
// program's ranges are best decoded in one call.
std::vector<std::vector<DisasmInstruction>> disassembleRanges(
    const std::uint8_t* code, std::uint16_t address, const std::vector<std::pair<std::size_t, std::size_t>>& ranges);
