// Operator code: the trace piece of each work-stack entry and the instruction sequence
// (codegen/instructions.h) it stands for.
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "expressions/expression.h"
#include "expressions/expression_plan.h"
#include "expressions/work_stack.h"

namespace {
// Word operators. `prefix` already carries the operand width, so `wide` itself matters only to DIV
// and MOD. An index without a case stops the compilation.
void emitKeywordOperator(Compilation& c, std::int16_t value, bool wide, std::uint8_t prefix) {
  switch (value) {
    case keywordAnd:
      emitCombineInPlace(c.back, prefix, InPlace::bitAnd);
      return;
    case keywordOr:
      emitCombineInPlace(c.back, prefix, InPlace::bitOr);
      return;
    case keywordXor:
      emitCombineInPlace(c.back, prefix, InPlace::bitXor);
      return;
    case keywordDiv:
    case keywordMod:
      // DIV and MOD have integer sequences only, so wide operands are rejected before anything is
      // emitted.
      if (wide) fatal(c.run, Stop::integerOperationOnly);
      emitIntegerDivision(c.back, value == keywordMod);
      return;
    case keywordNot:
      emitUnaryInPlace(c.back, prefix, Unary::bitNot);
      return;
    case keywordNeg:
      emitUnaryInPlace(c.back, prefix, Unary::negate);
      return;
    // These words end an expression rather than compute, so they add no instructions.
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
      emitCombineInPlace(c.back, prefix, InPlace::add);
      return;
    case delimMinus:
      emitCombineInPlace(c.back, prefix, InPlace::subtract);
      return;
    // Product and quotient take no prefix: the width picks between separate fixed-point and
    // integer sequences.
    case delimStar:
      if (wide) emitFixedProduct(c.back);
      else emitIntegerProduct(c.back);
      return;
    case delimSlash:
      // On narrow operands "/" emits the same sequence as DIV, since both pass false for the
      // remainder.
      if (wide) emitFixedQuotient(c.back);
      else emitIntegerDivision(c.back, false);
      return;
    case delimEquals:
      emitComparison(c.back, prefix, Comparison::equal);
      return;
    case delimLess:
      emitComparison(c.back, prefix, Comparison::less);
      return;
    case delimGreater:
      emitComparison(c.back, prefix, Comparison::greater);
      return;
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

// Writes the trace text first, then the code, so the operator is already in the output when an
// emitter stops the compilation.
void emitOperator(Compilation& c, std::int16_t kind, std::int16_t value, bool wide) {
  if (kind == 0 && value == 0) {  // a bottom entry ends the trace line
    writeChar(c.run.out, ';');
    writeLineEnd(c.run.out);
    return;
  }
  std::uint8_t prefix = widthPrefix(wide);
  if (kind == static_cast<std::int16_t>(TokenKind::keyword)) {
    writeChar(c.run.out, ' ');
    // The range check protects only the table lookup; a bad index prints two blanks and still goes
    // on to the emitter's switch.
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

// Entries without planRealCompare take the ordinary path, at the width planWidthOf derives from
// the entry's mode and the context. The rest are REAL comparisons, emitted here.
void emitWorkEntry(Compilation& c, const WorkStackEntry& entry, bool wide) {
  if (!(entry.mode & planRealCompare)) {
    emitOperator(c, entry.kind, entry.value, planWidthOf(entry.mode, wide));
    return;
  }
  // No range check here, unlike emitOperator: planRealCompare may only be set on an entry whose
  // value is a valid delimiter index.
  writeChar(c.run.out, delimiterTable[entry.value]);
  // Scaling has to precede the comparison, which needs both operands in the same scale.
  if (entry.mode & planScaleRight) emitScaleToReal(c.back);
  // Anything other than "=" or "<" is taken as ">".
  Comparison comparison = entry.value == delimEquals ? Comparison::equal
                          : entry.value == delimLess ? Comparison::less
                                                     : Comparison::greater;
  // The first prefix is fixed, whatever `wide` says; planWide affects only the last argument.
  emitComparison(c.back, 0x66, comparison, (entry.mode & planWide) ? 0x66 : 0x90);
}
