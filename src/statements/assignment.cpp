// Assignment and designators: the target's address is pushed, the right-hand side is
// computed in the width of the target, and a store of 1, 2 or 4 bytes follows.
#include "scanner/cursor.h"
#include "expressions/work_stack.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "expressions/expression.h"
#include "statements/statements.h"

namespace {
// Pushes the address of the designator; returns the store width in bytes.
std::uint16_t compileDesignator(Compilation& c, NameEntry& entry, const Token& token) {
  if (entry.kind == kindFunction) {
    // Only the function being compiled has a result to assign: the word above its
    // parameters in its own frame.
    if (entry.block != c.back.block) {
      emitTracedStaticLinkWalk(c.back, token.value);
      fatal(c.run, Stop::variableExpected);
    }
    emitOwnResultAddress(c.back, token.value, static_cast<std::uint16_t>(entry.size + 4));
    c.run.warnings.resultAssigned = true;
    return 2;
  }
  emitTracedStaticLinkWalk(c.back, token.value);
  if (entry.kind == 0) fatal(c.run, Stop::variableExpected);
  auto displacement = static_cast<std::uint16_t>(-entry.address);
  if (testDelimiter(c.front, delimBracketOpen)) {
    const DimNode* last = compileIndexList(c, entry, displacement, IndexTrace::boundBeforeCode);
    advance(c.front);  // "]"
    return last->stride;
  }
  emitPushAddress(c.back, displacement);
  return static_cast<std::uint16_t>(entry.size);
}

}  // namespace

// designator ":" "=" expression [";"]
void compileAssignment(Compilation& c, NameEntry& entry, const Token& token, bool sequenceMode) {
  pushWork(c.work, 1, 0, 0);
  writeText(c.run.out, "Push -");
  writeText(c.run.out, entry.text);
  std::size_t designator = c.front.cursor.index - 1;  // the target's name was read
  std::uint16_t width = compileDesignator(c, entry, token);
  if (!isValueSize(width)) stopAtDesignator(c, designator);
  expectDelimiter(c.front, delimColon);
  expectDelimiter(c.front, delimEquals);
  writeText(c.run.out, ":=");
  pushWork(c.work, 1, 0, 0);
  ExpressionContext target;
  if (warningsWanted(c.run.warnings)) {
    if (width == 1 || width == 2) warnIfConstantDoesNotFit(c, width, entry.kind, entry.text);
    target = {ExpressionUse::assignment, c.front.cursor.index, entry.text, entry.kind, width};
  }
  {
    ExpressionScope scope(c.run.warnings, std::move(target));
    // A view of the entry's own text: a conditional with "" would make a temporary string.
    ResultScope result(c, warningsWanted(c.run.warnings) && entry.kind == kindFunction ? std::string_view(entry.text)
                                                                                       : std::string_view());
    compileExpression(c, width == 4);
  }
  if (sequenceMode) expectDelimiter(c.front, delimSemicolon);
  emitStore(c.back, width);
}
