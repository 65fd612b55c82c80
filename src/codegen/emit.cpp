// The code image and its emission.
#include "codegen/emit.h"

#include "codegen/code_map.h"
#include "support/cp866.h"
#include "support/fatal.h"

CodeGenerator output;

void resetCodeGenerator() {
  discardReplacement(output.file.written);
  output = CodeGenerator{};
}

void allocateImage() { output.image.reset(new std::uint8_t[maxProgramSize]); }

void refuseProgramSize() { fatal(Stop::programTooLarge); }

void emitWord(std::uint16_t w) {
  emitByte(static_cast<std::uint8_t>(w & 0xFF));
  emitByte(static_cast<std::uint8_t>(w >> 8));
}

void setOutputPosition(std::uint16_t p) { output.position = p <= output.size ? p : output.size; }

void patchRelative(std::uint16_t operand, std::uint16_t target) {
  std::uint16_t here = outputPosition();
  setOutputPosition(operand);
  emitWord(static_cast<std::uint16_t>(target - operand - 2));  // counted from the operand's end
  setOutputPosition(here);
}

void addCallFixup(std::uint16_t position, BlockRecord* target) {
  output.callFixups.push_back(CallFixup{position, target});
  mapCall(runtimeAddress(position), target);
}
