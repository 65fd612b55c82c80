// decode: what the code hook reads of the instructions about to run (decode.cpp).
#pragma once

#include "machine.h"

#include <cstdint>
#include <vector>

namespace comemu {

bool isPrefix(std::uint8_t byte);

// Every address at which an instruction would start with FF /3 or FF /5 with a register
// operand, prefixes included: the library aborts translating them, so they are made exits of
// the engine and stop the run as the invalid opcodes they are.
std::vector<std::uint64_t> findAbortingEncodings(const Machine& m);

// The memory operand of an instruction with 32-bit addressing (a 67 prefix), if it has one.
struct MemoryOperand {
  bool present;
  int segment;  // UC_X86_REG_xS
  std::uint32_t offset;
};
MemoryOperand offset32(const Machine& m, std::uint64_t address, const Prefixes& p);

// "ES", "CS", "SS", "DS", "FS", "GS" for a segment register's id.
const char* segmentName(int reg);

// Whether an instruction starting with this byte (no prefix) may move SP down; then
// checkStack stops the run (false) when it would take SP into the program or below 0.
bool buildsStack(std::uint8_t first);
bool checkStack(Machine& m, std::uint64_t address, std::uint8_t op, std::uint16_t cs, std::uint16_t ip);

// Whether the instruction at `address` may load CS: a far jump, call or return, or IRET.
bool loadsCs(const Machine& m, std::uint64_t address, const Prefixes& p);

}  // namespace comemu
