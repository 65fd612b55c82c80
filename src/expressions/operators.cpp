// Operator code: the trace piece and the x86 code of each work-stack entry. The
// width prefix P is 66 in 32-bit mode and 90 (nop) in 16-bit mode, so a sequence has
// the same length in both modes.
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "codegen/emit.h"
#include "expressions/expression.h"

namespace {
// P pop ax; mov di,sp; P op [di],ax                     P 58 89 E7 P op 05
void emitCombineInPlace(Compilation& c, std::uint8_t prefix, std::uint8_t opcode) {
  emitBytes(c.back, {prefix, 0x58, 0x89, 0xE7, prefix, opcode, 0x05});
}

// P xor ax,ax; P pop dx; P pop bx; P cmp bx,dx; jcc +2; mov al,1; P push ax
void emitComparison(Compilation& c, std::uint8_t prefix, std::uint8_t falseJump) {
  emitBytes(c.back, {prefix, 0x31, 0xC0, prefix, 0x5A, prefix, 0x5B, prefix, 0x39, 0xD3, falseJump, 0x02, 0xB0, 0x01,
                     prefix, 0x50});
}

// mov di,sp; P not/neg word [di]                       89 E7 P F7 15 / 1D
void emitUnaryInPlace(Compilation& c, std::uint8_t prefix, std::uint8_t modrm) {
  emitBytes(c.back, {0x89, 0xE7, prefix, 0xF7, modrm});
}

void emitKeywordOperator(Compilation& c, std::int16_t value, bool wide, std::uint8_t prefix) {
  switch (value) {
    case keywordAnd:
      emitCombineInPlace(c, prefix, 0x21);
      return;
    case keywordOr:
      emitCombineInPlace(c, prefix, 0x09);
      return;
    case keywordXor:
      emitCombineInPlace(c, prefix, 0x31);
      return;
    case keywordDiv:
    case keywordMod:
      if (wide) fatal(c.run, Stop::integerOperationOnly);
      // pop di; pop ax; cwd; idiv di; push ax (quotient) or push dx (remainder)
      emitBytes(c.back, {0x5F, 0x58, 0x99, 0xF7, 0xFF, static_cast<std::uint8_t>(value == keywordDiv ? 0x50 : 0x52)});
      return;
    case keywordNot:
      emitUnaryInPlace(c, prefix, 0x15);
      return;
    case keywordNeg:
      emitUnaryInPlace(c, prefix, 0x1D);
      return;
    case keywordThen:
    case keywordTo:
    case keywordDo:
    case keywordDownto:
      return;
    default:
      fatal(c.run, Stop::terminatorExpectedInLogical);
  }
}

void emitDelimiterOperator(Compilation& c, std::int16_t value, bool wide, std::uint8_t prefix) {
  switch (value) {
    case delimPlus:
      emitCombineInPlace(c, prefix, 0x01);
      return;
    case delimMinus:
      emitCombineInPlace(c, prefix, 0x29);
      return;
    case delimStar:
      if (wide) {
        // pop ebx; pop eax; imul ebx; shrd eax,edx,16; push eax: the 16.16 product
        emitBytes(c.back, {0x66, 0x5B, 0x66, 0x58, 0x66, 0xF7, 0xEB, 0x66, 0x0F, 0xAC, 0xD0, 0x10, 0x66, 0x50});
      } else {
        // pop ax; pop di; imul di; push ax
        emitBytes(c.back, {0x58, 0x5F, 0xF7, 0xEF, 0x50});
      }
      return;
    case delimSlash:
      if (wide) {
        // pop ebx; pop eax; cdq; shld edx,eax,16; shl eax,16; idiv ebx; push eax: the 16.16 quotient
        emitBytes(c.back, {0x66, 0x5B, 0x66, 0x58, 0x66, 0x99, 0x66, 0x0F, 0xA4, 0xC2,
                           0x10, 0x66, 0xC1, 0xE0, 0x10, 0x66, 0xF7, 0xFB, 0x66, 0x50});
      } else {
        // pop di; pop ax; cwd; idiv di; push ax
        emitBytes(c.back, {0x5F, 0x58, 0x99, 0xF7, 0xFF, 0x50});
      }
      return;
    case delimEquals:
      emitComparison(c, prefix, 0x75);
      return;  // jne
    case delimLess:
      emitComparison(c, prefix, 0x7D);
      return;  // jge
    case delimGreater:
      emitComparison(c, prefix, 0x7E);
      return;  // jle
    case delimOpen:
    case delimClose:
    case delimComma:
    case delimSemicolon:
    case delimBracketClose:
      return;
    default:
      fatal(c.run, Stop::terminatorExpectedInArithmetic);
  }
}
}  // namespace

void emitOperator(Compilation& c, std::int16_t kind, std::int16_t value, bool wide) {
  if (kind == 0 && value == 0) {  // a bottom entry ends the trace line
    writeChar(c.run.out, ';');
    writeLineEnd(c.run.out);
    return;
  }
  std::uint8_t prefix = wide ? 0x66 : 0x90;
  if (kind == static_cast<std::int16_t>(TokenKind::keyword)) {
    writeChar(c.run.out, ' ');
    writeText(c.run.out, value >= 1 && value <= keywordCount ? keywordTable[value] : std::string_view());
    writeChar(c.run.out, ' ');
    emitKeywordOperator(c, value, wide, prefix);
  } else if (kind == static_cast<std::int16_t>(TokenKind::delimiter)) {
    if (value >= 1 && value <= delimiterCount) writeChar(c.run.out, delimiterTable[value]);
    emitDelimiterOperator(c, value, wide, prefix);
  } else {
    fatal(c.run, Stop::terminatorExpectedInOperator);
  }
}
