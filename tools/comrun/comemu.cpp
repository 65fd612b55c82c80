// Loads a .COM image into 1 MiB of memory that the run owns and runs it on the unicorn engine
// in slices of a million instructions; between slices the engine is closed and a fresh one
// opened over the same memory with the registers carried across, which keeps the library's
// translation cache from growing without bound under code that rewrites itself. One code
// hook sees every instruction: it counts them, watches the clocks, checks the segment's end
// and 32-bit offsets, and finds the main program's frame; the interrupt hook answers the DOS
// and BIOS services and tells processor exceptions from INT instructions by the instruction
// that ran last. The encodings on which the library aborts while translating (FF /3 and FF /5
// with a register operand) are made exits of the engine, found anew in memory before each
// slice, so that they stop the run as the invalid opcodes they are. runComImageIsolated runs
// all of this in a child process, forked from a small zygote process, and reads its output,
// trace and result from a pipe.
#include "comemu.h"
#include "sanitizer.h"

#include "support/cp866.h"

#include "disasm.h"

#include <unicorn/unicorn.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>
#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr std::uint16_t programSegment = 0x1000;
constexpr std::uint64_t segmentBase = std::uint64_t{programSegment} * 16;
constexpr std::size_t segmentSize = 0x10000;
constexpr std::size_t maxImageSize = segmentSize - 0x100;       // 65,280 bytes
constexpr std::uint64_t memorySize = 0x100000;                  // the 1 MiB of real mode
constexpr std::uint8_t endOfInput = 0x1A;                       // Ctrl-Z
constexpr std::uint64_t sliceLength = 1'000'000;                // instructions per engine
constexpr std::size_t outputChunk = 4096;                       // bytes held before a write
constexpr auto outputDelay = std::chrono::milliseconds(50);     // longest a written byte is held
constexpr std::uint64_t clockInterval = 4096;                   // instructions between looks at the clocks
constexpr auto memoryInterval = std::chrono::milliseconds(10);  // time between looks at the memory in use
constexpr std::uint64_t engineGrowthLimit = 128u << 20;         // growth of the process that ends a slice

using Clock = std::chrono::steady_clock;

// The registers a program can set, carried from one engine to the next.
struct Registers {
  std::uint32_t general[8];  // EAX ECX EDX EBX ESP EBP ESI EDI
  std::uint32_t eip, eflags;
  std::uint16_t segments[6];  // ES CS SS DS FS GS
  std::uint64_t cr0;
  std::uint8_t fpu[8][16];  // ST0..ST7, 80 bits each
  std::uint16_t fpsw, fpcw, fptag;
  std::uint8_t xmm[8][16];
  std::uint32_t mxcsr;
};

constexpr int generalIds[8] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX,
                               UC_X86_REG_ESP, UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI};
constexpr int segmentIds[6] = {UC_X86_REG_ES, UC_X86_REG_CS, UC_X86_REG_SS,
                               UC_X86_REG_DS, UC_X86_REG_FS, UC_X86_REG_GS};

constexpr std::size_t recentCount = 8;         // instructions kept for the report of a stop
constexpr std::size_t traceChunk = 64 * 1024;  // trace bytes held before a write

// Registers as the trace compares them from one instruction to the next.
struct TraceRegisters {
  std::uint32_t values[15];  // EAX ECX EDX EBX ESP EBP ESI EDI, ES CS SS DS FS GS, EFLAGS
};
constexpr int traceIds[15] = {UC_X86_REG_EAX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_EBX, UC_X86_REG_ESP,
                              UC_X86_REG_EBP, UC_X86_REG_ESI, UC_X86_REG_EDI, UC_X86_REG_ES,  UC_X86_REG_CS,
                              UC_X86_REG_SS,  UC_X86_REG_DS,  UC_X86_REG_FS,  UC_X86_REG_GS,  UC_X86_REG_EFLAGS};
constexpr const char* traceNames[15] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",   "DI",
                                        "ES", "CS", "SS", "DS", "FS", "GS", "FLAGS"};

// Where the output goes: kept in the result, given to options.outputWriter, or sent to the
// parent of an isolated run in frames of the pipe protocol below.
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

// In a runner forked from the zygote: an engine that the zygote opened over spareMemory and
// never ran, for the run's first slice. Opening an engine in a new process costs some two
// milliseconds of first touches of memory, more than a short run takes.
uc_engine* spareEngine = nullptr;
std::uint8_t* spareMemory = nullptr;

