// machine: one run of a .COM image on the unicorn engine, as the files of the emulator share
// it: the machine's state as the hooks see it (machine.cpp runs it and holds the code hook,
// dos_services.cpp answers its interrupts, trace.cpp writes its trace), and the helpers they
// have in common. Nothing here is part of comemu's interface (comemu.h).
#pragma once

#include "comemu.h"

#include <unicorn/unicorn.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "disasm.h"

namespace comemu {

constexpr std::uint16_t programSegment = comProgramSegment;
constexpr std::uint64_t segmentBase = std::uint64_t{programSegment} * 16;
constexpr std::size_t segmentSize = 0x10000;
constexpr std::size_t maxImageSize = segmentSize - 0x100;  // 65,280 bytes
constexpr std::uint64_t memorySize = 0x100000;             // the 1 MiB of real mode
constexpr std::uint8_t endOfInput = 0x1A;                  // Ctrl-Z
constexpr std::size_t recentCount = 8;                     // instructions kept for the report of a stop
constexpr std::uint32_t carryFlag = 0x0001;
constexpr std::uint32_t zeroFlag = 0x0040;

using Clock = std::chrono::steady_clock;

// The engine's ids of the general registers, in the order of their encoding (EAX ECX EDX EBX
// ESP EBP ESI EDI), and of the segment registers (ES CS SS DS FS GS).
constexpr int generalIds[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                               UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};

constexpr int segmentIds[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                               UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};

// Registers as the trace compares them from one instruction to the next.
struct TraceRegisters {
  std::uint32_t values[15];  // EAX ECX EDX EBX ESP EBP ESI EDI, ES CS SS DS FS GS, EFLAGS
};

// Where the output goes: kept in the result, given to options.outputWriter, or sent to the
// parent of an isolated run in frames of the wire protocol (wire.h).
enum class OutputSink { keep, writer, parentPipe };

// The 1 MiB of a run: its own, or the zygote's spare, already mapped into the spare engine.
struct Memory {
  std::vector<std::uint8_t> owned;
  std::uint8_t* bytes = nullptr;
  std::size_t size() const { return memorySize; }
  std::uint8_t* data() const { return bytes; }
  std::uint8_t* begin() const { return bytes; }
  std::uint8_t& operator[](std::size_t i) const { return bytes[i]; }
};

struct Machine {  // one run, as the hooks see it
  Memory memory;  // the 1 MiB, mapped into each engine
  uc_engine* uc;
  const ComRunOptions* options;
  ComRunResult* result;
  std::size_t inputPosition;  // next byte of options->input to serve
  std::string keys;           // bytes read from options->keyboard, not yet served
  bool keyboardEnded;         // it has reached its end
  // The steps: the kind of watch point at each offset of the program segment (0 for none,
  // else 1 + ComStepKind), empty without watch points, and the depth of calls.
  std::vector<std::uint8_t> watchKinds;
  int depth;
  std::uint64_t sliceEnd;  // value of result->executed at which the slice ends
  bool stopped;            // a hook has ended the run and filled in result->stop
  bool sliceEnded;         // the code hook stopped the engine at the slice's end
  std::uint16_t resumeIp;  // and the offset of the instruction it stopped before (the
                           // library leaves the linear address in EIP after such a stop)
  // The main program's frame.
  bool hasEntry;  // the head's jump leads to the entry code at entryAddress
  std::uint64_t entryAddress;
  bool hasReturn;  // the main exit code's ret 0 is at returnAddress
  std::uint64_t returnAddress;
  bool entered;                // the main entry code has run
  std::uint16_t frameSegment;  // SS when the main entry code ran
  std::uint16_t frameBase;     // the main program's BP
  bool frameCaptured;          // result->frame holds the frame at the main return
  // The instruction that ran last (its code hook was the last one called).
  std::uint64_t lastAddress;
  std::uint32_t lastSize;
  std::uint16_t lastCs;
  std::uint16_t cs;       // CS as the code hook knows it
  bool csMayHaveChanged;  // the last instruction may have loaded CS
  // Clocks.
  Clock::time_point startTime;
  std::int64_t cpuStartNs;
  // The memory the process uses, looked at now and then: code that rewrites itself makes the
  // library translate anew at each write, and the translations of one engine are never freed.
  int statmDescriptor;              // /proc/self/statm, or -1
  std::uint64_t engineStartMemory;  // resident bytes when the slice's engine was opened
  Clock::time_point memoryCheckedAt;
  // The stack: the end of the image, below which a falling SP has run into the program.
  std::uint32_t imageEnd;
  // The last instructions that ran: linear addresses and their CS, a ring.
  std::uint64_t recentAddress[recentCount];
  std::uint16_t recentCs[recentCount];
  std::uint64_t recentNext;
  // The trace: the line of the instruction about to run, completed by the registers it
  // changed at the next instruction (or at the end), and the registers before it.
  bool tracing;
  bool tracePending;
  std::string traceLine;
  TraceRegisters traceBefore;
  std::string traceText;                                         // whole lines not yet given to the writer
  std::unordered_map<std::uint64_t, DisasmInstruction> decoded;  // by linear address, for the
      // trace: decoding anew only where the bytes have changed
  // Output not yet written, and since when.
  OutputSink sink;
  int sinkDescriptor;
  std::string pending;
  Clock::time_point pendingSince;
};

// In a runner forked from the zygote: an engine that the zygote opened over spareMemory and
// never ran, for the run's first slice. Opening an engine in a new process costs some two
// milliseconds of first touches of memory, more than a short run takes.
extern uc_engine* spareEngine;
extern std::uint8_t* spareMemory;

// Maps the 1 MiB at `memory` into an engine, and the guard page above it.
bool mapMemory(uc_engine* uc, std::uint8_t* memory);

// Runs the image to its stop; the output goes to `sink` (for parentPipe, frames on
// sinkDescriptor, as the trace does).
ComRunResult runMachine(const std::vector<std::uint8_t>& image, const ComRunOptions& options, OutputSink sink,
                        int sinkDescriptor);

// Registers and memory as the hooks read them.
std::uint16_t readRegister(uc_engine* uc, int reg);
std::uint32_t readRegister32(uc_engine* uc, int reg);
void writeRegister(uc_engine* uc, int reg, std::uint16_t value);
void setFlag(uc_engine* uc, std::uint32_t mask, bool on);
std::uint8_t memoryByte(const Machine& m, std::uint64_t address);  // 0 beyond the 1 MiB

// The prefixes of the instruction at `address`: how many, and which segment override and
// address-size prefix they hold.
struct Prefixes {
  std::size_t count;
  int segment;     // UC_X86_REG_xS of an override, or 0
  bool address32;  // 67
};
Prefixes readPrefixes(const Machine& m, std::uint64_t address);

// The address after the instruction that ran last, its offset wrapping within the segment.
std::uint64_t nextAddress(const Machine& m);

// Ends the run with `stop`, its message and place; the program's own end with its code.
void stopRun(Machine& m, ComStop stop, const std::string& message, std::uint16_t cs, std::uint16_t ip);
void exitProgram(Machine& m, int code, std::uint16_t cs, std::uint16_t ip);

// A byte the program writes; what is pending, written (a failure stops the run).
void writeOutput(Machine& m, std::uint8_t byte);
void flushOutput(Machine& m);
void flushOutputIfDue(Machine& m);

// The next byte for a keyboard service: of options.input, then of options.keyboard. With
// `wait`, waits for a key at the keyboard; false when there is none (or no more).
bool nextInput(Machine& m, std::uint8_t& byte, bool wait);

// The interrupt and port hooks (dos_services.cpp).
void onInterrupt(uc_engine* uc, std::uint32_t number, void* data);
std::uint32_t onPortIn(uc_engine* uc, std::uint32_t port, int size, void* data);
void onPortOut(uc_engine* uc, std::uint32_t port, int size, std::uint32_t value, void* data);

// Text: hex(0x1F, 4) "001F"; location(cs, ip) "1000:0120"; seconds(1500) "1.5 s".
std::string hex(unsigned value, int digits);
std::string location(std::uint16_t cs, std::uint16_t ip);
std::string seconds(std::uint32_t ms);

}  // namespace comemu
