// Operands: constants, variables of the current and enclosing blocks, array and
// string elements, and function calls. Each pushes one value in the width of the
// mode: 1-byte values are sign-extended, a 4-byte value keeps only its high word in
// 16-bit mode, a word is sign-extended in 32-bit mode.
#include "scanner/cursor.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "scanner/numbers.h"
#include "expressions/expression.h"
#include "expressions/work_stack.h"
#include "scanner/block_tree.h"

namespace {
// Compiler mode: a value of the wrong width for the expression it stands in. In a REAL
// expression a word or byte is not scaled; in a function's one-word result a REAL keeps
// only its integer part.
// `what` is the operand's kind ("variable", ...) and `name` its name.
void warnAboutWidth(Compilation& c, std::size_t token, std::string_view what, std::string_view name, bool isReal,
                    bool wide) {
  if (!warningsWanted(c.run.warnings)) return;
  std::string operand = std::string(what) + " " + std::string(name);
  if (wide && !isReal)
    warnAt(c.run.warnings, token, operand + " is not scaled in a REAL expression: it stands for its value / 65536");
  else if (!wide && isReal && !c.resultOf.empty())
    warnAt(c.run.warnings, token,
           "function " + std::string(c.resultOf) + " returns one word: the REAL " + operand +
               " is cut to its integer part");
}

// name "(" arguments ")": the result slot, the arguments, the static link and the call.
void compileFunctionCall(Compilation& c, const Token& token, NameEntry& entry, bool wide) {
  warnAboutWidth(c, c.front.cursor.index, "result of function", entry.text, false, wide);
  emitResultSlot(c.back);
  advance(c.front);
  if (testDelimiter(c.front, delimOpen)) compileArguments(c, entry, ArgumentStack::insideExpression);
  else if (entry.descriptor) fatal(c.run, Stop::tooFewArguments);
  emitStaticLinkWalk(c.back, token.value);
  emitCall(c.back, entry.block);
  writeText(c.run.out, "Call function:");
  writeLine(c.run.out, entry.text);
  if (wide) emitWidenResult(c.back);
}

void compileVariable(Compilation& c, NameEntry& entry, bool wide) {
  warnAboutWidth(c, c.front.cursor.index, "variable", entry.text, (entry.size & 0xFF) == 4 && entry.kind == typeReal,
                 wide);
  writeText(c.run.out, entry.text);
  writeChar(c.run.out, ' ');
  auto displacement = static_cast<std::uint16_t>(-entry.address);
  std::size_t designator = c.front.cursor.index;
  advance(c.front);
  auto size = static_cast<std::uint16_t>(entry.size);
  bool indexed = testDelimiter(c.front, delimBracketOpen);
  if (indexed) {
    const DimNode* last = compileIndexList(c, entry, displacement, IndexTrace::boundAfterCode);
    emitPopElementAddress(c.back);
    size = last->stride;
    displacement = 0;
  }
  if (!isValueSize(size)) stopAtDesignator(c, designator);
  if (indexed) advance(c.front);  // "]"
  auto width = static_cast<std::uint8_t>(size);
  emitLoadVariable(c.back, width, displacement);
  emitPushLoaded(c.back, width, wide);
}
}  // namespace

const DimNode* compileIndexList(Compilation& c, const NameEntry& entry, std::uint16_t displacement, IndexTrace trace) {
  advance(c.front);  // "["
  emitPushAddress(c.back, displacement);
  pushWork(c.work, 0, static_cast<std::int16_t>(TokenKind::delimiter), delimBracketOpen);
  const DimNode* node = entry.descriptor;
  if (!node) fatal(c.run, Stop::misplacedIndex);
  writeChar(c.run.out, '[');
  for (;;) {
    compileExpression(c, false);
    if (trace == IndexTrace::boundBeforeCode) writeNumber(c.run.out, node->low);
    emitPushImmediate(c.back, static_cast<std::uint16_t>(node->low));
    if (trace == IndexTrace::boundAfterCode) writeNumber(c.run.out, node->low);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimMinus, false);
    emitPushImmediate(c.back, node->stride);
    writeNumber(c.run.out, node->stride);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimStar, false);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimPlus, false);
    const DimNode* used = node;
    if (!testDelimiter(c.front, delimBracketClose)) {
      node = node->next;
      writeChar(c.run.out, ',');
    } else {
      writeChar(c.run.out, ']');
    }
    if (!testDelimiter(c.front, delimComma)) {
      if (!testDelimiter(c.front, delimBracketClose)) fatal(c.run, Stop::bracketCloseExpected);
      return used;
    }
    advance(c.front);
    if (!node) fatal(c.run, Stop::misplacedIndex);  // more indices than dimensions
  }
}