struct Machine {  // one run, as the hooks see it
  Memory memory;  // the 1 MiB, mapped into each engine
  uc_engine* uc;
  const ComRunOptions* options;
  ComRunResult* result;
  std::size_t inputPosition;  // next byte of options->input to serve
  std::uint64_t sliceEnd;     // value of result->executed at which the slice ends
  bool stopped;               // a hook has ended the run and filled in result->stop
  bool sliceEnded;            // the code hook stopped the engine at the slice's end
  std::uint16_t resumeIp;     // and the offset of the instruction it stopped before (the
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

// The 1 MiB, and above it a page that code may be fetched from but not run: the library
// translates a block of instructions ahead, and with nothing mapped there a block that runs
// up to the end of memory would fault at its first instruction instead of at 100000h.
constexpr std::uint64_t guardSize = 0x1000;

bool mapMemory(uc_engine* uc, std::uint8_t* memory) {
  return uc_mem_map_ptr(uc, 0, memorySize, UC_PROT_ALL, memory) == UC_ERR_OK &&
         uc_mem_map(uc, memorySize, guardSize, UC_PROT_EXEC) == UC_ERR_OK;
}

std::uint16_t readRegister(uc_engine* uc, int reg) {
  std::uint16_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}

std::uint32_t readRegister32(uc_engine* uc, int reg) {
  std::uint32_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}

void writeRegister(uc_engine* uc, int reg, std::uint16_t value) { uc_reg_write(uc, reg, &value); }

std::uint8_t memoryByte(const Machine& m, std::uint64_t address) {
  return address < m.memory.size() ? m.memory[address] : 0;
}

std::uint8_t readByte(const Machine& m, std::uint16_t segment, std::uint16_t offset) {
  return memoryByte(m, std::uint64_t{segment} * 16 + offset);
}

void setFlag(uc_engine* uc, std::uint32_t mask, bool on) {
  std::uint32_t flags = readRegister32(uc, UC_X86_REG_EFLAGS);
  flags = on ? flags | mask : flags & ~mask;
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

constexpr std::uint32_t carryFlag = 0x0001;
constexpr std::uint32_t zeroFlag = 0x0040;

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string location(std::uint16_t cs, std::uint16_t ip) { return hex(cs, 4) + ":" + hex(ip, 4); }

// The resident size of this process, 0 when it cannot be known.
std::uint64_t residentBytes(int statm) {
  char text[128];
  ssize_t got = statm < 0 ? -1 : pread(statm, text, sizeof text - 1, 0);
  if (got <= 0) return 0;
  text[got] = '\0';
  unsigned long long size = 0, resident = 0;
  if (std::sscanf(text, "%llu %llu", &size, &resident) != 2) return 0;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// 10000 -> "10 s", 1500 -> "1.5 s", 250 -> "0.25 s".
std::string seconds(std::uint32_t ms) {
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
    while (fraction.back() == '0') fraction.pop_back();
    text += "." + fraction;
  }
  return text + " s";
}

std::int64_t threadCpuNs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void stopRun(Machine& m, ComStop stop, const std::string& message, std::uint16_t cs, std::uint16_t ip) {
  m.result->stop = stop;
  m.result->message = message;
  m.result->stopCs = cs;
  m.result->stopIp = ip;
  m.stopped = true;
  uc_emu_stop(m.uc);
}

void exitProgram(Machine& m, int code, std::uint16_t cs, std::uint16_t ip) {
  stopRun(m, ComStop::exited, "", cs, ip);
  m.result->exitCode = code;
}

// ---- Output ----------------------------------------------------------------------------

// The pipe from an isolated run's child to its parent carries frames: a kind byte, a length
// of four bytes (low byte first) and that many bytes.
constexpr char frameOutput = 'O';  // bytes the program wrote
constexpr char frameResult = 'R';  // the run's ComRunResult, encoded as below

bool writeAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      error = done < 0 ? errno : EIO;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// Numbers in the pipe and on the zygote's socket: `count` bytes, low byte first.
void putLittleEndian(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t readLittleEndian(const char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

bool writeFrame(int fd, char kind, const std::string& payload, int& error) {
  std::string frame(1, kind);
  putLittleEndian(frame, payload.size(), 4);
  frame += payload;
  return writeAll(fd, frame.data(), frame.size(), error);
}

// Writes what is pending; a failure stops the run (when it is still going) and is kept in
// the result.
void flushTrace(Machine& m);

void flushOutput(Machine& m) {
  if (m.tracing) flushTrace(m);
  if (m.pending.empty()) return;
  int error = 0;
  bool written = false;
  if (m.sink == OutputSink::parentPipe) {
    written = writeFrame(m.sinkDescriptor, frameOutput, m.pending, error);
  } else {
    errno = 0;
    written = m.options->outputWriter(m.pending.data(), m.pending.size());
    error = errno;
  }
  m.pending.clear();
  if (written || m.result->outputFailed) return;
  m.result->outputFailed = true;
  m.result->outputError = error;
  if (!m.stopped && m.uc)
    stopRun(m, ComStop::fault, std::string("cannot write the output: ") + std::strerror(error),
            readRegister(m.uc, UC_X86_REG_CS), static_cast<std::uint16_t>(m.lastAddress - m.lastCs * 16u));
}

void flushOutputIfDue(Machine& m) {
  if (!m.pending.empty() && Clock::now() - m.pendingSince >= outputDelay) flushOutput(m);
}

void writeOutput(Machine& m, std::uint8_t byte) {
  if (m.sink == OutputSink::keep) {
    if (m.result->output.size() < m.options->outputLimit) m.result->output.push_back(static_cast<char>(byte));
    else m.result->outputTruncated = true;
    return;
  }
  if (m.pending.empty()) m.pendingSince = Clock::now();
  m.pending.push_back(static_cast<char>(byte));
  if (m.pending.size() >= outputChunk) flushOutput(m);
}

// ---- The trace ---------------------------------------------------------------------------

constexpr char frameTrace = 'T';  // lines of the trace (the pipe protocol below)

TraceRegisters readTraceRegisters(uc_engine* uc) {
  TraceRegisters r{};
  void* pointers[15];
  for (int i = 0; i < 15; ++i) pointers[i] = &r.values[i];
  uc_reg_read_batch(uc, const_cast<int*>(traceIds), pointers, 15);
  for (int i = 8; i < 14; ++i) r.values[i] &= 0xFFFF;
  return r;
}

// Gives the trace's whole lines to their writer; a writer that fails ends the trace.
void flushTrace(Machine& m) {
  if (m.traceText.empty()) return;
  bool written = true;
  int error = 0;
  if (m.sink == OutputSink::parentPipe) {
    written = writeFrame(m.sinkDescriptor, frameTrace, m.traceText, error);
  } else {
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

// Completes the pending line with the registers that differ from those before it.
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

// "1000:0100  B4 02  mov ah, 2" for the instruction at `address`; the bytes as memory holds
// them now. With a cache, an instruction whose bytes and IP are unchanged is not decoded again.
std::string describeInstruction(const Machine& m, std::uint16_t cs, std::uint64_t address,
                                std::unordered_map<std::uint64_t, DisasmInstruction>* cache = nullptr) {
  auto ip = static_cast<std::uint16_t>(address - std::uint64_t{cs} * 16);
  std::size_t available = address < m.memory.size() ? std::min<std::size_t>(15, m.memory.size() - address) : 0;
  // Within the segment only: the disassembler sees the bytes up to offset FFFF.
  available = std::min<std::size_t>(available, 0x10000 - ip);
  DisasmInstruction d{};
  auto cached = cache ? cache->find(address) : decltype(cache->end()){};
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
  std::size_t shown = d.size ? d.size : std::min<std::size_t>(available, 1);
  for (std::size_t i = 0; i < shown; ++i) {
    if (i > 0) bytes += ' ';
    bytes += hex(m.memory[address + i], 2);
  }
  bytes.resize(std::max<std::size_t>(bytes.size() + 2, 20), ' ');
  std::string code = d.size ? d.text : "(bytes that are no instruction)";
  code.resize(std::max<std::size_t>(code.size() + 2, 28), ' ');
  return text + bytes + code;
}

void traceInstruction(Machine& m, std::uint16_t cs, std::uint64_t address) {
  TraceRegisters now = readTraceRegisters(m.uc);
  finishTraceLine(m, now);
  if (!m.tracing) return;
  m.traceBefore = now;
  m.traceLine = describeInstruction(m, cs, address, &m.decoded);
  m.tracePending = true;
}

// ---- The stop's report -------------------------------------------------------------------

std::string registerLine(uc_engine* uc, std::uint16_t ip) {
  static constexpr std::pair<const char*, int> shown[] = {
      {"AX", UC_X86_REG_AX}, {"BX", UC_X86_REG_BX}, {"CX", UC_X86_REG_CX}, {"DX", UC_X86_REG_DX},
      {"SI", UC_X86_REG_SI}, {"DI", UC_X86_REG_DI}, {"BP", UC_X86_REG_BP}, {"SP", UC_X86_REG_SP},
      {"DS", UC_X86_REG_DS}, {"ES", UC_X86_REG_ES}, {"SS", UC_X86_REG_SS}, {"CS", UC_X86_REG_CS}};
  std::string line;
  for (auto [name, id] : shown) line += std::string(name) + "=" + hex(readRegister(uc, id), 4) + " ";
  line += "IP=" + hex(ip, 4) + " FLAGS=" + hex(readRegister32(uc, UC_X86_REG_EFLAGS) & 0xFFFF, 4);
  return line;
}

void recordStopReport(Machine& m) {
  m.result->registers = registerLine(m.uc, m.result->stopIp);
  std::uint64_t count = std::min<std::uint64_t>(m.recentNext, recentCount);
  for (std::uint64_t i = m.recentNext - count; i < m.recentNext; ++i) {
    std::string line = describeInstruction(m, m.recentCs[i % recentCount], m.recentAddress[i % recentCount]);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    m.result->recent.push_back(line);
  }
}

// ---- The main frame --------------------------------------------------------------------

// The frame BP-L .. BP-1 in the segment it was built in; offsets wrap within the segment.
void captureFrame(Machine& m) {
  std::uint16_t size = m.result->frameSize;
  m.result->frame.resize(size);
  for (std::uint16_t i = 0; i < size; ++i)
    m.result->frame[i] = readByte(m, m.frameSegment, static_cast<std::uint16_t>(m.frameBase - size + i));
}

// push bp of the main entry code: the frame pointer will be SP - 2.
void noteMainEntry(Machine& m) {
  m.entered = true;
  m.frameCaptured = false;
  m.frameSegment = readRegister(m.uc, UC_X86_REG_SS);
  m.frameBase = static_cast<std::uint16_t>(readRegister(m.uc, UC_X86_REG_SP) - 2);
}

// ret 0 of the main exit code: the frame is complete and still intact below SP.
void noteMainReturn(Machine& m) {
  if (!m.entered) return;
  captureFrame(m);
  m.frameCaptured = true;
}

// The head's jmp rel16 and the entry code it leads to; the last main exit code after it.
void findMainFrame(const std::vector<std::uint8_t>& image, Machine& m) {
  m.hasEntry = m.hasReturn = false;
  if (image.size() < 3 || image[0] != 0xE9) return;
  std::size_t target = static_cast<std::uint16_t>(3 + image[1] + (image[2] << 8));
  static constexpr std::uint8_t entry[] = {0x55, 0x89, 0xE5, 0x81, 0xEC};
  if (target + 7 > image.size()) return;
  for (std::size_t i = 0; i < sizeof entry; ++i)
    if (image[target + i] != entry[i]) return;
  m.result->frameFound = true;
  m.result->frameSize = static_cast<std::uint16_t>(image[target + 5] | (image[target + 6] << 8));
  m.hasEntry = true;
  m.entryAddress = segmentBase + 0x100 + target;
  static constexpr std::uint8_t exit[] = {0x89, 0xEC, 0x5D, 0xC2, 0x00, 0x00};
  for (std::size_t p = image.size() - sizeof exit + 1; p-- > target + 7;) {
    std::size_t i = 0;
    while (i < sizeof exit && image[p + i] == exit[i]) ++i;
    if (i == sizeof exit) {
      m.hasReturn = true;
      m.returnAddress = segmentBase + 0x100 + p + 3;
      break;
    }
  }
}

// ---- Decoding what the hooks need -------------------------------------------------------

bool isPrefix(std::uint8_t byte) {
  static constexpr auto table = [] {
    std::array<bool, 256> t{};
    for (std::uint8_t b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}) t[b] = true;
    return t;
  }();
  return table[byte];
}

// The prefixes of the instruction at `address`: how many, and which segment override and
// address-size prefix they hold.
struct Prefixes {
  std::size_t count;
  int segment;     // UC_X86_REG_xS of an override, or 0
  bool address32;  // 67
};

Prefixes readPrefixes(const Machine& m, std::uint64_t address) {
  Prefixes p{0, 0, false};
  while (p.count < 14 && isPrefix(memoryByte(m, address + p.count))) {
    switch (memoryByte(m, address + p.count)) {
      case 0x26:
        p.segment = UC_X86_REG_ES;
        break;
      case 0x2E:
        p.segment = UC_X86_REG_CS;
        break;
      case 0x36:
        p.segment = UC_X86_REG_SS;
        break;
      case 0x3E:
        p.segment = UC_X86_REG_DS;
        break;
      case 0x64:
        p.segment = UC_X86_REG_FS;
        break;
      case 0x65:
        p.segment = UC_X86_REG_GS;
        break;
      case 0x67:
        p.address32 = true;
        break;
      default:
        break;
    }
    ++p.count;
  }
  return p;
}

// FF /3 and FF /5 with a register operand (FF D8..DF, FF E8..EF): a real processor raises an
// invalid-opcode exception; the emulator library aborts while translating them.
bool isAbortingEncoding(const std::uint8_t* bytes) {
  return bytes[0] == 0xFF && ((bytes[1] & 0xF8) == 0xD8 || (bytes[1] & 0xF8) == 0xE8);
}

// Every address at which an instruction would start with such an encoding, its prefixes
// included: the engine stops there instead of translating it.
std::vector<std::uint64_t> findAbortingEncodings(const Machine& m) {
  std::vector<std::uint64_t> exits;
  const Memory& mem = m.memory;
  const std::uint8_t* start = mem.data();
  const std::uint8_t* end = start + mem.size() - 1;  // FF in the last byte has no operand
  for (const std::uint8_t* at = start; (at = static_cast<const std::uint8_t*>(std::memchr(at, 0xFF, end - at))); ++at) {
    std::size_t p = static_cast<std::size_t>(at - start);
    if (!isAbortingEncoding(at)) continue;
    std::size_t first = p;
    while (first > 0 && p - first < 14 && isPrefix(mem[first - 1])) --first;
    for (std::size_t q = first; q <= p; ++q) exits.push_back(q);
  }
  return exits;
}

// One-byte opcodes followed by a ModRM byte.
bool hasModRm(std::uint8_t op) {
  if (op < 0x40) return (op & 0x07) < 4;
  return op == 0x62 || op == 0x63 || op == 0x69 || op == 0x6B || (op >= 0x80 && op <= 0x8F) || op == 0xC0 ||
         op == 0xC1 || (op >= 0xC4 && op <= 0xC7) || (op >= 0xD0 && op <= 0xD3) || (op >= 0xD8 && op <= 0xDF) ||
         op == 0xF6 || op == 0xF7 || op == 0xFE || op == 0xFF;
}

// Two-byte opcodes 0F xx followed by a ModRM byte that addresses memory when mod != 3.
bool twoByteHasModRm(std::uint8_t op) {
  if (op <= 0x03 || (op >= 0x10 && op <= 0x17) || (op >= 0x20 && op <= 0x2F) || (op >= 0x40 && op <= 0x7F))
    return op != 0x77;
  return (op >= 0x90 && op <= 0x9F) || op == 0xA3 || op == 0xA4 || op == 0xA5 || op == 0xAB || op == 0xAC ||
         op == 0xAD || (op >= 0xAE && op <= 0xC7 && op != 0xB9);
}

struct MemoryOperand {
  bool present;
  int segment;  // UC_X86_REG_xS
  std::uint32_t offset;
};

// The offset that an instruction with 32-bit addressing (a 67 prefix) uses: from its ModRM
// and SIB bytes, its string registers or its moffs32.
MemoryOperand offset32(const Machine& m, std::uint64_t address, const Prefixes& p) {
  MemoryOperand operand{false, p.segment ? p.segment : UC_X86_REG_DS, 0};
  std::uint64_t at = address + p.count;
  std::uint8_t op = memoryByte(m, at++);
  auto reg = [&](int index) { return readRegister32(m.uc, generalIds[index]); };
  auto disp32 = [&](std::uint64_t from) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | memoryByte(m, from + i);
    return value;
  };
  if (op == 0xA4 || op == 0xA5 || op == 0xA6 || op == 0xA7 || op == 0xAC || op == 0xAD || op == 0x6E || op == 0x6F) {
    operand = {true, operand.segment, reg(6)};  // DS:ESI
    return operand;
  }
  if (op == 0xAA || op == 0xAB || op == 0xAE || op == 0xAF || op == 0x6C || op == 0x6D)
    return {true, UC_X86_REG_ES, reg(7)};                                    // ES:EDI
  if (op == 0xD7) return {true, operand.segment, reg(3) + (reg(0) & 0xFF)};  // xlat: EBX + AL
  if (op >= 0xA0 && op <= 0xA3) return {true, operand.segment, disp32(at)};
  if (op == 0x0F) {
    std::uint8_t second = memoryByte(m, at++);
    if (!twoByteHasModRm(second) || (second >= 0x18 && second <= 0x1F))
      return operand;  // no operand, or hints and NOPs
  } else if (!hasModRm(op) || op == 0x8D) {
    return operand;  // LEA reads no memory
  }
  std::uint8_t modrm = memoryByte(m, at++);
  int mod = modrm >> 6, rm = modrm & 7;
  if (mod == 3) return operand;
  std::uint32_t offset = 0;
  int base = rm;
  if (rm == 4) {
    std::uint8_t sib = memoryByte(m, at++);
    int index = (sib >> 3) & 7;
    base = sib & 7;
    if (index != 4) offset = reg(index) << (sib >> 6);
    if (base == 5 && mod == 0) {
      offset += disp32(at);
      at += 4;
      base = -1;
    }
  } else if (rm == 5 && mod == 0) {
    offset = disp32(at);
    at += 4;
    base = -1;
  }
  if (base >= 0) offset += reg(base);
  if (mod == 1) offset += static_cast<std::uint32_t>(static_cast<std::int8_t>(memoryByte(m, at)));
  else if (mod == 2) offset += disp32(at);
  int segment = p.segment ? p.segment : (base == 4 || base == 5) ? UC_X86_REG_SS : UC_X86_REG_DS;
  return {true, segment, offset};
}

const char* segmentName(int reg) {
  switch (reg) {
    case UC_X86_REG_ES:
      return "ES";
    case UC_X86_REG_CS:
      return "CS";
    case UC_X86_REG_SS:
      return "SS";
    case UC_X86_REG_FS:
      return "FS";
    case UC_X86_REG_GS:
      return "GS";
    default:
      return "DS";
  }
}

// ---- The stack ---------------------------------------------------------------------------

// First bytes of the instructions that move SP down to build the stack (without a prefix):
// pushes, calls, ENTER, and the SUB SP of an entry code.
constexpr auto stackBuilders = [] {
  std::array<bool, 256> t{};
  for (int b = 0x50; b <= 0x57; ++b) t[b] = true;
  for (int b : {0x06, 0x0E, 0x16, 0x1E, 0x60, 0x68, 0x6A, 0x9A, 0x9C, 0xC8, 0xE8, 0xFF, 0x81, 0x83}) t[b] = true;
  return t;
}();

// How many bytes the instruction at `address` takes from the stack; 0 for one that takes none.
std::uint32_t stackDrop(const Machine& m, std::uint64_t address, std::uint8_t op) {
  std::uint8_t modrm = memoryByte(m, address + 1);
  switch (op) {
    case 0x60:
      return 16;
    case 0x9A:
      return 4;
    case 0xC8:
      return 2 + (memoryByte(m, address + 1) | memoryByte(m, address + 2) << 8);
    case 0xFF: {
      int reg = (modrm >> 3) & 7;
      return reg == 2 || reg == 6 ? 2 : reg == 3 ? 4 : 0;
    }
    case 0x81:
      return modrm == 0xEC ? memoryByte(m, address + 2) | memoryByte(m, address + 3) << 8 : 0;
    case 0x83:
      return modrm == 0xEC && memoryByte(m, address + 2) < 0x80 ? memoryByte(m, address + 2) : 0;
    default:
      return 2;
  }
}

// Before an instruction that builds the stack: whether SP falls from above the image into
// it (in the program segment), or from above 0 below it. A stack the program put below the
// end of the image itself is its own business.
bool checkStack(Machine& m, std::uint64_t address, std::uint8_t op, std::uint16_t cs, std::uint16_t ip) {
  std::uint32_t drop = stackDrop(m, address, op);
  if (drop == 0) return true;
  std::uint16_t sp = 0, ss = 0;
  int ids[2] = {UC_X86_REG_SP, UC_X86_REG_SS};
  void* values[2] = {&sp, &ss};
  uc_reg_read_batch(m.uc, ids, values, 2);
  std::int64_t below = std::int64_t{sp} - drop;
  if (below < 0 && sp != 0) {  // from 0 a push goes on at FFFE, as programs that set SP = 0 expect
    stopRun(m, ComStop::stackOverflow,
            "stack overflow (SP " + hex(sp, 4) + " wraps below offset 0) at " + location(cs, ip), cs, ip);
    return false;
  }
  if (ss == programSegment && sp >= m.imageEnd && below < m.imageEnd) {
    stopRun(m, ComStop::stackOverflow,
            "stack overflow (SP " + hex(static_cast<unsigned>(below), 4) + " falls into the program, 0100.." +
                hex(m.imageEnd - 1, 4) + ") at " + location(cs, ip),
            cs, ip);
    return false;
  }
  return true;
}

// ---- The code hook ----------------------------------------------------------------------

void checkClocks(Machine& m, std::uint16_t cs, std::uint16_t ip) {
  const ComRunOptions& o = *m.options;
  if (o.timeLimitMs != 0 && Clock::now() - m.startTime >= std::chrono::milliseconds(o.timeLimitMs))
    stopRun(m, ComStop::timeLimit, "time limit of " + seconds(o.timeLimitMs) + " reached at " + location(cs, ip), cs,
            ip);
  else if (o.cpuLimitMs != 0 && threadCpuNs() - m.cpuStartNs >= std::int64_t{o.cpuLimitMs} * 1'000'000)
    stopRun(m, ComStop::timeLimit, "CPU time limit of " + seconds(o.cpuLimitMs) + " reached at " + location(cs, ip), cs,
            ip);
}

// The instruction that ran last set IP beyond FFFF (66 E8 rel32, 66 E9, 66 C3...): a
// processor raises a general protection fault at it, before it completes.
void stopAtWideTarget(Machine& m) {
  std::uint32_t eip = readRegister32(m.uc, UC_X86_REG_EIP);
  auto site = static_cast<std::uint16_t>(m.lastAddress - std::uint64_t{m.lastCs} * 16);
  stopRun(m, ComStop::fault,
          "general protection fault (exception 13): IP " + hex(eip, 8) + " lies beyond FFFF in segment " +
              hex(m.lastCs, 4) + " at " + location(m.lastCs, site),
          m.lastCs, site);
}

// Whether the instruction at `address` may load CS: a far jump, call or return, or IRET.
bool loadsCs(const Machine& m, std::uint64_t address, const Prefixes& p) {
  std::uint8_t op = memoryByte(m, address + p.count);
  if (op == 0xEA || op == 0x9A || op == 0xCA || op == 0xCB || op == 0xCF) return true;
  std::uint8_t reg = (memoryByte(m, address + p.count + 1) >> 3) & 7;
  return op == 0xFF && (reg == 3 || reg == 5);
}

// Before every instruction: the limits, the end of the segment, the offsets of 32-bit
// addressing, writes to control registers, and the main program's entry and return. CS is
// read again only after an instruction that may have loaded it.
void onInstruction(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (m.stopped) return;
  if (m.csMayHaveChanged) {
    m.cs = readRegister(uc, UC_X86_REG_CS);
    m.csMayHaveChanged = false;
  }
  std::uint16_t cs = m.cs;
  std::uint64_t offset = address - std::uint64_t{cs} * 16;
  auto ip = static_cast<std::uint16_t>(offset);
  std::uint64_t limit = m.options->instructionLimit;
  if (limit != 0 && m.result->executed == limit) {
    stopRun(m, ComStop::instructionLimit,
            "instruction limit of " + std::to_string(limit) + " reached at " + location(cs, ip), cs, ip);
    return;
  }
  if (m.result->executed == m.sliceEnd) {
    m.sliceEnded = true;
    m.resumeIp = ip;
    uc_emu_stop(uc);
    return;
  }
  // Straight-line execution past offset FFFF does not wrap IP in the emulator: it would go on
  // in the memory above the segment. (The size of an instruction the library cannot decode
  // comes as a large number.) A jump or call with an operand-size prefix can set an offset
  // beyond FFFF too: a processor faults at that instruction.
  if (offset >= segmentSize && m.recentNext > 0 && address != m.lastAddress + m.lastSize) {
    stopAtWideTarget(m);
    return;
  }
  if (offset >= segmentSize || (size <= 15 && offset + size > segmentSize)) {
    stopRun(m, ComStop::fault, "execution ran past offset FFFF, the end of segment " + hex(cs, 4), cs, ip);
    return;
  }
  if (address >= memorySize) {  // in the guard page
    stopRun(m, ComStop::fault, "instruction fetch outside the 1 MiB at " + location(cs, ip), cs, ip);
    return;
  }
  std::uint8_t first = memoryByte(m, address);
  if (isPrefix(first) || first == 0x0F || first == 0xCA || first == 0xCB || first == 0xCF || first == 0xEA ||
      first == 0xFF) {
    Prefixes prefixes = readPrefixes(m, address);
    std::uint8_t op = memoryByte(m, address + prefixes.count);
    if (op == 0x0F) {
      std::uint8_t second = memoryByte(m, address + prefixes.count + 1);
      std::uint8_t modrm = memoryByte(m, address + prefixes.count + 2);
      if (second == 0x22 || (second == 0x01 && ((modrm >> 3) & 7) == 6)) {
        stopRun(m, ComStop::unsupported,
                std::string("unsupported instruction ") + (second == 0x22 ? "MOV to a control register" : "LMSW") +
                    " at " + location(cs, ip),
                cs, ip);
        return;
      }
    }
    if (prefixes.address32) {
      MemoryOperand operand = offset32(m, address, prefixes);
      if (operand.present && operand.offset > 0xFFFF) {
        bool stack = operand.segment == UC_X86_REG_SS;
        stopRun(m, ComStop::fault,
                std::string(stack ? "stack fault (exception 12)" : "general protection fault (exception 13)") +
                    ": offset " + hex(operand.offset, 8) + " lies beyond FFFF in segment " +
                    segmentName(operand.segment) + " at " + location(cs, ip),
                cs, ip);
        return;
      }
    }
    m.csMayHaveChanged = loadsCs(m, address, prefixes);
  } else if (first == 0x9A) {
    m.csMayHaveChanged = true;
  }
  if (stackBuilders[first] && !checkStack(m, address, first, cs, ip)) return;
  if (m.tracing) traceInstruction(m, cs, address);
  if (m.hasEntry && address == m.entryAddress) noteMainEntry(m);
  if (m.hasReturn && address == m.returnAddress) noteMainReturn(m);
  m.lastAddress = address;
  m.lastSize = size;
  m.lastCs = cs;
  m.recentAddress[m.recentNext % recentCount] = address;
  m.recentCs[m.recentNext % recentCount] = cs;
  ++m.recentNext;
  if (++m.result->executed % clockInterval == 0) {
    checkClocks(m, cs, ip);
    flushOutputIfDue(m);
    Clock::time_point now = Clock::now();
    if (!m.stopped && now - m.memoryCheckedAt >= memoryInterval) {
      m.memoryCheckedAt = now;
      if (residentBytes(m.statmDescriptor) > m.engineStartMemory + engineGrowthLimit)
        m.sliceEnd = m.result->executed;  // the next instruction starts in a fresh engine
    }
  }
}

// ---- Services -----------------------------------------------------------------------------

bool nextInput(Machine& m, std::uint8_t& byte) {
  if (m.inputPosition >= m.options->input.size()) return false;
  byte = static_cast<std::uint8_t>(m.options->input[m.inputPosition++]);
  return true;
}

// AH=01h and 08h: one byte of input in AL, 1A once the input is used up.
void readCharacter(Machine& m, bool echo) {
  std::uint8_t byte = endOfInput;
  bool got = nextInput(m, byte);
  if (got && echo) writeOutput(m, byte);
  writeRegister(m.uc, UC_X86_REG_AL, byte);
}

// The linear address of DS:DX+i, offsets wrapping within the segment; false beyond 1 MiB.
bool stringAddress(std::uint16_t ds, std::uint16_t dx, std::size_t i, std::uint64_t& address) {
  address = std::uint64_t{ds} * 16 + static_cast<std::uint16_t>(dx + i);
  return address < memorySize;
}

// AH=09h: the string at DS:DX up to the '$', looked for within the segment.
void writeDollarString(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint16_t ds = readRegister(m.uc, UC_X86_REG_DS);
  std::uint16_t dx = readRegister(m.uc, UC_X86_REG_DX);
  std::size_t length = 0;
  std::uint64_t address = 0;
  for (; length < segmentSize; ++length) {
    if (!stringAddress(ds, dx, length, address)) {
      stopRun(m, ComStop::fault,
              "INT 21h AH=09h: DS:DX " + location(ds, dx) + " lies outside the 1 MiB at " + location(cs, site), cs,
              site);
      return;
    }
    if (m.memory[address] == '$') break;
  }
  if (length == segmentSize) {
    stopRun(m, ComStop::fault,
            "INT 21h AH=09h: no '$' in the segment after DS:DX " + location(ds, dx) + " at " + location(cs, site), cs,
            site);
    return;
  }
  for (std::size_t i = 0; i < length; ++i) {
    stringAddress(ds, dx, i, address);
    writeOutput(m, m.memory[address]);
  }
  writeRegister(m.uc, UC_X86_REG_AL, '$');
}

// AH=40h: CX bytes at DS:DX to handle 1 or 2.
void writeHandle(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint16_t handle = readRegister(m.uc, UC_X86_REG_BX);
  std::uint16_t count = readRegister(m.uc, UC_X86_REG_CX);
  if (handle != 1 && handle != 2) {
    writeRegister(m.uc, UC_X86_REG_AX, 6);  // invalid handle
    setFlag(m.uc, carryFlag, true);
    return;
  }
  std::uint16_t ds = readRegister(m.uc, UC_X86_REG_DS);
  std::uint16_t dx = readRegister(m.uc, UC_X86_REG_DX);
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < count; ++i)
    if (!stringAddress(ds, dx, i, address)) {
      stopRun(m, ComStop::fault,
              "INT 21h AH=40h: DS:DX " + location(ds, dx) + " lies outside the 1 MiB at " + location(cs, site), cs,
              site);
      return;
    }
  for (std::size_t i = 0; i < count; ++i) {
    stringAddress(ds, dx, i, address);
    writeOutput(m, m.memory[address]);
  }
  writeRegister(m.uc, UC_X86_REG_AX, count);
  setFlag(m.uc, carryFlag, false);
}

void unsupportedService(Machine& m, const char* interrupt, std::uint8_t ah, std::uint16_t cs, std::uint16_t site) {
  stopRun(m, ComStop::unsupported,
          std::string("unsupported interrupt ") + interrupt + " AH=" + hex(ah, 2) + "h at " + location(cs, site), cs,
          site);
}

void serveDos(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint8_t ah = static_cast<std::uint8_t>(readRegister(m.uc, UC_X86_REG_AX) >> 8);
  std::uint8_t dl = static_cast<std::uint8_t>(readRegister(m.uc, UC_X86_REG_DX));
  switch (ah) {
    case 0x01:
      readCharacter(m, true);
      break;
    case 0x02:
      writeOutput(m, dl);
      writeRegister(m.uc, UC_X86_REG_AL, dl);
      break;
    case 0x06:
      if (dl != 0xFF) {
        writeOutput(m, dl);
        writeRegister(m.uc, UC_X86_REG_AL, dl);
      } else {
        std::uint8_t byte = 0;
        bool got = nextInput(m, byte);
        writeRegister(m.uc, UC_X86_REG_AL, got ? byte : 0);
        setFlag(m.uc, zeroFlag, !got);
      }
      break;
    case 0x08:
      readCharacter(m, false);
      break;
    case 0x09:
      writeDollarString(m, cs, site);
      break;
    case 0x30:
      writeRegister(m.uc, UC_X86_REG_AX, 0x0005);  // 5.0: major in AL, minor in AH
      writeRegister(m.uc, UC_X86_REG_BX, 0);
      writeRegister(m.uc, UC_X86_REG_CX, 0);
      break;
    case 0x40:
      writeHandle(m, cs, site);
      break;
    case 0x4C:
      exitProgram(m, readRegister(m.uc, UC_X86_REG_AX) & 0xFF, cs, site);
      break;
    default:
      unsupportedService(m, "21h", ah, cs, site);
  }
}

void serveVideo(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint16_t ax = readRegister(m.uc, UC_X86_REG_AX);
  if (ax >> 8 == 0x0E) writeOutput(m, static_cast<std::uint8_t>(ax));
  else unsupportedService(m, "10h", static_cast<std::uint8_t>(ax >> 8), cs, site);
}

const char* exceptionName(std::uint32_t number) {
  switch (number) {
    case 1:
      return "debug exception";
    case 2:
      return "non-maskable interrupt";
    case 3:
      return "breakpoint";
    case 4:
      return "overflow";
    case 5:
      return "BOUND range exceeded";
    case 6:
      return "invalid opcode";
    case 7:
      return "coprocessor not available";
    case 8:
      return "double fault";
    case 9:
      return "coprocessor segment overrun";
    case 10:
      return "invalid TSS";
    case 11:
      return "segment not present";
    case 12:
      return "stack fault";
    case 13:
      return "general protection fault";
    case 14:
      return "page fault";
    case 16:
      return "x87 floating-point error";
    case 17:
      return "alignment check";
    case 18:
      return "machine check";
    case 19:
      return "SIMD floating-point exception";
    default:
      return "processor exception";
  }
}

// The address after the instruction that ran last, its offset wrapping within the segment as
// IP does: an INT in the last two bytes of a segment goes on at offset 0.
std::uint64_t nextAddress(const Machine& m) {
  std::uint64_t base = std::uint64_t{m.lastCs} * 16;
  return base + static_cast<std::uint16_t>(m.lastAddress - base + m.lastSize);
}

// Whether the instruction that ran last is INT `number` (CD nn, or CC, CE, F1 for 3, 4, 1),
// which has just passed control to the interrupt.
bool ranInterruptInstruction(const Machine& m, std::uint32_t number, std::uint64_t address) {
  Prefixes p = readPrefixes(m, m.lastAddress);
  std::uint64_t at = m.lastAddress + p.count;
  std::uint8_t op = memoryByte(m, at);
  bool instruction = (op == 0xCD && memoryByte(m, at + 1) == number) || (number == 3 && op == 0xCC) ||
                     (number == 4 && op == 0xCE) || (number == 1 && op == 0xF1);
  return instruction && address == nextAddress(m);
}

void onInterrupt(uc_engine* uc, std::uint32_t number, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (m.stopped) return;
  std::uint16_t cs = readRegister(uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(uc, UC_X86_REG_IP);
  bool instruction = ranInterruptInstruction(m, number, std::uint64_t{cs} * 16 + ip);
  // The place of the instruction that raised it or that is the INT.
  std::uint16_t siteCs = m.lastCs;
  auto site = static_cast<std::uint16_t>(m.lastAddress - std::uint64_t{m.lastCs} * 16);
  if (number == 0) {  // a divide error, or INT 0, which DOS answers the same way
    stopRun(m, ComStop::divideError, "Divide overflow", siteCs, site);
    return;
  }
  if (!instruction) {
    stopRun(
        m, ComStop::fault,
        std::string(exceptionName(number)) + " (exception " + std::to_string(number) + ") at " + location(siteCs, site),
        siteCs, site);
    return;
  }
  switch (number) {
    case 0x10:
      serveVideo(m, siteCs, site);
      break;
    case 0x20:
      exitProgram(m, 0, siteCs, site);
      break;
    case 0x21:
      serveDos(m, siteCs, site);
      break;
    default:
      stopRun(m, ComStop::unsupported, "unsupported interrupt " + hex(number, 2) + "h at " + location(siteCs, site),
              siteCs, site);
  }
  if (!m.stopped) flushOutputIfDue(m);
}

// IN and OUT reach no device: the run stops at the instruction (IP still points at it).
void stopAtPort(Machine& m, const char* what, std::uint32_t port) {
  if (m.stopped) return;
  std::uint16_t cs = readRegister(m.uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(m.uc, UC_X86_REG_IP);
  stopRun(m, ComStop::unsupported,
          std::string("unsupported instruction ") + what + " port " + hex(port, 4) + "h at " + location(cs, ip), cs,
          ip);
}

std::uint32_t onPortIn(uc_engine*, std::uint32_t port, int, void* data) {
  stopAtPort(*static_cast<Machine*>(data), "IN from", port);
  return 0xFFFFFFFF;
}

void onPortOut(uc_engine*, std::uint32_t port, int, std::uint32_t, void* data) {
  stopAtPort(*static_cast<Machine*>(data), "OUT to", port);
}

// ---- Loading and running ------------------------------------------------------------------

// The program segment prefix: INT 20h, the top of memory, the DOS call, blank FCBs, an
// empty command tail.
void writeProgramSegmentPrefix(Machine& m) {
  std::uint8_t* psp = &m.memory[segmentBase];
  psp[0x00] = 0xCD;
  psp[0x01] = 0x20;  // int 20h
  psp[0x02] = 0x00;
  psp[0x03] = 0xA0;  // first segment beyond the program: A000
  psp[0x50] = 0xCD;
  psp[0x51] = 0x21;
  psp[0x52] = 0xCB;                                                  // int 21h; retf
  for (int i = 0; i < 11; ++i) psp[0x5D + i] = psp[0x6D + i] = ' ';  // FCBs: default drive, blank name
  psp[0x80] = 0x00;                                                  // command tail: no characters
  psp[0x81] = 0x0D;
}

Registers startRegisters() {
  Registers r{};
  r.general[0] = 0;               // AX
  r.general[1] = 0x00FF;          // CX
  r.general[2] = programSegment;  // DX
  r.general[3] = 0;               // BX
  r.general[4] = 0xFFFE;          // SP
  r.general[5] = 0;               // BP
  r.general[6] = 0x0100;          // SI
  r.general[7] = 0xFFFE;          // DI
  r.eip = 0x0100;
  r.eflags = 0x0202;                                           // IF set
  for (int i = 0; i < 4; ++i) r.segments[i] = programSegment;  // ES CS SS DS; FS = GS = 0
  r.fpcw = 0x037F;
  r.fptag = 0xFFFF;
  r.mxcsr = 0x1F80;
  return r;
}

Registers saveRegisters(uc_engine* uc) {
  Registers r{};
  for (int i = 0; i < 8; ++i) uc_reg_read(uc, generalIds[i], &r.general[i]);
  uc_reg_read(uc, UC_X86_REG_EIP, &r.eip);
  uc_reg_read(uc, UC_X86_REG_EFLAGS, &r.eflags);
  for (int i = 0; i < 6; ++i) uc_reg_read(uc, segmentIds[i], &r.segments[i]);
  uc_reg_read(uc, UC_X86_REG_CR0, &r.cr0);
  for (int i = 0; i < 8; ++i) {
    uc_reg_read(uc, UC_X86_REG_FP0 + i, r.fpu[i]);
    uc_reg_read(uc, UC_X86_REG_XMM0 + i, r.xmm[i]);
  }
  uc_reg_read(uc, UC_X86_REG_FPSW, &r.fpsw);
  uc_reg_read(uc, UC_X86_REG_FPCW, &r.fpcw);
  uc_reg_read(uc, UC_X86_REG_FPTAG, &r.fptag);
  uc_reg_read(uc, UC_X86_REG_MXCSR, &r.mxcsr);
  return r;
}

void restoreRegisters(uc_engine* uc, Registers r) {
  for (int i = 0; i < 6; ++i) uc_reg_write(uc, segmentIds[i], &r.segments[i]);
  for (int i = 0; i < 8; ++i) uc_reg_write(uc, generalIds[i], &r.general[i]);
  uc_reg_write(uc, UC_X86_REG_EIP, &r.eip);
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &r.eflags);
  uc_reg_write(uc, UC_X86_REG_CR0, &r.cr0);
  for (int i = 0; i < 8; ++i) {
    uc_reg_write(uc, UC_X86_REG_FP0 + i, r.fpu[i]);
    uc_reg_write(uc, UC_X86_REG_XMM0 + i, r.xmm[i]);
  }
  uc_reg_write(uc, UC_X86_REG_FPSW, &r.fpsw);
  uc_reg_write(uc, UC_X86_REG_FPCW, &r.fpcw);
  uc_reg_write(uc, UC_X86_REG_FPTAG, &r.fptag);
  uc_reg_write(uc, UC_X86_REG_MXCSR, &r.mxcsr);
}

// An error of uc_emu_start itself, or its return at an exit or after HLT.
void reportEmulatorStop(Machine& m, uc_err error, const std::vector<std::uint64_t>& exits) {
  std::uint16_t cs = readRegister(m.uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(m.uc, UC_X86_REG_IP);
  std::uint64_t address = std::uint64_t{cs} * 16 + ip;
  std::uint8_t op = memoryByte(m, address + readPrefixes(m, address).count);
  std::string what;
  ComStop stop = ComStop::fault;
  switch (error) {
    case UC_ERR_READ_UNMAPPED:
    case UC_ERR_READ_PROT:  // the guard page
      what = "memory read outside the 1 MiB";
      break;
    case UC_ERR_WRITE_UNMAPPED:
    case UC_ERR_WRITE_PROT:
      what = "memory write outside the 1 MiB";
      break;
    case UC_ERR_FETCH_UNMAPPED:
    case UC_ERR_FETCH_PROT:
      if (readRegister32(m.uc, UC_X86_REG_EIP) > 0xFFFF) {
        stopAtWideTarget(m);
        return;
      }
      what = "instruction fetch outside the 1 MiB";
      break;
    case UC_ERR_INSN_INVALID:
      // The library reports INT 6 and INT1 (F1) as invalid opcodes too.
      if (op == 0xCD || op == 0xF1) {
        stop = ComStop::unsupported;
        what = "unsupported interrupt " + std::string(op == 0xF1 ? "01" : hex(memoryByte(m, address + 1), 2)) + "h";
      } else {
        what = "invalid opcode (exception 6)";
      }
      break;
    case UC_ERR_OK:
      if (std::binary_search(exits.begin(), exits.end(), address)) {
        what = "invalid opcode (exception 6)";
      } else if (memoryByte(m, m.lastAddress + readPrefixes(m, m.lastAddress).count) == 0xF4 &&
                 nextAddress(m) == address) {
        what = "processor halted (HLT)";
        cs = m.lastCs;
        ip = static_cast<std::uint16_t>(m.lastAddress - std::uint64_t{cs} * 16);
      } else {
        what = "emulation ended unexpectedly";
      }
      break;
    default:
      what = std::string("emulator error: ") + uc_strerror(error);
  }
  stopRun(m, stop, what + " at " + location(cs, ip), cs, ip);
}

// Runs of one process that catch an abort() of the library (see ComRunOptions).
sigjmp_buf abortJump;
volatile std::sig_atomic_t abortArmed = 0;

extern "C" void onLibraryAbort(int) {
  if (abortArmed) {
    abortArmed = 0;
    siglongjmp(abortJump, 1);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
}

// uc_emu_start with the abort handler armed; true when the library aborted inside it.
bool startCatchingAborts(uc_engine* uc, std::uint64_t begin, uc_err& error) {
  if (sigsetjmp(abortJump, 1) != 0) return true;
  abortArmed = 1;
  error = uc_emu_start(uc, begin, 0, 0, 0);
  abortArmed = 0;
  return false;
}

// Opens an engine over the machine's memory, runs one slice in it and closes it. Returns
// false when the run is over.
bool runSlice(Machine& m, Registers& registers, int& abortsInARow) {
  uc_engine* uc = nullptr;
  bool spare = spareEngine != nullptr && m.memory.bytes == spareMemory;
  uc_err opened = UC_ERR_OK;
  if (spare) std::swap(uc, spareEngine);
  else opened = uc_open(UC_ARCH_X86, UC_MODE_16, &uc);
  if (opened != UC_ERR_OK) {
    m.result->stop = ComStop::emulatorFailure;
    m.result->message = std::string("emulator failure: cannot start the emulator: ") + uc_strerror(opened);
    return false;
  }
  m.uc = uc;
  if (!spare) mapMemory(uc, m.memory.data());
  restoreRegisters(uc, registers);
  std::vector<std::uint64_t> exits = findAbortingEncodings(m);
  uc_ctl_exits_enable(uc);
  uc_ctl_set_exits(uc, exits.data(), exits.size());

  uc_hook hook;
  uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &m, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortIn), &m, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortOut), &m, 1, 0, UC_X86_INS_OUT);
  uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onInstruction), &m, 1, 0);

  m.sliceEnd = m.result->executed + sliceLength;
  m.sliceEnded = false;
  m.engineStartMemory = residentBytes(m.statmDescriptor);
  m.memoryCheckedAt = Clock::now();
  m.csMayHaveChanged = true;
  std::uint64_t begin = std::uint64_t{registers.segments[1]} * 16 + (registers.eip & 0xFFFF);
  bool recover = m.options->recoverEngineAborts;
  struct sigaction previous {};
  if (recover) {
    struct sigaction action {};
    action.sa_handler = onLibraryAbort;
    sigemptyset(&action.sa_mask);
    sigaction(SIGABRT, &action, &previous);
  }
  uc_err error = UC_ERR_OK;
  bool aborted = false;
  if (recover) aborted = startCatchingAborts(uc, begin, error);
  else error = uc_emu_start(uc, begin, 0, 0, 0);
  if (recover) sigaction(SIGABRT, &previous, nullptr);

  if (aborted) {
    // The library gave up translating the block that starts at CS:IP, most likely at an
    // aborting encoding that the program has written since the slice began: the next engine
    // knows it as an exit.
    registers = saveRegisters(uc);
    uc_close(uc);
    m.uc = nullptr;
    if (++abortsInARow < 3) return true;
    m.result->stop = ComStop::emulatorFailure;
    m.result->message = "emulator failure: the emulator library aborted at " +
                        location(registers.segments[1], static_cast<std::uint16_t>(registers.eip));
    m.result->stopCs = registers.segments[1];
    m.result->stopIp = static_cast<std::uint16_t>(registers.eip);
    return false;
  }
  abortsInARow = 0;
  bool going = !m.stopped && m.sliceEnded;
  if (!m.stopped && !m.sliceEnded) reportEmulatorStop(m, error, exits);
  if (going) {
    checkClocks(m, m.cs, m.resumeIp);
    flushOutputIfDue(m);
    going = !m.stopped;
  }
  if (!going) {
    if (m.tracing) finishTraceLine(m, readTraceRegisters(uc));
    recordStopReport(m);
  }
  registers = saveRegisters(uc);
  if (m.sliceEnded) {
    registers.segments[1] = m.cs;
    registers.eip = m.resumeIp;
  }
  uc_close(uc);
  m.uc = nullptr;
  return going;
}

ComRunResult runMachine(const std::vector<std::uint8_t>& image, const ComRunOptions& options, OutputSink sink,
                        int sinkDescriptor) {
  ComRunResult result;
  if (image.size() > maxImageSize) {
    result.stop = ComStop::badImage;
    result.message = "image of " + std::to_string(image.size()) + " bytes is larger than the " +
                     std::to_string(maxImageSize) + " bytes a .COM program may have";
    return result;
  }
  Machine m{};
  if (spareEngine && spareMemory) {
    m.memory.bytes = spareMemory;  // zero: the spare engine never ran
  } else {
    m.memory.owned.assign(memorySize, 0);
    m.memory.bytes = m.memory.owned.data();
  }
  m.options = &options;
  m.result = &result;
  m.sink = sink;
  m.sinkDescriptor = sinkDescriptor;
  m.startTime = Clock::now();
  m.cpuStartNs = threadCpuNs();
  m.lastCs = programSegment;
  m.lastAddress = segmentBase + 0x100;
  m.statmDescriptor = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  m.imageEnd = static_cast<std::uint32_t>(0x100 + image.size());
  m.tracing = options.traceWriter != nullptr;
  findMainFrame(image, m);
  writeProgramSegmentPrefix(m);
  std::copy(image.begin(), image.end(), m.memory.begin() + segmentBase + 0x100);

  Registers registers = startRegisters();
  int abortsInARow = 0;
  while (runSlice(m, registers, abortsInARow)) {}
  if (m.statmDescriptor >= 0) close(m.statmDescriptor);
  flushOutput(m);
  flushTrace(m);
  if (m.entered && !m.frameCaptured) captureFrame(m);
  result.frameBuilt = m.entered;
  return result;
}

// ---- The isolated run -------------------------------------------------------------------

void putNumber(std::string& out, std::uint64_t value) { putLittleEndian(out, value, 8); }

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size());
  out += text;
}

