// Loads a .COM image into a fresh unicorn engine, answers the DOS and BIOS services from the
// interrupt hook, and finds and captures the main program's stack frame. The hooks are few:
// the interrupt hook, the IN/OUT hooks, code hooks on the main entry code, on the ret of the
// main exit code and just past the segment's end, and a counting code hook only when an
// instruction limit is set.
#include "comemu.h"

#include <unicorn/unicorn.h>

#include <cstdio>
#include <stdexcept>

namespace {

constexpr std::uint16_t programSegment = 0x1000;
constexpr std::uint64_t segmentBase = std::uint64_t{programSegment} * 16;
constexpr std::size_t segmentSize = 0x10000;
constexpr std::size_t maxImageSize = segmentSize - 0x100;   // 65,280 bytes
constexpr std::uint64_t memorySize = 0x100000;               // the 1 MiB of real mode
constexpr std::uint64_t neverReached = ~std::uint64_t{0};   // uc_emu_start's `until`
constexpr std::uint8_t endOfInput = 0x1A;                    // Ctrl-Z

struct MainFrame {
  std::size_t entryPosition;       // image position of 55 89 E5 81 EC lo hi
  bool hasReturn;                  // 89 EC 5D C2 00 00 found after the entry code
  std::size_t returnPosition;      // image position of that exit code's C2 00 00
};

struct Machine {                   // one run, as the hooks see it
  uc_engine* uc;
  const ComRunOptions* options;
  ComRunResult* result;
  std::size_t inputPosition;       // next byte of options->input to serve
  std::uint64_t executed;          // instructions counted by the limit hook
  bool stopped;                    // a hook has ended the run and filled in result->stop
  bool entered;                    // the main entry code has run
  std::uint16_t frameSegment;      // SS when the main entry code ran
  std::uint16_t frameBase;         // the main program's BP
  bool frameCaptured;              // result->frame holds the frame at the main return
};

std::uint16_t readRegister(uc_engine* uc, int reg) {
  std::uint16_t value = 0;
  uc_reg_read(uc, reg, &value);
  return value;
}

void writeRegister(uc_engine* uc, int reg, std::uint16_t value) {
  uc_reg_write(uc, reg, &value);
}

std::uint8_t readByte(uc_engine* uc, std::uint16_t segment, std::uint16_t offset) {
  std::uint8_t value = 0;
  uc_mem_read(uc, std::uint64_t{segment} * 16 + offset, &value, 1);
  return value;
}

void setFlag(uc_engine* uc, std::uint32_t mask, bool on) {
  std::uint32_t flags = 0;
  uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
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

std::string location(std::uint16_t cs, std::uint16_t ip) {
  return hex(cs, 4) + ":" + hex(ip, 4);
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

// The frame BP-L .. BP-1 in the segment it was built in; offsets wrap within the segment.
void captureFrame(Machine& m) {
  std::vector<std::uint8_t> segment(segmentSize);
  uc_mem_read(m.uc, std::uint64_t{m.frameSegment} * 16, segment.data(), segment.size());
  std::uint16_t size = m.result->frameSize;
  m.result->frame.resize(size);
  for (std::uint16_t i = 0; i < size; ++i)
    m.result->frame[i] = segment[static_cast<std::uint16_t>(m.frameBase - size + i)];
}

// Where the interrupt instruction starts: the hook sees IP after CD nn (or CC, CE, F1).
std::uint16_t interruptSite(uc_engine* uc, std::uint32_t number, std::uint16_t cs, std::uint16_t ip) {
  if (readByte(uc, cs, ip - 2) == 0xCD && readByte(uc, cs, ip - 1) == number)
    return ip - 2;
  std::uint8_t last = readByte(uc, cs, ip - 1);
  if ((number == 3 && last == 0xCC) || (number == 4 && last == 0xCE) || (number == 1 && last == 0xF1))
    return ip - 1;
  return ip;
}

void writeOutput(Machine& m, std::uint8_t byte) {
  m.result->output.push_back(static_cast<char>(byte));
}

bool nextInput(Machine& m, std::uint8_t& byte) {
  if (m.inputPosition >= m.options->input.size())
    return false;
  byte = static_cast<std::uint8_t>(m.options->input[m.inputPosition++]);
  return true;
}

// AH=01h and 08h: one byte of input in AL, 1A once the input is used up.
void readCharacter(Machine& m, bool echo) {
  std::uint8_t byte = endOfInput;
  bool got = nextInput(m, byte);
  if (got && echo)
    writeOutput(m, byte);
  writeRegister(m.uc, UC_X86_REG_AL, byte);
}

// AH=09h: the string at DS:DX up to the '$', looked for within the segment.
void writeDollarString(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint16_t ds = readRegister(m.uc, UC_X86_REG_DS);
  std::uint16_t dx = readRegister(m.uc, UC_X86_REG_DX);
  std::vector<std::uint8_t> segment(segmentSize);
  if (uc_mem_read(m.uc, std::uint64_t{ds} * 16, segment.data(), segment.size()) != UC_ERR_OK) {
    stopRun(m, ComStop::fault, "INT 21h AH=09h: DS:DX " + location(ds, dx) + " lies outside the 1 MiB at " +
            location(cs, site), cs, site);
    return;
  }
  std::string text;
  for (std::size_t i = 0; i < segmentSize; ++i) {
    std::uint8_t byte = segment[static_cast<std::uint16_t>(dx + i)];
    if (byte == '$') {
      m.result->output += text;
      writeRegister(m.uc, UC_X86_REG_AL, '$');
      return;
    }
    text.push_back(static_cast<char>(byte));
  }
  stopRun(m, ComStop::fault, "INT 21h AH=09h: no '$' in the segment after DS:DX " + location(ds, dx) + " at " +
          location(cs, site), cs, site);
}

// AH=40h: CX bytes at DS:DX to handle 1 or 2.
void writeHandle(Machine& m, std::uint16_t cs, std::uint16_t site) {
  std::uint16_t handle = readRegister(m.uc, UC_X86_REG_BX);
  std::uint16_t count = readRegister(m.uc, UC_X86_REG_CX);
  if (handle != 1 && handle != 2) {
    writeRegister(m.uc, UC_X86_REG_AX, 6);   // invalid handle
    setFlag(m.uc, carryFlag, true);
    return;
  }
  std::uint16_t ds = readRegister(m.uc, UC_X86_REG_DS);
  std::uint16_t dx = readRegister(m.uc, UC_X86_REG_DX);
  std::vector<std::uint8_t> segment(segmentSize);
  if (uc_mem_read(m.uc, std::uint64_t{ds} * 16, segment.data(), segment.size()) != UC_ERR_OK) {
    stopRun(m, ComStop::fault, "INT 21h AH=40h: DS:DX " + location(ds, dx) + " lies outside the 1 MiB at " +
            location(cs, site), cs, site);
    return;
  }
  for (std::uint16_t i = 0; i < count; ++i)
    writeOutput(m, segment[static_cast<std::uint16_t>(dx + i)]);
  writeRegister(m.uc, UC_X86_REG_AX, count);
  setFlag(m.uc, carryFlag, false);
}

void unsupportedService(Machine& m, const char* interrupt, std::uint8_t ah, std::uint16_t cs, std::uint16_t site) {
  stopRun(m, ComStop::unsupported, std::string("unsupported interrupt ") + interrupt + " AH=" + hex(ah, 2) + "h at " +
          location(cs, site), cs, site);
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
    writeRegister(m.uc, UC_X86_REG_AX, 0x0005);   // 5.0: major in AL, minor in AH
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
  if (ax >> 8 == 0x0E)
    writeOutput(m, static_cast<std::uint8_t>(ax));
  else
    unsupportedService(m, "10h", static_cast<std::uint8_t>(ax >> 8), cs, site);
}

void onInterrupt(uc_engine* uc, std::uint32_t number, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (m.stopped)
    return;
  std::uint16_t cs = readRegister(uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(uc, UC_X86_REG_IP);
  if (number == 0) {                 // the processor's divide error: IP is the DIV or IDIV
    stopRun(m, ComStop::divideError, "Divide overflow", cs, ip);
    return;
  }
  std::uint16_t site = interruptSite(uc, number, cs, ip);
  switch (number) {
  case 0x10:
    serveVideo(m, cs, site);
    break;
  case 0x20:
    exitProgram(m, 0, cs, site);
    break;
  case 0x21:
    serveDos(m, cs, site);
    break;
  default:
    stopRun(m, ComStop::unsupported, "unsupported interrupt " + hex(number, 2) + "h at " + location(cs, site), cs,
            site);
  }
}

// IN and OUT reach no device: the run stops at the instruction (IP still points at it).
std::uint32_t onPortIn(uc_engine* uc, std::uint32_t port, int, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (!m.stopped)
    stopRun(m, ComStop::unsupported, "unsupported instruction IN from port " + hex(port, 4) + "h at " +
            location(readRegister(uc, UC_X86_REG_CS), readRegister(uc, UC_X86_REG_IP)),
            readRegister(uc, UC_X86_REG_CS), readRegister(uc, UC_X86_REG_IP));
  return 0xFFFFFFFF;
}

void onPortOut(uc_engine* uc, std::uint32_t port, int, std::uint32_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (!m.stopped)
    stopRun(m, ComStop::unsupported, "unsupported instruction OUT to port " + hex(port, 4) + "h at " +
            location(readRegister(uc, UC_X86_REG_CS), readRegister(uc, UC_X86_REG_IP)),
            readRegister(uc, UC_X86_REG_CS), readRegister(uc, UC_X86_REG_IP));
}

// Runs before every instruction while a limit is set; stops before instruction limit + 1.
void onCountedInstruction(uc_engine* uc, std::uint64_t, std::uint32_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (m.stopped || ++m.executed <= m.options->instructionLimit)
    return;
  std::uint16_t cs = readRegister(uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(uc, UC_X86_REG_IP);
  stopRun(m, ComStop::instructionLimit, "instruction limit of " + std::to_string(m.options->instructionLimit) +
          " reached at " + location(cs, ip), cs, ip);
}

// Straight-line execution past offset FFFF does not wrap IP in the emulator: it would go on in
// the memory above the segment. The first instruction there stops the run.
void onPastSegmentEnd(uc_engine* uc, std::uint64_t, std::uint32_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  std::uint32_t eip = 0;
  uc_reg_read(uc, UC_X86_REG_EIP, &eip);
  if (m.stopped || eip <= 0xFFFF)
    return;
  std::uint16_t cs = readRegister(uc, UC_X86_REG_CS);
  stopRun(m, ComStop::fault, "execution ran past offset FFFF, the end of segment " + hex(cs, 4), cs,
          static_cast<std::uint16_t>(eip));
}

// push bp of the main entry code: the frame pointer will be SP - 2.
void onMainEntry(uc_engine* uc, std::uint64_t, std::uint32_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  m.entered = true;
  m.frameCaptured = false;
  m.frameSegment = readRegister(uc, UC_X86_REG_SS);
  m.frameBase = static_cast<std::uint16_t>(readRegister(uc, UC_X86_REG_SP) - 2);
}

// ret 0 of the main exit code: the frame is complete and still intact below SP.
void onMainReturn(uc_engine*, std::uint64_t, std::uint32_t, void* data) {
  Machine& m = *static_cast<Machine*>(data);
  if (m.stopped || !m.entered)
    return;
  captureFrame(m);
  m.frameCaptured = true;
}

// The head's jmp rel16 and the entry code it leads to; the last main exit code after it.
bool findMainFrame(const std::vector<std::uint8_t>& image, MainFrame& frame, std::uint16_t& frameSize) {
  if (image.size() < 3 || image[0] != 0xE9)
    return false;
  std::size_t target = static_cast<std::uint16_t>(3 + image[1] + (image[2] << 8));
  static constexpr std::uint8_t entry[] = {0x55, 0x89, 0xE5, 0x81, 0xEC};
  if (target + 7 > image.size())
    return false;
  for (std::size_t i = 0; i < sizeof entry; ++i)
    if (image[target + i] != entry[i])
      return false;
  frameSize = static_cast<std::uint16_t>(image[target + 5] | (image[target + 6] << 8));
  frame.entryPosition = target;
  frame.hasReturn = false;
  static constexpr std::uint8_t exit[] = {0x89, 0xEC, 0x5D, 0xC2, 0x00, 0x00};
  for (std::size_t p = image.size() - sizeof exit + 1; p-- > target + 7;) {
    std::size_t i = 0;
    while (i < sizeof exit && image[p + i] == exit[i])
      ++i;
    if (i == sizeof exit) {
      frame.hasReturn = true;
      frame.returnPosition = p + 3;
      break;
    }
  }
  return true;
}

// The program segment prefix: INT 20h, the top of memory, the DOS call, blank FCBs, an
// empty command tail.
void writeProgramSegmentPrefix(uc_engine* uc) {
  std::uint8_t psp[0x100] = {};
  psp[0x00] = 0xCD;  psp[0x01] = 0x20;                       // int 20h
  psp[0x02] = 0x00;  psp[0x03] = 0xA0;                       // first segment beyond the program: A000
  psp[0x50] = 0xCD;  psp[0x51] = 0x21;  psp[0x52] = 0xCB;    // int 21h; retf
  for (int i = 0; i < 11; ++i)
    psp[0x5D + i] = psp[0x6D + i] = ' ';                     // FCBs: default drive, blank name
  psp[0x80] = 0x00;                                          // command tail: no characters
  psp[0x81] = 0x0D;
  uc_mem_write(uc, segmentBase, psp, sizeof psp);
}

void setStartRegisters(uc_engine* uc) {
  for (int reg : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_DX})
    writeRegister(uc, reg, programSegment);
  writeRegister(uc, UC_X86_REG_SP, 0xFFFE);
  writeRegister(uc, UC_X86_REG_AX, 0);
  writeRegister(uc, UC_X86_REG_BX, 0);
  writeRegister(uc, UC_X86_REG_CX, 0x00FF);
  writeRegister(uc, UC_X86_REG_SI, 0x0100);
  writeRegister(uc, UC_X86_REG_DI, 0xFFFE);
  writeRegister(uc, UC_X86_REG_BP, 0);
  std::uint32_t flags = 0x0202;                              // IF set
  uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
}

// An error of uc_emu_start itself: a bad memory access, an invalid opcode, HLT and the like.
void reportEmulatorStop(Machine& m, uc_err error) {
  std::uint16_t cs = readRegister(m.uc, UC_X86_REG_CS);
  std::uint16_t ip = readRegister(m.uc, UC_X86_REG_IP);
  std::string what;
  switch (error) {
  case UC_ERR_READ_UNMAPPED:  what = "memory read outside the 1 MiB"; break;
  case UC_ERR_WRITE_UNMAPPED: what = "memory write outside the 1 MiB"; break;
  case UC_ERR_FETCH_UNMAPPED: what = "instruction fetch outside the 1 MiB"; break;
  case UC_ERR_INSN_INVALID:   what = "invalid opcode"; break;
  case UC_ERR_OK:
    if (readByte(m.uc, cs, ip - 1) == 0xF4) {
      what = "processor halted (HLT)";
      ip = static_cast<std::uint16_t>(ip - 1);
    } else {
      what = "emulation ended unexpectedly";
    }
    break;
  default:
    what = std::string("emulator error: ") + uc_strerror(error);
  }
  stopRun(m, ComStop::fault, what + " at " + location(cs, ip), cs, ip);
}

}  // namespace

ComRunResult runComImage(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  ComRunResult result;
  if (image.size() > maxImageSize) {
    result.stop = ComStop::badImage;
    result.message = "image of " + std::to_string(image.size()) + " bytes is larger than the " +
                     std::to_string(maxImageSize) + " bytes a .COM program may have";
    return result;
  }
  MainFrame mainFrame{};
  result.frameFound = findMainFrame(image, mainFrame, result.frameSize);

  uc_engine* uc = nullptr;
  uc_err opened = uc_open(UC_ARCH_X86, UC_MODE_16, &uc);
  if (opened != UC_ERR_OK) {
    result.stop = ComStop::fault;
    result.message = std::string("cannot start the emulator: ") + uc_strerror(opened);
    return result;
  }
  Machine m{uc, &options, &result, 0, 0, false, false, 0, 0, false};
  uc_mem_map(uc, 0, memorySize, UC_PROT_ALL);
  writeProgramSegmentPrefix(uc);
  uc_mem_write(uc, segmentBase + 0x100, image.data(), image.size());
  std::uint16_t zero = 0;
  uc_mem_write(uc, segmentBase + 0xFFFE, &zero, 2);
  setStartRegisters(uc);

  uc_hook hook;
  uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), &m, 1, 0);
  uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortIn), &m, 1, 0, UC_X86_INS_IN);
  uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(onPortOut), &m, 1, 0, UC_X86_INS_OUT);
  uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onPastSegmentEnd), &m, segmentBase + segmentSize,
              segmentBase + segmentSize + 15);   // an instruction that ends past FFFF starts before it
  if (options.instructionLimit != 0)
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onCountedInstruction), &m, 1, 0);
  if (result.frameFound) {
    std::uint64_t entry = segmentBase + 0x100 + mainFrame.entryPosition;
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onMainEntry), &m, entry, entry);
    if (mainFrame.hasReturn) {
      std::uint64_t ret = segmentBase + 0x100 + mainFrame.returnPosition;
      uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onMainReturn), &m, ret, ret);
    }
  }

  uc_err error = uc_emu_start(uc, segmentBase + 0x100, neverReached, 0, 0);
  if (!m.stopped)
    reportEmulatorStop(m, error);
  if (m.entered && !m.frameCaptured)
    captureFrame(m);
  result.frameBuilt = m.entered;
  uc_close(uc);
  return result;
}

