// Loads a .COM image into 1 MiB of memory that the run owns and runs it on the unicorn engine
// in slices of a million instructions; between slices the engine is closed and a fresh one
// opened over the same memory with the registers carried across, which keeps the library's
// translation cache from growing without bound under code that rewrites itself. One code
// hook sees every instruction: it counts them, watches the clocks, checks the segment's end
// and 32-bit offsets, and finds the main program's frame; the interrupt hook
// (dos_services.cpp) answers the DOS and BIOS services and tells processor exceptions from
// INT instructions by the instruction that ran last. The encodings on which the library
// aborts while translating (FF /3 and FF /5 with a register operand) are made exits of the
// engine, found anew in memory before each slice, so that they stop the run as the invalid
// opcodes they are.
#include "machine.h"
#include "decode.h"
#include "trace.h"
#include "wire.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace comemu {

uc_engine* spareEngine = nullptr;
std::uint8_t* spareMemory = nullptr;

constexpr std::uint64_t sliceLength = 1'000'000;  // instructions per engine

constexpr std::size_t outputChunk = 4096;  // bytes held before a write

constexpr auto outputDelay = std::chrono::milliseconds(50);  // longest a written byte is held

constexpr std::uint64_t clockInterval = 4096;  // instructions between looks at the clocks

constexpr auto memoryInterval = std::chrono::milliseconds(10);  // time between looks at the memory in use

constexpr std::uint64_t engineGrowthLimit = 128u << 20;  // growth of the process that ends a slice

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

void flushOutput(Machine& m) {
  if (m.tracing) flushTrace(m);
  if (m.pending.empty()) return;
  int error = 0;
  bool written = false;
  if (m.sink == OutputSink::parentPipe) {
    written = writeFrame(m.sinkDescriptor, FrameKind::output, m.pending, error);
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

// The machine at the stop, CS:IP being the stop's place (the engine's EIP may hold a linear
// address after a stop from a hook).
void captureState(Machine& m) {
  ComState& s = m.result->state;
  uc_engine* uc = m.uc;
  s.captured = true;
  s.eax = readRegister32(uc, UC_X86_REG_EAX);
  s.ebx = readRegister32(uc, UC_X86_REG_EBX);
  s.ecx = readRegister32(uc, UC_X86_REG_ECX);
  s.edx = readRegister32(uc, UC_X86_REG_EDX);
  s.esi = readRegister32(uc, UC_X86_REG_ESI);
  s.edi = readRegister32(uc, UC_X86_REG_EDI);
  s.ebp = readRegister32(uc, UC_X86_REG_EBP);
  s.esp = readRegister32(uc, UC_X86_REG_ESP);
  s.eflags = readRegister32(uc, UC_X86_REG_EFLAGS);
  s.cs = m.result->stopCs;
  s.eip = m.result->stopIp;
  s.ds = readRegister(uc, UC_X86_REG_DS);
  s.es = readRegister(uc, UC_X86_REG_ES);
  s.ss = readRegister(uc, UC_X86_REG_SS);
  s.fs = readRegister(uc, UC_X86_REG_FS);
  s.gs = readRegister(uc, UC_X86_REG_GS);
  std::uint64_t address = std::uint64_t{s.cs} * 16 + s.eip;
  std::size_t size = std::min<std::size_t>(15, segmentSize - s.eip);
  for (std::size_t i = 0; i < size && address + i < memorySize; ++i) s.next.push_back(m.memory[address + i]);
  DisasmInstruction d = s.next.empty()
                            ? DisasmInstruction{}
                            : disassembleOne(s.next.data(), s.next.size(), static_cast<std::uint16_t>(s.eip));
  if (d.size != 0) {
    s.next.resize(d.size);
    s.nextText = d.text;
  }
  s.stack.assign(segmentSize, 0);
  std::uint64_t base = std::uint64_t{s.ss} * 16;
  for (std::size_t i = 0; i < segmentSize && base + i < memorySize; ++i) s.stack[i] = m.memory[base + i];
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

// A watch point is about to run.
void recordStep(Machine& m, std::uint16_t ip) {
  auto kind = static_cast<ComStepKind>(m.watchKinds[ip] - 1);
  if (kind == ComStepKind::enter) ++m.depth;
  if (m.result->steps.size() < m.options->stepLimit) m.result->steps.push_back({m.result->executed, ip, kind, m.depth});
  else m.result->stepsCut = true;
  if (kind == ComStepKind::leave) --m.depth;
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
  if (m.result->executed == m.options->pauseAt) {
    stopRun(m, ComStop::paused,
            "paused after " + std::to_string(m.options->pauseAt) + " instructions at " + location(cs, ip), cs, ip);
    return;
  }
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
  if (buildsStack(first) && !checkStack(m, address, first, cs, ip)) return;
  if (m.tracing) traceInstruction(m, cs, address);
  if (!m.watchKinds.empty() && cs == programSegment && m.watchKinds[ip] != 0) recordStep(m, ip);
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

// The address after the instruction that ran last, its offset wrapping within the segment as
// IP does: an INT in the last two bytes of a segment goes on at offset 0.
std::uint64_t nextAddress(const Machine& m) {
  std::uint64_t base = std::uint64_t{m.lastCs} * 16;
  return base + static_cast<std::uint16_t>(m.lastAddress - base + m.lastSize);
}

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

// Every register carried from one engine to the next, with its place in Registers: the
// segments first, as an engine takes them before the rest.
template <typename Visit>
void forEachRegister(Registers& r, Visit visit) {
  for (int i = 0; i < 6; ++i) visit(segmentIds[i], &r.segments[i]);
  for (int i = 0; i < 8; ++i) visit(generalIds[i], &r.general[i]);
  visit(UC_X86_REG_EIP, &r.eip);
  visit(UC_X86_REG_EFLAGS, &r.eflags);
  visit(UC_X86_REG_CR0, &r.cr0);
  for (int i = 0; i < 8; ++i) {
    visit(UC_X86_REG_FP0 + i, r.fpu[i]);
    visit(UC_X86_REG_XMM0 + i, r.xmm[i]);
  }
  visit(UC_X86_REG_FPSW, &r.fpsw);
  visit(UC_X86_REG_FPCW, &r.fpcw);
  visit(UC_X86_REG_FPTAG, &r.fptag);
  visit(UC_X86_REG_MXCSR, &r.mxcsr);
}

Registers saveRegisters(uc_engine* uc) {
  Registers r{};
  forEachRegister(r, [uc](int id, void* value) { uc_reg_read(uc, id, value); });
  return r;
}

void restoreRegisters(uc_engine* uc, Registers r) {
  forEachRegister(r, [uc](int id, void* value) { uc_reg_write(uc, id, value); });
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
    if (m.options->captureState) captureState(m);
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
  m.depth = -1;
  if (!options.watch.empty()) {
    m.watchKinds.assign(segmentSize, 0);
    for (const ComWatchPoint& w : options.watch) m.watchKinds[w.ip] = static_cast<std::uint8_t>(w.kind) + 1;
  }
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

}  // namespace comemu