std::string encodeResult(const ComRunResult& r) {
  std::string out;
  putNumber(out, static_cast<std::uint64_t>(r.stop));
  putNumber(out, static_cast<std::uint64_t>(r.exitCode));
  putText(out, r.message);
  putNumber(out, r.stopCs);
  putNumber(out, r.stopIp);
  putNumber(out, r.frameFound);
  putNumber(out, r.frameSize);
  putNumber(out, r.frameBuilt);
  putText(out, std::string(r.frame.begin(), r.frame.end()));
  putNumber(out, r.executed);
  putText(out, r.registers);
  putNumber(out, r.recent.size());
  for (const std::string& line : r.recent) putText(out, line);
  return out;
}

struct Reader {
  const std::string& in;
  std::size_t at;
  bool ok;
};

std::uint64_t getNumber(Reader& r) {
  if (r.at + 8 > r.in.size()) {
    r.ok = false;
    return 0;
  }
  std::uint64_t value = readLittleEndian(r.in.data() + r.at, 8);
  r.at += 8;
  return value;
}

std::string getText(Reader& r) {
  std::uint64_t size = getNumber(r);
  if (!r.ok || size > r.in.size() - r.at) {
    r.ok = false;
    return "";
  }
  std::string text = r.in.substr(r.at, size);
  r.at += size;
  return text;
}

