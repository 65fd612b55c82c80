// The trace: a line per instruction that ran, "CS:IP  bytes  disassembly", completed at the
// next instruction by the registers it changed, handed to the trace writer (or sent to the
// parent of an isolated run) in chunks of whole lines.
#include "trace.h"
#include "wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace comemu {

// Turns each executed instruction into a line of text and gathers the lines in the Machine until
// there is enough to write. traceInstruction reads the registers once: that snapshot completes the
// pending line and becomes the starting state of the next. The last instruction of a run has no
// successor, so its line needs a finishTraceLine call of its own, and then flushTrace for the text
// still below a chunk.
constexpr std::size_t traceChunk = 64 * 1024;  // trace bytes held before a write

// The order is shared with traceNames and the loops below: 0 to 7 are the general registers, 8 to
// 13 the segment registers, 14 the flags.
constexpr int traceIds[15] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX, UC_X86_REG_ESP,
                              UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_ES,  UC_X86_REG_CS,
                              UC_X86_REG_SS,  UC_X86_REG_DS,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS};

constexpr const char* traceNames[15] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",   "DI",
                                        "ES", "CS", "SS", "DS", "FS", "GS", "FLAGS"};

TraceRegisters readTraceRegisters(uc_engine* uc) {
  TraceRegisters r{};
  void* pointers[15];
  for (int i = 0; i < 15; ++i) pointers[i] = &r.values[i];
  uc_reg_read_batch(uc, const_cast<int*>(traceIds), pointers, 15);
  for (int i = 8; i < 14; ++i) r.values[i] &= 0xFFFF;
  return r;
}

// Hands over the gathered text and drops it even when the write fails. A failure turns tracing off
// and is recorded in the result; it stops the run only if nothing else has stopped it yet.
void flushTrace(Machine& m) {
  if (m.traceText.empty()) return;
  bool written = true;
  int error = 0;
  if (m.sink == OutputSink::parentPipe) {
    written = writeFrame(m.sinkDescriptor, FrameKind::trace, m.traceText, error);
  } else {
    // A writer that fails without setting errno then reports 0, not an error left by an earlier
    // call.
    errno = 0;
    written = m.options->traceWriter(m.traceText.data(), m.traceText.size());
    error = errno;
  }
  m.traceText.clear();
  if (written) return;
  m.tracing = false;
  m.result->traceFailed = true;
  m.result->traceError = error;
  if (!m.stopped && m.uc)
    stopRun(m, ComStop::fault, std::string("cannot write the trace: ") + std::strerror(error),
            readRegister(m.uc, UC_X86_REG_CS), static_cast<std::uint16_t>(m.lastAddress - m.lastCs * 16u));
}

// Compares the registers before and after the pending instruction. Without a pending line it does
// nothing, so a repeated call adds no second line.
void finishTraceLine(Machine& m, const TraceRegisters& now) {
  if (!m.tracePending) return;
  m.tracePending = false;
  std::string changes;
  for (int i = 0; i < 15; ++i) {
    std::uint32_t before = m.traceBefore.values[i], after = now.values[i];
    if (before == after || (i == 9))  // CS changes show in the next line's address
      continue;
    if (i == 14) {
      after &= 0xFFFF;
      if ((before & 0xFFFF) == after) continue;
    }
    // The 32-bit name appears only when the upper half changed: 0001FFFF to 00020000 in EAX gives
    // EAX=00020000, but 00011234 to 00011235 gives AX=1235.
    bool wide = i < 8 && (before >> 16) != (after >> 16);
    if (!changes.empty()) changes += ' ';
    if (wide) changes += 'E';
    changes += traceNames[i];
    changes += '=';
    changes += hex(wide ? after : after & 0xFFFF, wide ? 8 : 4);
  }
  std::string line = m.traceLine;
  if (!changes.empty()) {
    line += changes;  // after the padding of the disassembly
  } else {
    while (!line.empty() && line.back() == ' ') line.pop_back();
  }
  m.traceText += line;
  m.traceText += '\n';
  if (m.traceText.size() >= traceChunk) flushTrace(m);
}

std::string describeInstruction(const Machine& m, std::uint16_t cs, std::uint64_t address,
                                std::unordered_map<std::uint64_t, DisasmInstruction>* cache) {
  // The offset within the segment: address 10125 with CS 1000 (hex) gives 0125.
  auto ip = static_cast<std::uint16_t>(address - std::uint64_t{cs} * 16);
  std::size_t available = address < m.memory.size() ? std::min<std::size_t>(15, m.memory.size() - address) : 0;
  // Within the segment only: the disassembler sees the bytes up to offset FFFF.
  available = std::min<std::size_t>(available, 0x10000 - ip);
  DisasmInstruction d{};
  auto cached = cache ? cache->find(address) : decltype(cache->end()){};
  // A program may rewrite its code or reach one address through another CS, so an entry counts
  // only if its offset and bytes still match. The size check comes before memcmp to keep the
  // comparison inside the available bytes.
  if (cache && cached != cache->end() && cached->second.address == ip && cached->second.size != 0 &&
      cached->second.size <= available &&
      std::memcmp(cached->second.bytes, &m.memory[address], cached->second.size) == 0) {
    d = cached->second;
  } else if (available > 0) {
    d = disassembleOne(&m.memory[address], available, ip);
    if (cache && cache->size() >= 65536) cache->clear();  // code all over memory: start again rather than grow
    if (cache) (*cache)[address] = d;
  }
  std::string text = location(cs, ip) + "  ";
  std::string bytes;
  // Bytes that do not decode are shown one at a time, and none when the address is outside memory.
  std::size_t shown = d.size ? d.size : std::min<std::size_t>(available, 1);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) bytes += ' ';
    bytes += hex(m.memory[address + i], 2);
  }
  // Pads to a column of 20, with at least two spaces after longer encodings: "F7 F3" gets 15
  // spaces.
  bytes.resize(std::max<std::size_t>(bytes.size() + 2, 20), ' ');
  std::string code = d.size ? d.text : "(bytes that are no instruction)";
  code.resize(std::max<std::size_t>(code.size() + 2, 28), ' ');
  return text + bytes + code;
}

void traceInstruction(Machine& m, std::uint16_t cs, std::uint64_t address) {
  TraceRegisters now = readTraceRegisters(m.uc);
  finishTraceLine(m, now);
  // Completing the previous line may have flushed a chunk, and a failed write turns tracing off.
  if (!m.tracing) return;
  m.traceBefore = now;
  m.traceLine = describeInstruction(m, cs, address, &m.decoded);
  m.tracePending = true;
}

}  // namespace comemu
