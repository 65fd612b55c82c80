// The code image and its emit helpers: bytes and words, forward jumps that hand back the
// place to patch, jumps back, the condition test, call fix-ups and the size limit. The
// expected bytes are worked out from the displacements, counted from the operand's end.
#include "codegen/emit.h"

#include <gtest/gtest.h>

#include <string_view>

#include "codegen/code_map.h"
#include "scanner/block_tree.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "test_support.h"

namespace {

struct Emit : testing::Test {
  void SetUp() override {
    resetCodeGenerator();
    allocateImage();
  }
  void TearDown() override {
    resetCodeGenerator();
    resetCodeMap();
  }
  // The program written so far, as hexadecimal pairs.
  static std::string program() {
    return showHex(std::string_view(reinterpret_cast<const char*>(output.image.get()), outputSize()));
  }
};

TEST_F(Emit, wordsGoLowByteFirstAndOverwritingKeepsTheSize) {
  emitByte(0x90);
  emitWord(0x1234);
  EXPECT_EQ("90 34 12", program());
  setOutputPosition(1);
  emitByte(0xAA);
  EXPECT_EQ(2, outputPosition());
  EXPECT_EQ("90 AA 12", program());
  setOutputPosition(10);  // past the end: the end
  EXPECT_EQ(3, outputPosition());
  EXPECT_EQ(280, runtimeAddress(24));
}

TEST_F(Emit, aForwardJumpIsPatchedWhereItsTargetIsReached) {
  emitBytes({0x90, 0x90});
  std::uint16_t operand = emitJumpPlaceholder();
  EXPECT_EQ(3, operand);
  EXPECT_EQ("90 90 E9 00 00", program());
  emitBytes({0x91, 0x92, 0x93});
  patchJumpHere(operand);  // 8 - (3 + 2)
  EXPECT_EQ("90 90 E9 03 00 91 92 93", program());
  EXPECT_EQ(8, outputPosition());
  EXPECT_EQ(8, outputSize());

  // A jump to the very next byte keeps its zero displacement.
  patchJumpHere(emitJumpPlaceholder());
  EXPECT_EQ("90 90 E9 03 00 91 92 93 E9 00 00", program());
}

// IF c THEN 90 90 ELSE 91: the condition's jump goes past the then-branch and its jump,
// the then-branch's jump past the else-branch.
TEST_F(Emit, ifThenElseWithTwoPlaceholders) {
  std::uint16_t toElse = emitConditionTest();
  EXPECT_EQ(6, toElse);
  emitBytes({0x90, 0x90});
  std::uint16_t toEnd = emitJumpPlaceholder();
  EXPECT_EQ(11, toEnd);
  patchJumpHere(toElse);  // 13 - 8
  emitByte(0x91);
  patchJumpHere(toEnd);  // 14 - 13
  EXPECT_EQ("58 A8 01 75 03 E9 05 00 90 90 E9 01 00 91", program());
}

// WHILE c DO 91: the jump back goes to the condition at 0, the condition's jump past it.
TEST_F(Emit, whileWithAJumpBack) {
  std::uint16_t top = outputPosition();
  emitByte(0x90);
  std::uint16_t toEnd = emitConditionTest();
  emitByte(0x91);
  emitByte(0xE9);
  emitRelativeTo(top);   // 0 - (11 + 2) = -13
  patchJumpHere(toEnd);  // 13 - (7 + 2)
  EXPECT_EQ("90 58 A8 01 75 03 E9 04 00 91 E9 F3 FF", program());
}

// The stop of a call of a routine without a body: Q's code is at 24, the head's jump
// goes to the main program at 26, and Q is called with the operand at 54. The trace
// says "calling Q at 280 from 310" and the call becomes E8 E0 FF.
TEST_F(Emit, callFixupsAreKeptInOrderAndPatchedToTheirTarget) {
  codeMap.wanted = true;
  BlockRecord mainProgram, q;
  mainProgram.codeOffset = 26;
  q.codeOffset = 24;
  emitJumpPlaceholder();
  for (int i = 3; i < 53; ++i) emitByte(0x90);
  emitByte(0xE8);
  emitWord(0);
  addCallFixup(1, &mainProgram);
  addCallFixup(54, &q);
  ASSERT_EQ(2u, output.callFixups.size());
  EXPECT_EQ(1, output.callFixups[0].position);
  EXPECT_EQ(&mainProgram, output.callFixups[0].target);
  EXPECT_EQ(54, output.callFixups[1].position);
  EXPECT_EQ(&q, output.callFixups[1].target);
  ASSERT_EQ(2u, codeMap.calls.size());
  EXPECT_EQ(310, codeMap.calls[1].site);

  patchRelative(54, q.codeOffset);
  patchRelative(1, mainProgram.codeOffset);
  EXPECT_EQ("E9 17 00", program().substr(0, 8));
  EXPECT_EQ("E8 E0 FF", program().substr(53 * 3));
  EXPECT_EQ(56, outputPosition());
}

// The byte that would make the program longer than 65280 bytes stops the run with its
// message; the bytes before it stay, the first byte of a word included.
TEST_F(Emit, theByteBeyondTheLargestProgramStopsTheRun) {
  standardOutput.capture = true;
  for (std::uint32_t i = 0; i + 1 < maxProgramSize; ++i) emitByte(0x90);
  std::string message;
  try {
    emitWord(0x1234);
    ADD_FAILURE() << "the word was written whole";
  } catch (const RunStop& stop) {
    EXPECT_EQ(0, stop.exitStatus);
  }
  message = takeCapturedOutput();
  standardOutput.capture = false;
  EXPECT_EQ(showCp866(cp866(u8"программа слишком велика\r\n")), showCp866(message));
  EXPECT_EQ(maxProgramSize, outputSize());
  EXPECT_EQ(0x34, output.image[maxProgramSize - 1]);
}

}  // namespace