bool decodeResult(const std::string& in, ComRunResult& r) {
  Reader reader{in, 0, true};
  std::uint64_t stop = getNumber(reader);
  if (stop > static_cast<std::uint64_t>(ComStop::emulatorFailure)) return false;
  r.stop = static_cast<ComStop>(stop);
  r.exitCode = static_cast<int>(getNumber(reader));
  r.message = getText(reader);
  r.stopCs = static_cast<std::uint16_t>(getNumber(reader));
  r.stopIp = static_cast<std::uint16_t>(getNumber(reader));
  r.frameFound = getNumber(reader) != 0;
  r.frameSize = static_cast<std::uint16_t>(getNumber(reader));
  r.frameBuilt = getNumber(reader) != 0;
  std::string frame = getText(reader);
  r.frame.assign(frame.begin(), frame.end());
  r.executed = getNumber(reader);
  r.registers = getText(reader);
  std::uint64_t recent = getNumber(reader);
  for (std::uint64_t i = 0; reader.ok && i < recent && i < recentCount; ++i) r.recent.push_back(getText(reader));
  return reader.ok;
}

constexpr int childPipe = 3;  // the child's descriptor of the pipe to its parent

// The run a child is asked for: the options that matter there, and the image.
std::string encodeRequest(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  std::string out;
  putNumber(out, options.instructionLimit);
  putText(out, options.input);
  putNumber(out, options.timeLimitMs);
  putNumber(out, options.cpuLimitMs);
  putNumber(out, options.traceWriter != nullptr);
  putText(out, std::string(image.begin(), image.end()));
  return out;
}

