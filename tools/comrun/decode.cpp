// What the code hook decodes of the instructions about to run: their prefixes, the offsets of
// 32-bit addressing, the encodings the emulator library aborts on, the instructions that load
// CS, and how far an instruction takes SP down.
#include "decode.h"

#include <array>
#include <cstring>

namespace comemu {

bool isPrefix(std::uint8_t byte) {
  static constexpr auto table = [] {
    std::array<bool, 256> t{};
    for (std::uint8_t b : {0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65, 0x66, 0x67, 0xF0, 0xF2, 0xF3}) t[b] = true;
    return t;
  }();
  return table[byte];
}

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
namespace {

bool isAbortingEncoding(const std::uint8_t* bytes) {
  return bytes[0] == 0xFF && ((bytes[1] & 0xF8) == 0xD8 || (bytes[1] & 0xF8) == 0xE8);
}

}  // namespace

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

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

bool buildsStack(std::uint8_t first) { return stackBuilders[first]; }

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

// Whether the instruction at `address` may load CS: a far jump, call or return, or IRET.
bool loadsCs(const Machine& m, std::uint64_t address, const Prefixes& p) {
  std::uint8_t op = memoryByte(m, address + p.count);
  if (op == 0xEA || op == 0x9A || op == 0xCA || op == 0xCB || op == 0xCF) return true;
  std::uint8_t reg = (memoryByte(m, address + p.count + 1) >> 3) & 7;
  return op == 0xFF && (reg == 3 || reg == 5);
}

}  // namespace comemu
