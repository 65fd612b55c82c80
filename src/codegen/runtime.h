// Code sequences of the run-time model that several compilers emit: block entry and
// exit, and the walk along the static links to the frame of an enclosing block.
#pragma once

#include <cstdint>

#include "codegen/emit.h"
#include "scanner/block_tree.h"
#include "scanner/tokens.h"

// push bp; mov bp,sp; sub sp,frameSize                 55 89 E5 81 EC lo hi
inline void emitEntryCode(std::uint16_t frameSize) {
  emitByte(0x55);
  emitBytes({0x89, 0xE5});
  emitBytes({0x81, 0xEC});
  emitWord(frameSize);
}

// mov sp,bp; pop bp; ret returnPop                     89 EC 5D C2 lo hi
inline void emitExitCode(std::uint16_t returnPop) {
  emitBytes({0x89, 0xEC});
  emitByte(0x5D);
  emitByte(0xC2);
  emitWord(returnPop);
}

// mov di,bp                                            89 EF
inline void emitFramePointerToDi() { emitBytes({0x89, 0xEF}); }

// mov di,[di+4]: one step along the static links        8B 7D 04
inline void emitStaticLinkStep() { emitBytes({0x8B, 0x7D, 0x04}); }

// The level of the block being compiled: the level of the code's own frame.
inline std::int16_t currentLevel() { return output.currentBlock->level; }

// 89 EF, then one 8B 7D 04 per level from the current block out to `declaringLevel`.
inline void emitStaticLinkWalk(std::int16_t declaringLevel) {
  emitFramePointerToDi();
  for (std::int32_t n = currentLevel(); n > declaringLevel; --n) emitStaticLinkStep();
}

// The same walk for a variable or function name, each step traced as ">".
void emitTracedStaticLinkWalk(std::int16_t declaringLevel);

// The entry of an identifier token: in the table of the block that declares it, found
// from the current block outwards by level. None when the walk runs past the main program.
NameEntry* declaringEntry(const Token& token);

// lea ax,[di+disp]; push ax                            8D 85 lo hi 50
inline void emitPushAddress(std::uint16_t displacement) {
  emitBytes({0x8D, 0x85});
  emitWord(displacement);
  emitByte(0x50);
}

// mov ax,imm; push ax                                  B8 lo hi 50
inline void emitPushImmediate(std::uint16_t value) {
  emitByte(0xB8);
  emitWord(value);
  emitByte(0x50);
}

// push di; call rel16 (placeholder 00 00), recorded for patching at the end
inline void emitCall(BlockRecord* target) {
  addCallFixup(static_cast<std::uint16_t>(outputPosition() + 2), target);
  emitByte(0x57);
  emitByte(0xE8);
  emitWord(0);
}