bool decodeRequest(const std::string& in, std::vector<std::uint8_t>& image, ComRunOptions& options) {
  Reader reader{in, 0, true};
  options.instructionLimit = getNumber(reader);
  options.input = getText(reader);
  options.timeLimitMs = static_cast<std::uint32_t>(getNumber(reader));
  options.cpuLimitMs = static_cast<std::uint32_t>(getNumber(reader));
  if (getNumber(reader) != 0)
    options.traceWriter = [](const char*, std::size_t) { return true; };  // only its presence counts
  std::string bytes = getText(reader);
  image.assign(bytes.begin(), bytes.end());
  return reader.ok;
}

// Runs the machine in a child process and reports to the parent through the pipe.
[[noreturn]] void runChildMachine(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  ComRunOptions childOptions = options;
  childOptions.recoverEngineAborts = true;
  childOptions.outputWriter = nullptr;
  ComRunResult result = runMachine(image, childOptions, OutputSink::parentPipe, childPipe);
  int error = 0;
  writeFrame(childPipe, frameResult, encodeResult(result), error);
  _exit(0);
}

// ---- The zygote ----------------------------------------------------------------------------
//
// Isolated runs start from a small process of their own, the zygote: the program that first
// asks for one started anew (/proc/self/exe) with zygoteVariable set, which a static object
// below takes over before main. For each run the parent sends it the request and the write
// end of the run's pipe over a socket; the zygote forks a supervisor, the leader of a new
// process group, which forks the runner and, once the runner has ended, writes its wait
// status into the pipe. A fork of the zygote is cheap (it is small and has one thread) and
// safe (no lock is held by another thread); a fork of the caller, a server with threads and
// a gigabyte mapped, is neither. The parent kills a run by its process group. The zygote
// ends when the socket does, with the process that started it.

