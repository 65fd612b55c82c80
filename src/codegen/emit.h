// The code image and its emission. Every byte of the program goes through emitByte into
// an image kept in memory (codegen/back_end.h); codegen/output_file.h writes it out
// whenever the run stops. A forward jump is emitted as a placeholder that returns the
// position of its operand, and patchJumpHere points it at the current position once the
// target is reached; calls are recorded as fix-ups and patched at the end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "codegen/back_end.h"

void allocateImage(BackEnd& b);  // room for the largest program, before the first byte

[[noreturn]] void refuseProgramSize(BackEnd& b);
// Compile events: `events` records what this back end writes (support/events.h).
void watchEvents(BackEnd& b, CompileEvents& events);
// Records the bytes just written from `from` on as a compile event of `kind`, after what
// was emitted before them.
void recordWritten(BackEnd& b, EventKind kind, std::uint16_t from, std::string_view waitsFor = {});

inline void putByte(BackEnd& b, std::uint8_t byte) {
  CodeImage& code = b.code;
  if (code.position >= maxProgramSize) refuseProgramSize(b);  // checked here, so no caller can skip it
  code.bytes[code.position++] = byte;
  if (code.position > code.size) code.size = code.position;
}
inline void emitByte(BackEnd& b, std::uint8_t byte) { putByte(b, byte); }
// Several bytes at once: one bound check and one update of position and size, as the
// stores through the image may alias them; near the end of the room, byte by byte, so
// that the refusal comes at the same byte.
inline void emitBytes(BackEnd& b, std::initializer_list<std::uint8_t> bytes) {
  CodeImage& code = b.code;
  std::uint32_t position = code.position;
  std::uint32_t end = position + static_cast<std::uint32_t>(bytes.size());
  if (end > maxProgramSize) [[unlikely]] {
    for (std::uint8_t byte : bytes) putByte(b, byte);
    return;
  }
  std::uint8_t* to = code.bytes.get() + position;
  for (std::uint8_t byte : bytes) *to++ = byte;
  code.position = static_cast<std::uint16_t>(end);
  if (end > code.size) code.size = static_cast<std::uint16_t>(end);
}
void emitWord(BackEnd& b, std::uint16_t w);  // low byte first
inline std::uint16_t outputPosition(const BackEnd& b) { return b.code.position; }
// Moves where the next byte goes: at most to the end of the program.
inline void setOutputPosition(BackEnd& b, std::uint16_t p) { b.code.position = p <= b.code.size ? p : b.code.size; }
inline std::uint16_t runtimeAddress(std::uint16_t position) {
  return static_cast<std::uint16_t>(position + programOrigin);
}

// The rel16 operand that, written at the current position, reaches `target`.
inline void emitRelativeTo(BackEnd& b, std::uint16_t target) {
  emitWord(b, static_cast<std::uint16_t>(target - outputPosition(b) - 2));
}
// Points the rel16 operand at `operand` at `target`; the output position stays where it
// was. `kind` tells the compile events a jump's patch from a call's fix-up at the end.
void patchRelative(BackEnd& b, std::uint16_t operand, std::uint16_t target, EventKind kind = EventKind::patch);
inline void patchJumpHere(BackEnd& b, std::uint16_t operand) { patchRelative(b, operand, outputPosition(b)); }
// A jump left to the very next instruction: its 00 00 already reach it, so the image is
// left as it is and only the compile events get the patch (the same two bytes).
inline void patchJumpToNext(BackEnd& b, std::uint16_t operand) {
  if (b.run.events) [[unlikely]]
    patchRelative(b, operand, static_cast<std::uint16_t>(operand + 2));
}

// jmp rel16 with the displacement still 0               E9 00 00
// Returns the operand's position, for patchJumpHere.
std::uint16_t emitJumpPlaceholder(BackEnd& b);

// pop ax; test al,1; jnz +3; jmp false exit             58 A8 01 75 03 E9 00 00
// Returns the position of the jmp's operand, for patchJumpHere.
inline std::uint16_t emitConditionTest(BackEnd& b) {
  emitByte(b, 0x58);
  emitBytes(b, {0xA8, 0x01});
  emitBytes(b, {0x75, 0x03});
  return emitJumpPlaceholder(b);
}

void addCallFixup(BackEnd& b, std::uint16_t position, BlockRecord* target);
