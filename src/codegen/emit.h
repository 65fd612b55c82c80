// The code image and its emission. Every byte of the program goes through emitByte into
// an image kept in memory; codegen/output_file.h writes it out whenever the run stops.
// A forward jump is emitted as a placeholder that returns the position of its operand,
// and patchJumpHere points it at the current position once the target is reached; calls
// are recorded as fix-ups and patched at the end.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "support/files.h"

struct BlockRecord;

constexpr std::uint32_t maxProgramSize = 65280;  // the largest .COM program DOS loads

struct CallFixup {
  std::uint16_t position;  // output position of a call's 2-byte operand (1 for the head's jump)
  BlockRecord* target;     // the block the instruction goes to
};

// The file the program goes to: written to a temporary file beside it and renamed into
// place, so that no reader ever sees a mix of two runs (codegen/output_file.h).
struct ProgramFile {
  std::string path = "res.com";  // the target, as named
  ReplacedFile written;          // the file being written, once created
  bool inMemory = false;         // no file at all: the caller takes the bytes from the image
};

struct CodeGenerator {
  std::unique_ptr<std::uint8_t[]> image;  // room for the largest program; the first `size` bytes are the program
  std::uint16_t size = 0;                 // bytes in the program
  std::uint16_t position = 0;             // where the next byte goes
  std::vector<CallFixup> callFixups;      // oldest first; applied newest first
  BlockRecord* currentBlock = nullptr;    // the block whose code is being compiled
  ProgramFile file;                       // where the bytes go
};
extern CodeGenerator output;

void resetCodeGenerator();  // a fresh record for a new run (closes a file left open)
void allocateImage();       // room for the largest program, before the first byte

[[noreturn]] void refuseProgramSize();

inline void emitByte(std::uint8_t b) {
  if (output.position >= maxProgramSize) refuseProgramSize();  // checked here, so no caller can skip it
  output.image[output.position++] = b;
  if (output.position > output.size) output.size = output.position;
}
inline void emitBytes(std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) emitByte(b);
}
void emitWord(std::uint16_t w);  // low byte first
inline std::uint16_t outputPosition() { return output.position; }
void setOutputPosition(std::uint16_t p);  // at most the size of the program
inline std::uint16_t outputSize() { return output.size; }
inline std::uint16_t runtimeAddress(std::uint16_t position) { return static_cast<std::uint16_t>(position + 256); }

// The rel16 operand that, written at the current position, reaches `target`.
inline void emitRelativeTo(std::uint16_t target) {
  emitWord(static_cast<std::uint16_t>(target - outputPosition() - 2));
}
// Points the rel16 operand at `operand` at `target`; the output position stays where it was.
void patchRelative(std::uint16_t operand, std::uint16_t target);
inline void patchJumpHere(std::uint16_t operand) { patchRelative(operand, outputPosition()); }

// jmp rel16 with the displacement still 0               E9 00 00
// Returns the operand's position, for patchJumpHere.
inline std::uint16_t emitJumpPlaceholder() {
  emitByte(0xE9);
  std::uint16_t operand = outputPosition();
  emitWord(0);
  return operand;
}

// pop ax; test al,1; jnz +3; jmp false exit             58 A8 01 75 03 E9 00 00
// Returns the position of the jmp's operand, for patchJumpHere.
inline std::uint16_t emitConditionTest() {
  emitByte(0x58);
  emitBytes({0xA8, 0x01});
  emitBytes({0x75, 0x03});
  return emitJumpPlaceholder();
}

void addCallFixup(std::uint16_t position, BlockRecord* target);