constexpr const char* zygoteVariable = "COMEMU_ZYGOTE";
constexpr int zygoteSocket = 3;    // the zygote's descriptor of its socket to the parent
constexpr char frameStatus = 'X';  // the runner's wait status, from its supervisor

bool readFully(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

// One request: eight bytes of length with the pipe's descriptor, then that many bytes (the
// memory limit, then the request). Returns the descriptor, -1 at the end of the socket.
int receiveRequest(std::string& payload) {
  char header[8];
  char control[CMSG_SPACE(sizeof(int))];
  iovec part{header, sizeof header};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(zygoteSocket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  int fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  if (!readFully(zygoteSocket, header + got, sizeof header - static_cast<std::size_t>(got))) {
    if (fd >= 0) close(fd);
    return -1;
  }
  payload.assign(readLittleEndian(header, 8), '\0');
  if (fd < 0 || !readFully(zygoteSocket, payload.data(), payload.size())) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

// The limits of a run's child: no core file, the address space (not under AddressSanitizer),
// and CPU time, as a backstop: the run stops itself first.
void limitChild(std::uint64_t memoryLimit, std::uint32_t cpuLimitMs) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (memoryLimit != 0 && !addressSanitizer) {
    rlimit space{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &space);
  }
  if (cpuLimitMs != 0) {
    rlim_t cpu = cpuLimitMs / 1000 + 2;
    rlimit time{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &time);
  }
}

// In a new child: ends when its parent does, however the parent ends (a SIGKILL included).
// The parent's pid is taken before the fork: a parent that died before the signal was set
// is seen as a changed parent. Async-signal-safe calls only.
void endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
}

// In a new child: /dev/null on the standard descriptors, so that nothing the library prints
// reaches the caller's terminal, and no signal blocked. Async-signal-safe calls only.
void detachChild() {
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    if (null >= 0 && null != fd) dup2(null, fd);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  sigprocmask(SIG_SETMASK, &noneBlocked, nullptr);
}

// The runner: its limits, then the run, reporting through the pipe at childPipe.
[[noreturn]] void runRunner(const std::string& payload) {
  Reader reader{payload, 0, true};
  std::uint64_t memoryLimit = getNumber(reader);
  std::vector<std::uint8_t> image;
  ComRunOptions options;
  if (!reader.ok || !decodeRequest(payload.substr(8), image, options)) _exit(3);
  limitChild(memoryLimit, options.cpuLimitMs);
  runChildMachine(image, options);
}

[[noreturn]] void runSupervisor(int pipeEnd, const std::string& payload) {
  close(zygoteSocket);
  dup2(pipeEnd, childPipe);  // the socket's number, now free
  close(pipeEnd);
  std::signal(SIGCHLD, SIG_DFL);
  pid_t supervisor = getpid();
  pid_t runner = fork();
  if (runner == 0) {
    endWithParent(supervisor);
    runRunner(payload);
  }
  int status = 0;
  if (runner < 0) {
    status = 127 << 8;  // as if the runner had exited with 127
  } else {
    while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {}
  }
  std::string text;
  putNumber(text, static_cast<std::uint32_t>(status));
  int error = 0;
  writeFrame(childPipe, frameStatus, text, error);
  _exit(0);
}

[[noreturn]] void runZygote() {
  std::signal(SIGCHLD, SIG_IGN);  // supervisors are reaped by the system
  std::signal(SIGPIPE, SIG_IGN);
  static std::vector<std::uint8_t> spare(memorySize, 0);
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &spareEngine) == UC_ERR_OK) {
    spareMemory = spare.data();
    if (!mapMemory(spareEngine, spareMemory)) spareEngine = nullptr, spareMemory = nullptr;
  }
  pid_t zygote = getpid();
  for (;;) {
    std::string payload;
    int pipeEnd = receiveRequest(payload);
    if (pipeEnd < 0) _exit(0);  // the caller has gone; its runs end with this process
    pid_t supervisor = fork();
    if (supervisor == 0) {
      endWithParent(zygote);
      setpgid(0, 0);
      runSupervisor(pipeEnd, payload);
    }
    if (supervisor > 0) setpgid(supervisor, supervisor);  // also here, so that the group exists before the reply
    close(pipeEnd);
    std::string reply;
    putNumber(reply, supervisor > 0 ? static_cast<std::uint64_t>(supervisor) : 0);
    int error = 0;
    if (!writeAll(zygoteSocket, reply.data(), reply.size(), error)) _exit(0);
  }
}

