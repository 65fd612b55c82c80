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
// Turns one operand at the cursor into code that pushes its value, and writes its trace piece
// along the way. A name is resolved to its entry and becomes either a load or a call; indices and
// arguments go back through the expression engine, so operands nest to any depth. Inner lists
// share the work stack with the expression around them, kept apart by a marker of priority 0. Each
// operand leaves the cursor on the token after it, and the width warnings rely on that because
// they look ahead from there. The warnings do not change the code emitted.
bool isDelimiterAt(const std::vector<Token>& tokens, std::size_t i, std::int16_t d) {
  return i < tokens.size() && tokens[i].kind == TokenKind::delimiter && tokens[i].value == d;
}

// "/ 1" at `i`: after a word in a REAL expression it converts the word to the REAL of its
// value (both are unscaled, so their quotient is the word's value).
bool isConversionDivisor(const Compilation& c, std::size_t i) {
  const std::vector<Token>& tokens = c.front.tokens.list;
  // The divisor is compared as text, so "01" is not taken for the conversion.
  return isDelimiterAt(tokens, i, delimSlash) && i + 1 < tokens.size() && tokens[i + 1].kind == TokenKind::constant &&
         tokens[i + 1].value == typeInteger && textAt(c.front.tokens.constants, tokens[i + 1].ref) == "1";
}

// The operand that starts at `start` and ends before the cursor is the whole expression.
bool isWholeExpression(const Compilation& c, std::size_t start) {
  const ExpressionContext& x = c.run.warnings.context;
  const Token* after = currentToken(c.front);
  // A leading "-" or "(" puts the operand after x.first, so in "I := -X" the operand X is not the
  // whole expression.
  if (start != x.first || !after) return false;
  if (x.use == ExpressionUse::argument)
    return after->kind == TokenKind::delimiter && (after->value == delimComma || after->value == delimClose);
  return (after->kind == TokenKind::delimiter && after->value == delimSemicolon) ||
         (after->kind == TokenKind::keyword && (after->value == keywordEnd || after->value == keywordElse));
}

// Compiler mode: a value of the wrong width for the expression it stands in, once the
// operand that starts at `start` is compiled. In a REAL expression a word is not scaled
// (except in the conversion "N / 1"); in a word expression a REAL keeps only its integer
// part (except in the conversion "I := X"). `what` is the operand's kind ("variable", ...)
// and `name` its name.
void warnAboutWidth(Compilation& c, std::size_t start, std::string_view what, std::string_view name, bool isReal,
                    bool wide) {
  WarningList& w = c.run.warnings;
  // Width and type agree when both are REAL or both are not, and then there is nothing to report.
  if (!warningsWanted(w) || wide == isReal) return;
  std::string operand = std::string(what) + " " + std::string(name);
  if (wide) {
    // In "N / 1" the 1 is itself an unscaled word. With N at token 10 and "/" at 11, compiling N
    // records 12 here, and the constant at token 12 then passes without a warning.
    if (start == w.convertedOne) return;
    if (isConversionDivisor(c, c.front.cursor.index)) {
      w.convertedOne = c.front.cursor.index + 1;
      return;
    }
    if (what == "constant" && name.find_first_not_of('0') == std::string_view::npos) return;  // 0 scaled is 0
    warnAt(w, start, operand + " is not scaled in a REAL expression: it stands for its value / 65536");
    return;
  }
  const ExpressionContext& x = w.context;
  // The index case comes first because resultOf stays set while an index inside a function
  // result's right-hand side is compiled.
  if (x.use == ExpressionUse::index) {
    warnAt(w, start, "the REAL " + operand + " used as an index is cut to its integer part (its floor)");
  } else if (!c.resultOf.empty()) {
    warnAt(w, start,
           "function " + std::string(c.resultOf) + " returns one word: the REAL " + operand +
               " is cut to its integer part");
  } else if ((x.use == ExpressionUse::assignment || x.use == ExpressionUse::argument) && isWholeExpression(c, start)) {
    if (x.use == ExpressionUse::assignment && x.targetSize == 2) return;  // I := X converts to the floor
    warnAt(w, start,
           "the REAL " + operand + (x.use == ExpressionUse::argument ? " passed to " : " stored in ") + x.target +
               (x.targetSize == 1 ? " keeps only the low byte of its integer part"
                                  : " is cut to its integer part (its floor)"));
  } else {
    warnAt(w, start, "the REAL " + operand + " is cut to its integer part (its floor) in a word expression");
  }
}

}  // namespace

