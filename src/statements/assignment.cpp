// Assignment and designators: the target's address is pushed, the right-hand side is
// computed in the width of the target, and a store of 1, 2 or 4 bytes follows.
#include "scanner/cursor.h"
#include "expressions/work_stack.h"
#include "codegen/emit.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "expressions/expression.h"
#include "statements/statements.h"

namespace {
// Pushes the address of the designator; returns the store width in bytes.
std::uint16_t compileDesignator(NameEntry& entry, const Token& token) {
  emitTracedStaticLinkWalk(token.value);
  if (entry.kind == kindFunction) {
    // Only the function being compiled has a result to assign: the word above its
    // parameters in its own frame. Its name is declared one level out, so the one
    // static-link step just emitted is taken back.
    if (entry.block != output.currentBlock) fatal(Stop::variableExpected);
    setOutputPosition(static_cast<std::uint16_t>(outputPosition() - 3));
    emitPushAddress(static_cast<std::uint16_t>(entry.size + 4));
    return 2;
  }
  if (entry.kind == 0) fatal(Stop::variableExpected);
  auto displacement = static_cast<std::uint16_t>(-entry.address);
  if (testDelimiter(delimBracketOpen)) {
    const DimNode* last = compileIndexList(entry, displacement, IndexTrace::boundBeforeCode);
    advance();  // "]"
    return last->stride;
  }
  emitPushAddress(displacement);
  return static_cast<std::uint16_t>(entry.size);
}

void emitStore(std::uint16_t width) {
  if (width == 1) {
    // pop ax; pop di; mov [di],al                       58 5F 88 05
    emitBytes({0x58, 0x5F, 0x88, 0x05});
  } else if (width == 4) {
    // pop eax; pop di; mov [di],eax                     66 58 5F 66 89 05
    emitBytes({0x66, 0x58, 0x5F, 0x66, 0x89, 0x05});
  } else {
    // pop ax; pop di; mov [di],ax                       58 5F 89 05
    emitBytes({0x58, 0x5F, 0x89, 0x05});
  }
}
}  // namespace

// designator ":" "=" expression [";"]
void compileAssignment(NameEntry& entry, const Token& token, bool sequenceMode) {
  pushWork(1, 0, 0);
  writeText("Push -");
  writeText(entry.text);
  std::uint16_t width = compileDesignator(entry, token);
  std::uint8_t lowByte = width & 0xFF;
  if (lowByte != 1 && lowByte != 2 && lowByte != 4) fatal(Stop::notAValue);
  expectDelimiter(delimColon);
  expectDelimiter(delimEquals);
  writeText(":=");
  pushWork(1, 0, 0);
  if (warningsWanted()) {
    if (width == 1 || width == 2) warnIfConstantDoesNotFit(width, entry.text);
    if (entry.kind == kindFunction) warnings.resultOf = entry.text;
  }
  compileExpression(width == 4);
  warnings.resultOf = {};
  if (sequenceMode) expectDelimiter(delimSemicolon);
  emitStore(width);
}
