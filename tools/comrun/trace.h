// trace: the trace of a run and the text of an instruction (trace.cpp).
#pragma once

#include "machine.h"

#include <string>
#include <unordered_map>

namespace comemu {

TraceRegisters readTraceRegisters(uc_engine* uc);

// Starts the line of the instruction about to run at `address`, completing the one before.
void traceInstruction(Machine& m, std::uint16_t cs, std::uint64_t address);

// Completes the pending line with the registers that differ from those before it.
void finishTraceLine(Machine& m, const TraceRegisters& now);

// Gives the trace's whole lines to their writer; a writer that fails stops the run.
void flushTrace(Machine& m);

// "1000:0100  B4 02               mov ah, 2" (padded for the registers that follow) for the
// instruction at `address`, the bytes as memory holds them now. With a cache, an instruction
// whose bytes and IP are unchanged is not decoded again.
std::string describeInstruction(const Machine& m, std::uint16_t cs, std::uint64_t address,
                                std::unordered_map<std::uint64_t, DisasmInstruction>* cache = nullptr);

}  // namespace comemu