void compileCallOf(Compilation& c, const Token& token, NameEntry& entry, std::string_view traceHead) {
  emitStaticLinkWalk(c.back, token.value);
  emitCall(c.back, entry.block);
  writeText(c.run.out, traceHead);
  writeLine(c.run.out, entry.text);
}

namespace {
// name "(" arguments ")": the result slot, the arguments, the static link and the call.
void compileFunctionCall(Compilation& c, const Token& token, NameEntry& entry, bool wide) {
  // Kept because the cursor moves past the name and the arguments before the warning that must
  // point at the name.
  std::size_t start = c.front.cursor.index;
  // The slot is reserved before the arguments are pushed, so it lies beneath them on the run-time
  // stack.
  emitResultSlot(c.back);
  advance(c.front);
  if (testDelimiter(c.front, delimOpen)) compileArguments(c, entry, ArgumentStack::insideExpression);
  else if (entry.descriptor) fatal(c.run, Stop::tooFewArguments);
  compileCallOf(c, token, entry, "Call function:");
  // A function returns one word whatever the context, so a 32-bit expression has to widen it; for
  // the same reason the warning below is told that the result is not a REAL.
  if (wide) emitWidenResult(c.back);
  warnAboutWidth(c, start, "result of function", entry.text, false, wide);
}

void compileVariable(Compilation& c, NameEntry& entry, bool wide) {
  writeText(c.run.out, entry.text);
  writeChar(c.run.out, ' ');
  // The negated address wraps to 16 bits: address 4 becomes 65532, which is -4 in 16-bit
  // arithmetic from DI.
  auto displacement = static_cast<std::uint16_t>(-entry.address);
  std::size_t designator = c.front.cursor.index;
  advance(c.front);
  auto size = static_cast<std::uint16_t>(entry.size);
  bool indexed = testDelimiter(c.front, delimBracketOpen);
  std::int16_t kind = entry.kind;  // of the value
  if (indexed) {
    const DimNode* last = compileIndexList(c, entry, displacement, IndexTrace::boundAfterCode);
    emitPopElementAddress(c.back);
    // The stride of the last dimension indexed is the size of what was selected. With fewer
    // indices than dimensions that is a whole row, which the size check below accepts only at 1, 2
    // or 4 bytes. The displacement becomes 0 because the computed address already includes it.
    size = last->stride;
    kind = last->elemKind;
    displacement = 0;
  }
  if (!isValueSize(size)) stopAtDesignator(c, designator);
  // compileIndexList stops on "]". It must be passed before the warning, which examines the token
  // after the operand.
  if (indexed) advance(c.front);  // "]"
  warnAboutWidth(c, designator, "variable", entry.text, kind == typeReal, wide);
  if (kind == typeArray && warningsWanted(c.run.warnings))
    warnAt(c.run.warnings, designator,
           (indexed ? "the row of " : "the whole array ") + entry.text + " is read as one value of " +
               std::to_string(size) + (size == 1 ? " byte" : " bytes"));
  auto width = static_cast<std::uint8_t>(size);
  emitLoadVariable(c.back, width, displacement);
  emitPushLoaded(c.back, width, wide);
}
}  // namespace

