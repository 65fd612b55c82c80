// Tests of the disassembler on hand-assembled 16-bit code: the entry code of a routine, memory
// operands, relative call and jump targets, and bytes that do not decode.
#include "disasm.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::uint8_t> bytes;
  std::uint16_t address;
  std::string text;
};

TEST(Disasm, OneInstructionEach) {
  const Case cases[] = {
      {{0x55}, 0x100, "push bp"},
      {{0x89, 0xE5}, 0x100, "mov bp, sp"},
      {{0x81, 0xEC, 0x02, 0x00}, 0x100, "sub sp, 2"},
      {{0x8B, 0x46, 0x06}, 0x100, "mov ax, word ptr [bp + 6]"},
      {{0x89, 0x46, 0xFE}, 0x100, "mov word ptr [bp - 2], ax"},
      // call rel16: target = address of the next instruction + rel
      {{0xE8, 0x10, 0x00}, 0x120, "call 0x133"},
      {{0xE9, 0xFD, 0xFF}, 0x100, "jmp 0x100"},
      {{0x75, 0x03}, 0x200, "jne 0x205"},
      {{0xCD, 0x21}, 0x100, "int 0x21"},
      {{0xC3}, 0x100, "ret"},
      // the sign extensions by operand size: 16-bit unless the 66 prefix makes them 32-bit
      {{0x98}, 0x100, "cbw"},
      {{0x99}, 0x100, "cwd"},
      {{0x66, 0x98}, 0x100, "cwde"},
      {{0x66, 0x99}, 0x100, "cdq"},
      {{0x66, 0x8B, 0x05}, 0x100, "mov eax, dword ptr [di]"},
  };
  for (const Case& c : cases) {
    DisasmInstruction in = disassembleOne(c.bytes.data(), c.bytes.size(), c.address);
    EXPECT_EQ(in.text, c.text);
    EXPECT_EQ(in.size, c.bytes.size()) << c.text;
    EXPECT_EQ(in.address, c.address) << c.text;
    EXPECT_EQ(std::vector<std::uint8_t>(in.bytes, in.bytes + in.size), c.bytes) << c.text;
  }
}

TEST(Disasm, NothingToDecode) {
  const std::uint8_t truncated[] = {0xB8, 0x34};  // mov ax, imm16 missing its high byte
  EXPECT_EQ(disassembleOne(truncated, sizeof truncated, 0x100).size, 0);
  EXPECT_EQ(disassembleOne(truncated, 0, 0x100).size, 0);
  const std::uint8_t invalid[] = {0xFE, 0xF8};  // FE /7 is no instruction
  EXPECT_EQ(disassembleOne(invalid, sizeof invalid, 0x100).size, 0);
}

TEST(Disasm, RangeCoversEveryByte) {
  // push bp; mov bp,sp; FE (invalid with F8 after it, which is then clc); mov ax, imm16 cut off
  const std::uint8_t code[] = {0x55, 0x89, 0xE5, 0xFE, 0xF8, 0xB8, 0x34};
  std::vector<DisasmInstruction> list = disassembleRange(code, sizeof code, 0xFFFE);
  ASSERT_EQ(list.size(), 6u);
  const char* texts[] = {"push bp", "mov bp, sp", "db 0xfe", "clc", "db 0xb8", "db 0x34"};
  // addresses wrap at 64 KiB as IP does
  const std::uint16_t addresses[] = {0xFFFE, 0xFFFF, 0x0001, 0x0002, 0x0003, 0x0004};
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i].text, texts[i]) << i;
    EXPECT_EQ(list[i].address, addresses[i]) << i;
  }
  EXPECT_EQ(list[2].size, 1);
  EXPECT_EQ(list[2].bytes[0], 0xFE);
  EXPECT_TRUE(disassembleRange(code, 0, 0x100).empty());
}

// A range is decoded with the instructions met before remembered: what comes out must be what
// decoding each instruction afresh gives, for a relative jump or call (whose text names its
// target) as for the rest, and the same bytes cut short by the end of a range are not taken
// for the whole instruction.
TEST(Disasm, RangesDecodeAsEachInstructionAlone) {
  const std::uint8_t code[] = {
      0x55, 0x89, 0xE5, 0x8B, 0x46, 0x06,  // push bp; mov bp, sp; mov ax, [bp + 6]
      0xE8, 0x10, 0x00, 0x75, 0x03,        // call; jne
      0x55, 0x89, 0xE5, 0x8B, 0x46, 0x06,  // the same again, at other addresses
      0xE8, 0x10, 0x00, 0x75, 0x03,        //
      0x66, 0x98, 0x98, 0x66, 0x98,        // cwde; cbw; cwde
      0x8B, 0x46,                          // mov ax, [bp + 6] cut off by the end of the first range
      0x8B, 0x46, 0x06, 0xFE, 0xF8,        // the whole of it again; then no instruction
  };
  const std::vector<std::pair<std::size_t, std::size_t>> ranges = {{0, 29}, {29, sizeof code}, {6, 11}};
  std::vector<std::vector<DisasmInstruction>> decoded = disassembleRanges(code, 0x100, ranges);
  ASSERT_EQ(decoded.size(), ranges.size());
  for (std::size_t r = 0; r < ranges.size(); ++r) {
    auto [start, end] = ranges[r];
    std::size_t offset = start;
    for (const DisasmInstruction& in : decoded[r]) {
      auto address = static_cast<std::uint16_t>(0x100 + offset);
      DisasmInstruction alone = disassembleOne(code + offset, end - offset, address);
      if (alone.size == 0) alone.size = 1;  // a byte that decodes to nothing stands alone
      EXPECT_EQ(in.address, address);
      EXPECT_EQ(in.size, alone.size) << "range " << r << " at " << offset;
      if (!alone.text.empty()) {
        EXPECT_EQ(in.text, alone.text) << "range " << r << " at " << offset;
      }
      offset += in.size;
    }
    EXPECT_EQ(offset, end) << "range " << r;
  }
  EXPECT_EQ(decoded[0][3].text, "call 0x119");  // 0x109 + 0x10
  EXPECT_EQ(decoded[0][8].text, "call 0x124");  // 0x114 + 0x10
  EXPECT_EQ(decoded[0][13].text, "db 0x8b");
  EXPECT_EQ(decoded[1][0].text, "mov ax, word ptr [bp + 6]");
}

}  // namespace
