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
  RunState run;
  FrontEnd front{.run = run};
  BackEnd b{.run = run, .front = front};
  void SetUp() override { allocateImage(b); }
  std::uint16_t outputSize() const { return b.code.size; }
  // The program written so far, as hexadecimal pairs.
  std::string program() const {
    return showHex(std::string_view(reinterpret_cast<const char*>(b.code.bytes.get()), outputSize()));
  }
};

TEST_F(Emit, wordsGoLowByteFirstAndOverwritingKeepsTheSize) {
  emitByte(b, 0x90);
  emitWord(b, 0x1234);
  EXPECT_EQ("90 34 12", program());
  setOutputPosition(b, 1);
  emitByte(b, 0xAA);
  EXPECT_EQ(2, outputPosition(b));
  EXPECT_EQ("90 AA 12", program());
  setOutputPosition(b, 10);  // past the end: the end
  EXPECT_EQ(3, outputPosition(b));
  EXPECT_EQ(280, runtimeAddress(24));
}

TEST_F(Emit, aForwardJumpIsPatchedWhereItsTargetIsReached) {
  emitBytes(b, {0x90, 0x90});
  std::uint16_t operand = emitJumpPlaceholder(b);
  EXPECT_EQ(3, operand);
  EXPECT_EQ("90 90 E9 00 00", program());
  emitBytes(b, {0x91, 0x92, 0x93});
  patchJumpHere(b, operand);  // 8 - (3 + 2)
  EXPECT_EQ("90 90 E9 03 00 91 92 93", program());
  EXPECT_EQ(8, outputPosition(b));
  EXPECT_EQ(8, outputSize());

  // A jump to the very next byte keeps its zero displacement.
  patchJumpHere(b, emitJumpPlaceholder(b));
  EXPECT_EQ("90 90 E9 03 00 91 92 93 E9 00 00", program());
}

// IF c THEN 90 90 ELSE 91: the condition's jump goes past the then-branch and its jump,
// the then-branch's jump past the else-branch.
TEST_F(Emit, ifThenElseWithTwoPlaceholders) {
  std::uint16_t toElse = emitConditionTest(b);
  EXPECT_EQ(6, toElse);
  emitBytes(b, {0x90, 0x90});
  std::uint16_t toEnd = emitJumpPlaceholder(b);
  EXPECT_EQ(11, toEnd);
  patchJumpHere(b, toElse);  // 13 - 8
  emitByte(b, 0x91);
  patchJumpHere(b, toEnd);  // 14 - 13
  EXPECT_EQ("58 A8 01 75 03 E9 05 00 90 90 E9 01 00 91", program());
}

// WHILE c DO 91: the jump back goes to the condition at 0, the condition's jump past it.
TEST_F(Emit, whileWithAJumpBack) {
  std::uint16_t top = outputPosition(b);
  emitByte(b, 0x90);
  std::uint16_t toEnd = emitConditionTest(b);
  emitByte(b, 0x91);
  emitByte(b, 0xE9);
  emitRelativeTo(b, top);   // 0 - (11 + 2) = -13
  patchJumpHere(b, toEnd);  // 13 - (7 + 2)
  EXPECT_EQ("90 58 A8 01 75 03 E9 04 00 91 E9 F3 FF", program());
}

// The stop of a call of a routine without a body: Q's code is at 24, the head's jump
// goes to the main program at 26, and Q is called with the operand at 54. The trace
// says "calling Q at 280 from 310" and the call becomes E8 E0 FF.
TEST_F(Emit, callFixupsAreKeptInOrderAndPatchedToTheirTarget) {
  b.map.wanted = true;
  BlockRecord mainProgram, q;
  const std::uint16_t mainProgramCode = 26, qCode = 24;
  emitJumpPlaceholder(b);
  for (int i = 3; i < 53; ++i) emitByte(b, 0x90);
  emitByte(b, 0xE8);
  emitWord(b, 0);
  addCallFixup(b, 1, &mainProgram);
  addCallFixup(b, 54, &q);
  ASSERT_EQ(2u, b.code.callFixups.size());
  EXPECT_EQ(1, b.code.callFixups[0].position);
  EXPECT_EQ(&mainProgram, b.code.callFixups[0].target);
  EXPECT_EQ(54, b.code.callFixups[1].position);
  EXPECT_EQ(&q, b.code.callFixups[1].target);
  ASSERT_EQ(2u, b.map.calls.size());
  EXPECT_EQ(310, b.map.calls[1].site);

  patchRelative(b, 54, qCode);
  patchRelative(b, 1, mainProgramCode);
  EXPECT_EQ("E9 17 00", program().substr(0, 8));
  EXPECT_EQ("E8 E0 FF", program().substr(53 * 3));
  EXPECT_EQ(56, outputPosition(b));
}

// The byte that would make the program longer than 65280 bytes stops the run with its
// message; the bytes before it stay, the first byte of a word included.
TEST_F(Emit, theByteBeyondTheLargestProgramStopsTheRun) {
  run.out.capture = true;
  for (std::uint32_t i = 0; i + 1 < maxProgramSize; ++i) emitByte(b, 0x90);
  std::string message;
  try {
    emitWord(b, 0x1234);
    ADD_FAILURE() << "the word was written whole";
  } catch (const RunStop& stop) {
    EXPECT_EQ(0, stop.exitStatus);
  }
  message = takeCapturedOutput(run.out);
  EXPECT_EQ(showCp866(cp866(u8"программа слишком велика\r\n")), showCp866(message));
  EXPECT_EQ(maxProgramSize, outputSize());
  EXPECT_EQ(0x34, b.code.bytes[maxProgramSize - 1]);
}

}  // namespace