ComRunResult runComImageIsolated(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  return runComImage(image, options);
}

std::int32_t frameValue(const ComRunResult& r, int n, int size) {
  if (size != 1 && size != 2 && size != 4)
    throw std::invalid_argument("frameValue: size must be 1, 2 or 4, not " + std::to_string(size));
  long first = static_cast<long>(r.frame.size()) - n;    // index of the byte at BP-n
  if (n <= 0 || first < 0 || first + size > static_cast<long>(r.frame.size()))
    throw std::out_of_range("frameValue: bp-" + std::to_string(n) + " with " + std::to_string(size) +
                            " bytes lies outside the main frame of " + std::to_string(r.frame.size()) + " bytes");
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i)
    value = (value << 8) | r.frame[static_cast<std::size_t>(first + i)];
  if (size < 4 && (value & (1u << (size * 8 - 1))))
    value |= ~0u << (size * 8);
  return static_cast<std::int32_t>(value);
}

std::string_view comStopName(ComStop stop) {
  switch (stop) {
  case ComStop::exited:           return "exited";
  case ComStop::divideError:      return "divideError";
  case ComStop::unsupported:      return "unsupported";
  case ComStop::instructionLimit: return "instructionLimit";
  case ComStop::fault:            return "fault";
  case ComStop::badImage:         return "badImage";
  case ComStop::timeLimit:        return "timeLimit";
  case ComStop::emulatorFailure:  return "emulatorFailure";
  }
  return "?";
}

std::string formatFrame(const ComRunResult& r) {
  if (!r.frameFound)
    return "main frame: not found (the head does not jump to 55 89 E5 81 EC lo hi)\n";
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

namespace {

// Code points of CP866 80h..FFh: Cyrillic letters, box drawing, and the Ukrainian and
// Belarusian letters with a few signs at the end.
constexpr char32_t cp866High[128] = {
  0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,   // 80  А..З
  0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,   // 88  И..П
  0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,   // 90  Р..Ч
  0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,   // 98  Ш..Я
  0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,   // A0  а..з
  0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,   // A8  и..п
  0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,   // B0  shades, box drawing
  0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,   // B8
  0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,   // C0
  0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,   // C8
  0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,   // D0
  0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,   // D8  ..blocks
  0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,   // E0  р..ч
  0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,   // E8  ш..я
  0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E,   // F0  Ё ё Є є Ї ї Ў ў
  0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,   // F8  ° ∙ · √ № ¤ ■ nbsp
};

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string cp866ToUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 2);
  for (char ch : text) {
    auto byte = static_cast<std::uint8_t>(ch);
    appendUtf8(out, byte < 0x80 ? byte : cp866High[byte - 0x80]);
  }
  return out;
}