void compileIdentifierOperand(Compilation& c, const Token& token, bool wide) {
  NameEntry* entry = declaringEntry(c.back, token);
  emitTracedStaticLinkWalk(c.back, token.value);
  if (!entry) fatal(c.run, Stop::operandWithoutEntry);
  if (static_cast<std::uint16_t>(entry->kind) > kindFunction || entry->kind == 0) fatal(c.run, Stop::variableExpected);
  if (entry->kind == kindFunction) compileFunctionCall(c, token, *entry, wide);
  else compileVariable(c, *entry, wide);
}

void compileConstantOperand(Compilation& c, const Token& token, bool wide) {
  NameEntry* entry = entryAt(c.front.tokens.constants, token.ref);
  if (!entry) fatal(c.run, Stop::constantWithoutEntry);
  if (entry->size != 1 && entry->size != 2 && entry->size != 4) fatal(c.run, Stop::notAValue);
  warnAboutWidth(c, c.front.cursor.index, "constant", entry->text, entry->kind == typeReal, wide);
  emitLoadConstant(c.back, static_cast<std::uint16_t>(entry->address), entry->size == 4);
  emitPushLoaded(c.back, static_cast<std::uint8_t>(entry->size), wide);
  writeText(c.run.out, " \"");
  writeText(c.run.out, entry->text);
  writeText(c.run.out, "\" ");
  advance(c.front);
}

void compileArguments(Compilation& c, NameEntry& routine, ArgumentStack stack) {
  advance(c.front);  // "("
  DimNode* parameter = routine.descriptor;
  if (!parameter) fatal(c.run, Stop::tooManyArguments);
  while (parameter->prev) parameter = parameter->prev;
  if (stack == ArgumentStack::insideExpression)
    pushWork(c.work, 0, static_cast<std::int16_t>(TokenKind::delimiter), delimOpen);
  for (int number = 1;; ++number) {
    if (warningsWanted(c.run.warnings) && parameter->stride == 2)
      warnIfConstantDoesNotFit(c, 2, "parameter " + std::to_string(number) + " of " + routine.text);
    if (stack == ArgumentStack::standalone) compileStandaloneExpression(c, parameter->stride == 4);
    else compileExpression(c, parameter->stride == 4);
    if (testDelimiter(c.front, delimClose)) break;
    expectDelimiter(c.front, delimComma);
    if (!parameter->next) fatal(c.run, Stop::tooManyArguments);
    parameter = parameter->next;
  }
  advance(c.front);  // ")"
  if (parameter->next) fatal(c.run, Stop::tooFewArguments);
}

void warnIfConstantDoesNotFit(Compilation& c, int width, std::string_view target) {
  if (!warningsWanted(c.run.warnings)) return;
  std::size_t i = c.front.cursor.index;
  bool negative = i < c.front.tokens.list.size() && c.front.tokens.list[i].kind == TokenKind::delimiter &&
                  c.front.tokens.list[i].value == delimMinus;
  if (negative) ++i;
  if (i + 1 >= c.front.tokens.list.size() || c.front.tokens.list[i].kind != TokenKind::constant ||
      c.front.tokens.list[i].value != typeInteger)
    return;
  const Token& after = c.front.tokens.list[i + 1];
  bool alone = (after.kind == TokenKind::delimiter &&
                (after.value == delimSemicolon || after.value == delimComma || after.value == delimClose)) ||
               (after.kind == TokenKind::keyword && (after.value == keywordEnd || after.value == keywordElse));
  std::int32_t magnitude = 0;
  if (!alone || !readsAsInteger(textAt(c.front.tokens.constants, c.front.tokens.list[i].ref), magnitude)) return;
  std::int64_t value = negative ? -std::int64_t{magnitude} : magnitude;
  std::int64_t low = width == 1 ? -128 : -32768;
  std::int64_t high = width == 1 ? 255 : 65535;
  if (value >= low && value <= high) return;
  std::int64_t kept = width == 1 ? static_cast<std::int8_t>(value & 0xFF) : static_cast<std::int16_t>(value & 0xFFFF);
  warnAt(c.run.warnings, c.front.cursor.index,
         "the constant " + std::to_string(value) + " does not fit the " + std::to_string(width) +
             (width == 1 ? " byte of " : " bytes of ") + std::string(target) + ": it is stored as " +
             std::to_string(kept));
}

void stopAtDesignator(Compilation& c, std::size_t designator) {
  c.front.cursor.index = designator;  // the stop is reported at the cursor
  fatal(c.run, Stop::notAValue);
}