const DimNode* compileIndexList(Compilation& c, const NameEntry& entry, std::uint16_t displacement, IndexTrace trace) {
  advance(c.front);  // "["
  // The address goes on the stack first and serves as the running sum to which each index adds its
  // offset.
  emitPushAddress(c.back, displacement);
  // The marker stops reductions inside the index from reaching the outer expression's pending
  // operators. compileExpression leaves it in place at a comma, so one marker serves the whole
  // list, and removes it at "]".
  pushWork(c.work, 0, static_cast<std::int16_t>(TokenKind::delimiter), delimBracketOpen);
  const DimNode* node = entry.descriptor;
  if (!node) fatal(c.run, Stop::misplacedIndex);
  writeChar(c.run.out, '[');
  for (;;) {
    {
      // The inner block ends the index's warning context before the bound and stride code is
      // generated.
      ExpressionScope scope(c.run.warnings, {ExpressionUse::index, c.front.cursor.index, {}, 0, 0});
      compileExpression(c, false);
    }
    if (trace == IndexTrace::boundBeforeCode) writeNumber(c.run.out, node->low);
    // With low 1 and stride 2, index 3 adds (3 - 1) * 2 = 4 to the address. A negative low wraps
    // to 16 bits, and the subtraction still comes out right modulo 65536.
    emitPushImmediate(c.back, static_cast<std::uint16_t>(node->low));
    if (trace == IndexTrace::boundAfterCode) writeNumber(c.run.out, node->low);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimMinus, false);
    emitPushImmediate(c.back, node->stride);
    writeNumber(c.run.out, node->stride);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimStar, false);
    emitOperator(c, static_cast<std::int16_t>(TokenKind::delimiter), delimPlus, false);
    // The node is remembered before the step to the next dimension, since the caller needs the
    // size and kind belonging to the last index used.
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
  // The cast makes a negative kind a large number, so one comparison refuses it together with
  // kinds above kindFunction.
  if (static_cast<std::uint16_t>(entry->kind) > kindFunction || entry->kind == 0) fatal(c.run, Stop::variableExpected);
  if (entry->kind == kindFunction) compileFunctionCall(c, token, *entry, wide);
  else compileVariable(c, *entry, wide);
}

void compileConstantOperand(Compilation& c, const Token& token, bool wide) {
  NameEntry* entry = entryAt(c.front.tokens.constants, token.ref);
  if (!entry) fatal(c.run, Stop::constantWithoutEntry);
  if (entry->size != 1 && entry->size != 2 && entry->size != 4) fatal(c.run, Stop::notAValue);
  std::size_t start = c.front.cursor.index;
  emitLoadConstant(c.back, static_cast<std::uint16_t>(entry->address), entry->size == 4);
  emitPushLoaded(c.back, static_cast<std::uint8_t>(entry->size), wide);
  writeText(c.run.out, " \"");
  writeText(c.run.out, entry->text);
  writeText(c.run.out, "\" ");
  advance(c.front);
  warnAboutWidth(c, start, "constant", entry->text, entry->kind == typeReal, wide);
}

void compileArguments(Compilation& c, NameEntry& routine, ArgumentStack stack) {
  advance(c.front);  // "("
  // The descriptor may point into the middle of the parameter chain, so the loop walks back to the
  // first parameter.
  DimNode* parameter = routine.descriptor;
  if (!parameter) fatal(c.run, Stop::tooManyArguments);
  while (parameter->prev) parameter = parameter->prev;
  // One "(" marker covers the whole list and is removed by compileExpression at ")". Standalone
  // arguments need none, as each starts a fresh work stack.
  if (stack == ArgumentStack::insideExpression)
    pushWork(c.work, 0, static_cast<std::int16_t>(TokenKind::delimiter), delimOpen);
  for (int number = 1;; ++number) {
    ExpressionContext argument;
    // The description is built only when warnings are wanted, which spares the string work
    // otherwise.
    if (warningsWanted(c.run.warnings)) {
      argument = {ExpressionUse::argument, c.front.cursor.index,
                  "parameter " + std::to_string(number) + " of " + routine.text,
                  parameter->stride == 4 ? typeReal : typeInteger, parameter->stride};
      if (parameter->stride == 2) warnIfConstantDoesNotFit(c, 2, typeInteger, argument.target);
    }
    ExpressionScope scope(c.run.warnings, std::move(argument));
    // A parameter of 4 bytes takes its argument in 32 bits, any other in 16.
    if (stack == ArgumentStack::standalone) compileStandaloneExpression(c, parameter->stride == 4);
    else compileExpression(c, parameter->stride == 4);
    if (testDelimiter(c.front, delimClose)) break;
    expectDelimiter(c.front, delimComma);
    // A comma promises another argument, so the chain must have another parameter. In the opposite
    // case, one argument for two parameters, the loop ends at ")" with parameter->next still set
    // and the check after it stops the run.
    if (!parameter->next) fatal(c.run, Stop::tooManyArguments);
    parameter = parameter->next;
  }
  advance(c.front);  // ")"
  if (parameter->next) fatal(c.run, Stop::tooFewArguments);
}

