// The services a run offers (INT 20h, INT 21h, INT 10h AH=0Eh), the processor exceptions told
// from INT instructions, and IN and OUT, which reach no device.
#include "machine.h"
#include "decode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace comemu {

namespace {

// Reads what the keyboard has (waiting for it with `wait`) into m.keys, through the key
// filter; false from the filter ends the run as interrupted.
void readKeyboard(Machine& m, bool wait) {
  const ComRunOptions& o = *m.options;
  while (m.keys.empty() && !m.keyboardEnded && !m.stopped) {
    pollfd ready{o.keyboard, POLLIN, 0};
    int polled = poll(&ready, 1, wait ? -1 : 0);
    if (polled < 0 && errno == EINTR) continue;
    if (polled == 0) return;
    char buffer[256];
    ssize_t got = polled < 0 ? -1 : read(o.keyboard, buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      m.keyboardEnded = true;
      return;
    }
    std::string keys(buffer, static_cast<std::size_t>(got));
    if (o.keyFilter && !o.keyFilter(keys)) {
      stopRun(m, ComStop::interrupted, "interrupted from the keyboard", m.lastCs,
              static_cast<std::uint16_t>(m.lastAddress - std::uint64_t{m.lastCs} * 16));
      return;
    }
    m.keys += keys;
  }
}

}  // namespace

bool nextInput(Machine& m, std::uint8_t& byte, bool wait) {
  if (m.inputPosition < m.options->input.size()) {
    byte = static_cast<std::uint8_t>(m.options->input[m.inputPosition++]);
    return true;
  }
  if (m.options->keyboard < 0) return false;
  if (m.keys.empty()) {
    flushOutput(m);  // the prompt before the key
    readKeyboard(m, wait);
  }
  if (m.keys.empty()) return false;
  byte = static_cast<std::uint8_t>(m.keys[0]);
  m.keys.erase(0, 1);
  return true;
}

// AH=01h and 08h: one byte of input in AL, 1A once the input is used up.
void readCharacter(Machine& m, bool echo) {
  std::uint8_t byte = endOfInput;
  bool got = nextInput(m, byte, true);
  if (m.stopped) return;
  if (got && echo) writeOutput(m, byte);
  writeRegister(m.uc, UC_X86_REG_AL, byte);
}

// The linear address of DS:DX+i, offsets wrapping within the segment; false beyond 1 MiB.
bool stringAddress(std::uint16_t ds, std::uint16_t dx, std::size_t i, std::uint64_t& address) {
  address = std::uint64_t{ds} * 16 + static_cast<std::uint16_t>(dx + i);
  return address < memorySize;
}

// The output of `length` bytes at DS:DX, all within the 1 MiB (the callers have checked).
void writeBytesAt(Machine& m, std::uint16_t ds, std::uint16_t dx, std::size_t length) {
  std::uint64_t address = 0;
  for (std::size_t i = 0; i < length; ++i) {
    stringAddress(ds, dx, i, address);
    writeOutput(m, m.memory[address]);
  }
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
  writeBytesAt(m, ds, dx, length);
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
  writeBytesAt(m, ds, dx, count);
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
        bool got = nextInput(m, byte, false);
        if (m.stopped) break;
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

}  // namespace comemu
