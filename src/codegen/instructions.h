// The instruction sequences of expressions, assignments and statements, and the data of
// the constants: every byte that the layers above ask for by name. The width prefix P is
// 66 in 32-bit (wide) mode and 90 (nop) in 16-bit mode, so a sequence has the same length
// in both modes.
#pragma once

#include <cstdint>
#include <string_view>

#include "codegen/emit.h"

inline std::uint8_t widthPrefix(bool wide) { return wide ? 0x66 : 0x90; }

// Pushes the value in AX/EAX, loaded with `width` bytes, in the mode's width: a byte is
// sign-extended, a doubleword keeps only its high word in 16-bit mode.
inline void emitPushLoaded(BackEnd& b, std::uint8_t width, bool wide) {
  if (width == 1) {
    if (wide) emitBytes(b, {0x98, 0x66, 0x98, 0x66, 0x50});  // cbw; cwde; push eax
    else emitBytes(b, {0x98, 0x50});                         // cbw; push ax
  } else if (width == 4) {
    if (wide) emitBytes(b, {0x66, 0x50});   // push eax
    else emitBytes(b, {0x66, 0x50, 0x58});  // push eax; pop ax: the high word stays
  } else {
    if (wide) emitBytes(b, {0x66, 0x98, 0x66, 0x50});  // cwde; push eax
    else emitByte(b, 0x50);                            // push ax
  }
}

// V mov al/ax/eax,[di+d]: a variable of `width` bytes at `displacement` from DI
//                                                      V 8A/8B 85 lo hi
inline void emitLoadVariable(BackEnd& b, std::uint8_t width, std::uint16_t displacement) {
  emitByte(b, width == 4 ? 0x66 : 0x90);
  emitByte(b, width == 1 ? 0x8A : 0x8B);
  emitByte(b, 0x85);
  emitWord(b, displacement);
}
// mov di,address; mov ax,[di] (or mov eax,[di])        BF lo hi 8B 05 / BF lo hi 66 8B 05
inline void emitLoadConstant(BackEnd& b, std::uint16_t address, bool doubleword) {
  emitByte(b, 0xBF);
  emitWord(b, address);
  if (doubleword) emitByte(b, 0x66);
  emitByte(b, 0x8B);
  emitByte(b, 0x05);
}

// push di: a function's result slot                    57
inline void emitResultSlot(BackEnd& b) { emitByte(b, 0x57); }
// pop ax: a called function's result, dropped          58
inline void emitDropResult(BackEnd& b) { emitByte(b, 0x58); }
// pop ax; cwde; push eax: a function's one-word result in 32-bit mode
inline void emitWidenResult(BackEnd& b) { emitBytes(b, {0x58, 0x66, 0x98, 0x66, 0x50}); }
// pop di: the address an index list computed           5F
inline void emitPopElementAddress(BackEnd& b) { emitByte(b, 0x5F); }

