// Code sequences of the run-time model that need the block tree.
#include "codegen/runtime.h"

#include "scanner/block_tree.h"
#include "support/output.h"

void emitTracedStaticLinkWalk(BackEnd& b, std::int16_t declaringLevel) {
  emitFramePointerToDi(b);
  for (std::int32_t n = currentLevel(b); n > declaringLevel; --n) {
    writeChar(b.run.out, '>');
    emitStaticLinkStep(b);
  }
}

void emitOwnResultAddress(BackEnd& b, std::int16_t declaringLevel, std::uint16_t displacement) {
  emitFramePointerToDi(b);
  for (std::int32_t n = currentLevel(b); n > declaringLevel; --n) {
    writeChar(b.run.out, '>');
    // The walk's last step leads to the frame that declares the name, one level out; the
    // result lies in the function's own frame, so the address takes the step's place. A
    // step that would pass the end of the room is still written: the run stops in it, with
    // as many of its bytes in the program as fit.
    if (n - 1 > declaringLevel || std::uint32_t{outputPosition(b)} + staticLinkStepSize > maxProgramSize)
      emitStaticLinkStep(b);
  }
  emitPushAddress(b, displacement);
}

NameEntry* declaringEntry(const BackEnd& b, const Token& token) {
  BlockRecord* block = b.block;
  while (block && block->level > token.value) block = block->parent;
  return block ? entryAt(block->identifiers, token.ref) : nullptr;
}

void emitCall(BackEnd& b, BlockRecord* target) {
  addCallFixup(b, static_cast<std::uint16_t>(outputPosition(b) + 2), target);
  emitByte(b, 0x57);
  std::uint16_t start = outputPosition(b);
  putByte(b, 0xE8);
  putByte(b, 0);
  putByte(b, 0);
  if (b.run.events) [[unlikely]]
    recordWritten(b, EventKind::placeholder, start, "call " + target->name);
}

void emitProgramHead(BackEnd& b) {
  constexpr std::uint8_t jump[headJumpSize] = {0xE9, 0xA7,
                                               0xA9};  // jmp rel16, the operand's bytes as they stand until fixed up
  constexpr std::uint8_t copyBytes[headSize - headJumpSize] = {
      0x55, 0x89, 0xE5, 0x8B, 0x7E, 0x06, 0x8B, 0x76, 0x08, 0x8B, 0x4E,
      0x04, 0xFC, 0xF3, 0xA4, 0x89, 0xEC, 0x5D, 0xC2, 0x06, 0x00,
  };
  std::uint16_t start = outputPosition(b);
  for (std::uint8_t byte : jump) putByte(b, byte);
  if (b.run.events) [[unlikely]]
    recordWritten(b, EventKind::placeholder, start, "call MainProgram");
  for (std::uint8_t byte : copyBytes) emitByte(b, byte);
}
