// Code sequences of the run-time model that several compilers emit: block entry and
// exit, and the walk along the static links to the frame of an enclosing block.
#pragma once

#include <cstdint>

#include "codegen/emit.h"
#include "scanner/block_tree.h"
#include "scanner/tokens.h"

// The head of every program at 100h: jmp main (its operand a placeholder, fixed up with the
// calls at the end), then copyBytes, the block copy of strings: push bp; mov bp,sp;
// mov di,[bp+6]; mov si,[bp+8]; mov cx,[bp+4]; cld; rep movsb; mov sp,bp; pop bp; ret 6.
constexpr std::uint16_t headJumpOperand = 1;  // output position of the jump's operand
constexpr std::uint16_t headJumpSize = 3;
constexpr std::uint16_t headSize = 24;  // the jump and copyBytes
void emitProgramHead(BackEnd& b);

// push bp; mov bp,sp; sub sp,frameSize                 55 89 E5 81 EC lo hi
inline void emitEntryCode(BackEnd& b, std::uint16_t frameSize) {
  emitByte(b, 0x55);
  emitBytes(b, {0x89, 0xE5});
  emitBytes(b, {0x81, 0xEC});
  emitWord(b, frameSize);
}

// mov sp,bp; pop bp; ret returnPop                     89 EC 5D C2 lo hi
inline void emitExitCode(BackEnd& b, std::uint16_t returnPop) {
  emitBytes(b, {0x89, 0xEC});
  emitByte(b, 0x5D);
  emitByte(b, 0xC2);
  emitWord(b, returnPop);
}

// mov di,bp                                            89 EF
inline void emitFramePointerToDi(BackEnd& b) { emitBytes(b, {0x89, 0xEF}); }

// mov di,[di+4]: one step along the static links        8B 7D 04
constexpr std::uint16_t staticLinkStepSize = 3;
inline void emitStaticLinkStep(BackEnd& b) { emitBytes(b, {0x8B, 0x7D, 0x04}); }

// The level of the block being compiled: the level of the code's own frame.
inline std::int16_t currentLevel(const BackEnd& b) { return b.block->level; }

// 89 EF, then one 8B 7D 04 per level from the current block out to `declaringLevel`.
inline void emitStaticLinkWalk(BackEnd& b, std::int16_t declaringLevel) {
  emitFramePointerToDi(b);
  for (std::int32_t n = currentLevel(b); n > declaringLevel; --n) emitStaticLinkStep(b);
}

// The same walk for a variable or function name, each step traced as ">".
void emitTracedStaticLinkWalk(BackEnd& b, std::int16_t declaringLevel);

// A function's own result from inside it: the address `displacement` above BP. The walk to
// the level that declares the function's name is traced as ever, but its one step is not
// emitted: the result lies in this very frame.
void emitOwnResultAddress(BackEnd& b, std::int16_t declaringLevel, std::uint16_t displacement);

// The entry of an identifier token: in the table of the block that declares it, found
// from the current block outwards by level. None when the walk runs past the main program.
NameEntry* declaringEntry(const BackEnd& b, const Token& token);

// lea ax,[di+disp]; push ax                            8D 85 lo hi 50
inline void emitPushAddress(BackEnd& b, std::uint16_t displacement) {
  emitBytes(b, {0x8D, 0x85});
  emitWord(b, displacement);
  emitByte(b, 0x50);
}

// mov ax,imm; push ax                                  B8 lo hi 50
inline void emitPushImmediate(BackEnd& b, std::uint16_t value) {
  emitByte(b, 0xB8);
  emitWord(b, value);
  emitByte(b, 0x50);
}

// push di; call rel16 (placeholder 00 00), recorded for patching at the end
void emitCall(BackEnd& b, BlockRecord* target);