// The operations done on the value below the top of the stack: their opcodes.
enum class InPlace : std::uint8_t { add = 0x01, subtract = 0x29, bitAnd = 0x21, bitOr = 0x09, bitXor = 0x31 };
// P pop ax; mov di,sp; P op [di],ax                     P 58 89 E7 P op 05
inline void emitCombineInPlace(BackEnd& b, std::uint8_t prefix, InPlace operation) {
  emitBytes(b, {prefix, 0x58, 0x89, 0xE7, prefix, static_cast<std::uint8_t>(operation), 0x05});
}
// The comparisons: the opcode of the jump taken when the comparison is false.
enum class Comparison : std::uint8_t { equal = 0x75 /* jne */, less = 0x7D /* jge */, greater = 0x7E /* jle */ };
// P xor ax,ax; P pop dx; P pop bx; P cmp bx,dx; jcc +2; mov al,1; R push ax
// R is P, except for two REALs compared in a 16-bit context (P 66, R 90): a word result.
inline void emitComparison(BackEnd& b, std::uint8_t prefix, Comparison comparison, std::uint8_t resultPrefix) {
  emitBytes(b, {prefix, 0x31, 0xC0, prefix, 0x5A, prefix, 0x5B, prefix, 0x39, 0xD3,
                static_cast<std::uint8_t>(comparison), 0x02, 0xB0, 0x01, resultPrefix, 0x50});
}
inline void emitComparison(BackEnd& b, std::uint8_t prefix, Comparison comparison) {
  emitComparison(b, prefix, comparison, prefix);
}
// xor ax,ax; push ax: the word on the stack becomes the REAL of its value     31 C0 50
inline void emitScaleToReal(BackEnd& b) { emitBytes(b, {0x31, 0xC0, 0x50}); }
// The operations on the top of the stack: the ModRM byte of F7 with [di].
enum class Unary : std::uint8_t { bitNot = 0x15, negate = 0x1D };
// mov di,sp; P not/neg word [di]                       89 E7 P F7 15 / 1D
inline void emitUnaryInPlace(BackEnd& b, std::uint8_t prefix, Unary operation) {
  emitBytes(b, {0x89, 0xE7, prefix, 0xF7, static_cast<std::uint8_t>(operation)});
}
// pop di; pop ax; cwd; idiv di; push ax (quotient) or push dx (remainder)
inline void emitIntegerDivision(BackEnd& b, bool remainder) {
  emitBytes(b, {0x5F, 0x58, 0x99, 0xF7, 0xFF, static_cast<std::uint8_t>(remainder ? 0x52 : 0x50)});
}
// pop ax; pop di; imul di; push ax
inline void emitIntegerProduct(BackEnd& b) { emitBytes(b, {0x58, 0x5F, 0xF7, 0xEF, 0x50}); }
// pop ebx; pop eax; imul ebx; shrd eax,edx,16; push eax: the 16.16 product
inline void emitFixedProduct(BackEnd& b) {
  emitBytes(b, {0x66, 0x5B, 0x66, 0x58, 0x66, 0xF7, 0xEB, 0x66, 0x0F, 0xAC, 0xD0, 0x10, 0x66, 0x50});
}
// pop ebx; pop eax; cdq; shld edx,eax,16; shl eax,16; idiv ebx; push eax: the 16.16 quotient
inline void emitFixedQuotient(BackEnd& b) {
  emitBytes(b, {0x66, 0x5B, 0x66, 0x58, 0x66, 0x99, 0x66, 0x0F, 0xA4, 0xC2,
                0x10, 0x66, 0xC1, 0xE0, 0x10, 0x66, 0xF7, 0xFB, 0x66, 0x50});
}

// The store of an assignment: the value, then the address, off the stack, and `width`
// bytes written there.
inline void emitStore(BackEnd& b, std::uint16_t width) {
  if (width == 1) {
    // pop ax; pop di; mov [di],al                       58 5F 88 05
    emitBytes(b, {0x58, 0x5F, 0x88, 0x05});
  } else if (width == 4) {
    // pop eax; pop di; mov [di],eax                     66 58 5F 66 89 05
    emitBytes(b, {0x66, 0x58, 0x5F, 0x66, 0x89, 0x05});
  } else {
    // pop ax; pop di; mov [di],ax                       58 5F 89 05
    emitBytes(b, {0x58, 0x5F, 0x89, 0x05});
  }
}

// jmp rel16 back to `target`, E9 lo hi; `traceOperand()` runs between the opcode and its
// operand (the trace names the operand's address once the opcode is written).
template <typename TraceOperand>
inline void emitJumpBack(BackEnd& b, std::uint16_t target, TraceOperand traceOperand) {
  emitByte(b, 0xE9);
  traceOperand();
  emitRelativeTo(b, target);
}

// One byte of an INLINE statement, as given.
inline void emitInlineByte(BackEnd& b, std::uint8_t byte) { emitByte(b, byte); }

// The data of the constants, at their addresses.
inline void emitIntegerConstant(BackEnd& b, std::uint16_t value) { emitWord(b, value); }
inline void emitRealConstant(BackEnd& b, std::uint32_t fixed) {  // 16.16, low word first
  emitWord(b, static_cast<std::uint16_t>(fixed));
  emitWord(b, static_cast<std::uint16_t>(fixed >> 16));
}
inline void emitCharConstant(BackEnd& b, std::uint8_t c) { emitByte(b, c); }
// The length byte, then 255 characters, the ones past the text 0.
void emitStringConstant(BackEnd& b, std::string_view text);