struct ZygoteEntry {
  ZygoteEntry() {
    if (std::getenv(zygoteVariable)) runZygote();
  }
} zygoteEntry;

// The parent's side: the zygote's socket, started on the first run, again after it has died.
std::mutex zygoteLock;
int zygoteConnection = -1;
pid_t zygoteProcess = -1;
pid_t zygoteOwner = -1;  // the process that started it: a fork of that one starts its own

void stopZygote() {
  if (zygoteConnection >= 0 && zygoteOwner == getpid()) {
    close(zygoteConnection);
    kill(zygoteProcess, SIGKILL);
    while (waitpid(zygoteProcess, nullptr, 0) < 0 && errno == EINTR) {}
  }
  zygoteConnection = -1;
}

bool startZygote() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  std::string variable = std::string(zygoteVariable) + "=1";
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, zygoteVariable, std::strlen(zygoteVariable)) != 0) environment.push_back(*e);
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  char name[] = "comemu-zygote";
  char* arguments[] = {name, nullptr};
  pid_t zygote = fork();
  if (zygote == 0) {
    // Async-signal-safe calls only, up to the exec.
    int socketEnd = fcntl(ends[1], F_DUPFD, 10);
    dup2(socketEnd, zygoteSocket);
    detachChild();
    close_range(zygoteSocket + 1, ~0U, 0);
    setsid();  // a terminal's signals to the caller's group do not reach it
    execve("/proc/self/exe", arguments, environment.data());
    _exit(127);
  }
  close(ends[1]);
  if (zygote < 0) {
    close(ends[0]);
    return false;
  }
  zygoteConnection = ends[0];
  zygoteProcess = zygote;
  zygoteOwner = getpid();
  return true;
}