void warnIfConstantDoesNotFit(Compilation& c, int width, std::int16_t kind, std::string_view target) {
  if (!warningsWanted(c.run.warnings)) return;
  std::size_t i = c.front.cursor.index;
  bool negative = i < c.front.tokens.list.size() && c.front.tokens.list[i].kind == TokenKind::delimiter &&
                  c.front.tokens.list[i].value == delimMinus;
  if (negative) ++i;
  // A token must follow the constant, because that token decides whether the constant stands
  // alone: in "5 + N" it does not, and no warning is given.
  if (i + 1 >= c.front.tokens.list.size() || c.front.tokens.list[i].kind != TokenKind::constant ||
      c.front.tokens.list[i].value != typeInteger)
    return;
  const Token& after = c.front.tokens.list[i + 1];
  bool alone = (after.kind == TokenKind::delimiter &&
                (after.value == delimSemicolon || after.value == delimComma || after.value == delimClose)) ||
               (after.kind == TokenKind::keyword && (after.value == keywordEnd || after.value == keywordElse));
  std::int32_t magnitude = 0;
  if (!alone || !readsAsInteger(textAt(c.front.tokens.constants, c.front.tokens.list[i].ref), magnitude)) return;
  // The magnitude is widened to 64 bits before it is negated, so the negation cannot overflow.
  std::int64_t value = negative ? -std::int64_t{magnitude} : magnitude;
  if (kind == typeBoolean) {
    // Only bit 0 counts, so 2 is reported as FALSE and 3 as TRUE.
    if (value != 0 && value != 1)
      warnAt(c.run.warnings, c.front.cursor.index,
             "the BOOLEAN " + std::string(target) + " is given " + std::to_string(value) +
                 ": a condition tests only its bit 0, so it reads as " + ((value & 1) ? "TRUE" : "FALSE"));
    return;
  }
  // A word and a BYTE read back signed; a CHAR holds any byte.
  std::int64_t low = width == 1 ? -128 : -32768;
  // For a CHAR the accepted range is -128 to 255, since low depends on the width alone.
  std::int64_t high = width == 1 ? (kind == typeChar ? 255 : 127) : 32767;
  if (value >= low && value <= high) return;
  // Keeps the low bytes and reads them as signed: 40000 in a word becomes 40000 - 65536 = -25536,
  // and 200 in a BYTE becomes -56.
  std::int64_t kept = width == 1 ? static_cast<std::int8_t>(value & 0xFF) : static_cast<std::int16_t>(value & 0xFFFF);
  warnAt(c.run.warnings, c.front.cursor.index,
         "the constant " + std::to_string(value) + " does not fit the " + std::to_string(width) +
             (width == 1 ? " byte of " : " bytes of ") + std::string(target) + ": it is stored as " +
             std::to_string(kept));
}

void stopAtDesignator(Compilation& c, std::size_t designator) {
  // By now the cursor may be beyond the name and its indices, so it is moved back to the name.
  c.front.cursor.index = designator;  // the stop is reported at the cursor
  fatal(c.run, Stop::notAValue);
}
