// Output file and code emission. Every byte of res.com goes through emitByte. The
// file's bytes are kept in memory and written out whenever the run stops, so res.com
// always holds exactly what was emitted and patched up to that point. Forward jumps
// are patched as soon as their target is known, calls at the end by resolveCallFixups.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

struct BlockRecord;

constexpr std::uint32_t maxProgramSize = 65280;   // the largest .COM program DOS loads

struct CallFixup {
  std::uint16_t position;   // output position of a call's 2-byte operand (1 for the head's jump)
  BlockRecord* target;      // the block the instruction goes to
};

struct CodeGenerator {
  std::unique_ptr<std::uint8_t[]> image;   // room for the largest program; the first `size` bytes are res.com
  std::uint16_t size = 0;            // bytes in the file
  std::uint16_t position = 0;        // where the next byte goes
  int fd = -1;                       // res.com, once created
  std::vector<CallFixup> callFixups; // oldest first; applied newest first
};
extern CodeGenerator output;

void resetCodeGenerator();
void generateCode();          // the whole code generation after a successful scan
void closeOutputFile();       // writes the bytes to res.com and closes it (if it was created)

[[noreturn]] void refuseProgramSize();

inline void emitByte(std::uint8_t b) {
  if (output.position >= maxProgramSize) refuseProgramSize();   // checked here, so no caller can skip it
  output.image[output.position++] = b;
  if (output.position > output.size) output.size = output.position;
}
void emitWord(std::uint16_t w);             // low byte first
inline std::uint16_t outputPosition() { return output.position; }
void setOutputPosition(std::uint16_t p);    // at most the size of the file
inline std::uint16_t outputSize() { return output.size; }
inline std::uint16_t runtimeAddress(std::uint16_t position) { return static_cast<std::uint16_t>(position + 256); }

void addCallFixup(std::uint16_t position, BlockRecord* target);