// Asks the zygote to start a run that reports through pipeEnd; the run's process group, or
// -1 when there is no zygote to ask.
pid_t startInZygote(int pipeEnd, const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  std::string payload;
  putNumber(payload, options.memoryLimit);
  payload += encodeRequest(image, options);
  std::string header;
  putNumber(header, payload.size());
  std::lock_guard<std::mutex> hold(zygoteLock);
  if (zygoteOwner != getpid()) zygoteConnection = -1;  // inherited through a fork: that socket is the parent's
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (zygoteConnection < 0 && !startZygote()) return -1;
    char control[CMSG_SPACE(sizeof(int))] = {};
    iovec part{header.data(), header.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&message);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pipeEnd, sizeof pipeEnd);
    ssize_t sent;
    do sent = sendmsg(zygoteConnection, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    bool ok = sent == static_cast<ssize_t>(header.size());
    for (std::size_t at = 0; ok && at < payload.size();) {
      ssize_t done = send(zygoteConnection, payload.data() + at, payload.size() - at, MSG_NOSIGNAL);
      if (done < 0 && errno == EINTR) continue;
      ok = done > 0;
      at += ok ? static_cast<std::size_t>(done) : 0;
    }
    char reply[8];
    if (ok && readFully(zygoteConnection, reply, sizeof reply)) {
      std::uint64_t pid = readLittleEndian(reply, 8);
      return pid > 0 ? static_cast<pid_t>(pid) : -1;
    }
    stopZygote();  // it has died: once more with a new one
  }
  return -1;
}

// The fallback when no zygote can be started: the child is a fork of the caller, which
// sets up the pipe, /dev/null on the standard descriptors (nothing the library prints
// reaches the caller's terminal), no other descriptor (the pipes of other threads' runs end
// when their children do), no core file, the limits, SIGPIPE ignored and no signal blocked.
[[noreturn]] void runForkedChild(int pipeEnd, const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  int temporary = fcntl(pipeEnd, F_DUPFD_CLOEXEC, 10);
  dup2(temporary, childPipe);
  detachChild();
  close_range(childPipe + 1, ~0U, 0);
  limitChild(options.memoryLimit, options.cpuLimitMs);
  std::signal(SIGPIPE, SIG_IGN);
  runChildMachine(image, options);
}

std::string signalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

}  // namespace

ComRunResult runComImage(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  if (options.outputWriter) return runMachine(image, options, OutputSink::writer, -1);
  return runMachine(image, options, OutputSink::keep, -1);
}

ComRunResult runComImageIsolated(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  ComRunResult result;
  if (image.size() > maxImageSize) return runComImage(image, options);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    result.stop = ComStop::emulatorFailure;
    result.message = std::string("emulator failure: cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  // From the zygote: the run's process group; else a fork of this process.
  pid_t group = options.fromZygote ? startInZygote(ends[1], image, options) : -1;
  pid_t child = -1;
  if (group < 0) {
    pid_t parent = getpid();
    child = fork();
    if (child == 0) endWithParent(parent);
    if (child < 0) {
      int error = errno;
      close(ends[0]);
      close(ends[1]);
      result.stop = ComStop::emulatorFailure;
      result.message = std::string("emulator failure: cannot start a process: ") + std::strerror(error);
      return result;
    }
    if (child == 0) runForkedChild(ends[1], image, options);
  }
  close(ends[1]);
  auto killRun = [&] { kill(group > 0 ? -group : child, SIGKILL); };
  bool haveStatus = group < 0;  // from the supervisor's frame, or from waitpid below

  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs) + std::chrono::seconds(1);
  bool killedForTime = false;
  bool killed = false;
  bool haveResult = false;
  bool reaped = false;
  int status = 0;
  std::string incoming;
  ComRunResult childResult;
  char buffer[65536];
  for (;;) {
    int wait = 100;
    if (options.timeLimitMs != 0 && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        killRun();
        killed = killedForTime = true;
      } else if (left < wait) {
        wait = static_cast<int>(left);
      }
    }
    pollfd ready{ends[0], POLLIN, 0};
    int polled = poll(&ready, 1, wait);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) {
      // A child that has ended while another thread's child still holds the pipe: no EOF.
      if (group > 0) continue;
      if (!reaped && waitpid(child, &status, WNOHANG) == child) reaped = true;
      if (reaped && poll(&ready, 1, 0) <= 0) break;
      continue;
    }
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    incoming.append(buffer, static_cast<std::size_t>(got));
    std::size_t used = 0;
    while (incoming.size() - used >= 5) {
      auto length = static_cast<std::uint32_t>(readLittleEndian(&incoming[used + 1], 4));
      if (incoming.size() - used - 5 < length) break;
      char kind = incoming[used];
      std::string payload = incoming.substr(used + 5, length);
      used += 5 + length;
      if (kind == frameResult) {
        haveResult = decodeResult(payload, childResult);
      } else if (kind == frameStatus && payload.size() == 8) {
        status = static_cast<int>(static_cast<std::uint32_t>(readLittleEndian(payload.data(), 4)));
        haveStatus = true;
      } else if (kind == frameTrace) {
        errno = 0;
        if (options.traceWriter && !result.traceFailed && !options.traceWriter(payload.data(), payload.size())) {
          result.traceFailed = true;
          result.traceError = errno;
          killRun();
          killed = true;
        }
      } else if (kind == frameOutput && options.outputWriter) {
        errno = 0;
        if (!result.outputFailed && !options.outputWriter(payload.data(), payload.size())) {
          result.outputFailed = true;
          result.outputError = errno;
          killRun();
          killed = true;
        }
      } else if (kind == frameOutput) {
        std::size_t room = options.outputLimit - std::min(options.outputLimit, result.output.size());
        result.output.append(payload, 0, std::min(room, payload.size()));
        if (payload.size() > room) result.outputTruncated = true;
      }
    }
    incoming.erase(0, used);
  }
  close(ends[0]);
  if (group < 0 && !reaped)
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}

  // `result` holds what this side knows: the output kept, and a failure of the writer.
  if (haveResult && !result.outputFailed && !result.traceFailed) {
    childResult.output = std::move(result.output);
    childResult.outputTruncated = result.outputTruncated;
    return childResult;
  }
  if (result.outputFailed) {
    result.stop = ComStop::fault;
    result.message = std::string("cannot write the output: ") + std::strerror(result.outputError);
  } else if (result.traceFailed) {
    result.stop = ComStop::fault;
    result.message = std::string("cannot write the trace: ") + std::strerror(result.traceError);
  } else if (killedForTime) {
    result.stop = ComStop::timeLimit;
    result.message = "time limit of " + seconds(options.timeLimitMs) + " reached";
  } else if (!haveStatus) {
    result.stop = ComStop::emulatorFailure;
    result.message = "emulator failure (its process ended without a word)";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    result.stop = ComStop::timeLimit;
    result.message = "CPU time limit of " + seconds(options.cpuLimitMs) + " reached";
  } else {
    result.stop = ComStop::emulatorFailure;
    result.message = WIFSIGNALED(status) ? "emulator failure (" + signalName(WTERMSIG(status)) + ")"
                                         : "emulator failure (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return result;
}

std::string_view comStopName(ComStop stop) {
  switch (stop) {
    case ComStop::exited:
      return "exited";
    case ComStop::divideError:
      return "divideError";
    case ComStop::unsupported:
      return "unsupported";
    case ComStop::instructionLimit:
      return "instructionLimit";
    case ComStop::stackOverflow:
      return "stackOverflow";
    case ComStop::fault:
      return "fault";
    case ComStop::badImage:
      return "badImage";
    case ComStop::timeLimit:
      return "timeLimit";
    case ComStop::emulatorFailure:
      return "emulatorFailure";
  }
  return "?";
}

std::string formatFrame(const ComRunResult& r) {
  if (!r.frameFound) return "main frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n";
  if (!r.frameBuilt)
    return "main frame: " + std::to_string(r.frameSize) + " bytes, never built (the entry code did not run)\n";
  std::string text = "main frame: " + std::to_string(r.frameSize) + " bytes\n";
  for (std::size_t row = 0; row < r.frame.size(); row += 16) {
    text += "bp-" + std::to_string(r.frame.size() - row) + ":";
    for (std::size_t i = row; i < row + 16 && i < r.frame.size(); ++i) {
      text += ' ';
      text += hex(r.frame[i], 2);
    }
    text += "\n";
  }
  return text;
}

std::string cp866ToUtf8(std::string_view text) { return cp866AsUtf8(text); }
