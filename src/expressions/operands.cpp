// Operands: constants, variables of the current and enclosing blocks, array and
// string elements, and function calls. Each pushes one value in the width of the
// mode: 1-byte values are sign-extended, a 4-byte value keeps only its high word in
// 16-bit mode, a word is sign-extended in 32-bit mode.
#include "scanner/cursor.h"
#include "codegen/emit.h"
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
void warnAboutWidth(std::size_t token, std::string_view what, std::string_view name, bool isReal, bool wide) {
  if (!warningsWanted()) return;
  std::string operand = std::string(what) + " " + std::string(name);
  if (wide && !isReal) warnAt(token, operand + " is not scaled in a REAL expression: it stands for its value / 65536");
  else if (!wide && isReal && !warnings.resultOf.empty())
    warnAt(token, "function " + std::string(warnings.resultOf) + " returns one word: the REAL " + operand +
                      " is cut to its integer part");
}

// Pushes the value in AX/EAX, loaded with `width` bytes, in the mode's width.
void emitPushLoaded(std::uint8_t width, bool wide) {
  if (width == 1) {
    if (wide) emitBytes({0x98, 0x66, 0x98, 0x66, 0x50});  // cbw; cwde; push eax
    else emitBytes({0x98, 0x50});                         // cbw; push ax
  } else if (width == 4) {
    if (wide) emitBytes({0x66, 0x50});   // push eax
    else emitBytes({0x66, 0x50, 0x58});  // push eax; pop ax: the high word stays
  } else {
    if (wide) emitBytes({0x66, 0x98, 0x66, 0x50});  // cwde; push eax
    else emitByte(0x50);                            // push ax
  }
}

// name "(" arguments ")": the result slot, the arguments, the static link and the call.
void compileFunctionCall(const Token& token, NameEntry& entry, bool wide) {
  warnAboutWidth(cursor.index, "result of function", entry.text, false, wide);
  emitByte(0x57);  // push di: the result slot
  advance();
  if (testDelimiter(delimOpen)) compileArguments(entry, ArgumentStack::insideExpression);
  else if (entry.descriptor) fatal(Stop::tooFewArguments);
  emitStaticLinkWalk(token.value);
  emitCall(entry.block);
  writeText("Call function:");
  writeLine(entry.text);
  if (wide) emitBytes({0x58, 0x66, 0x98, 0x66, 0x50});  // pop ax; cwde; push eax
}

void compileVariable(NameEntry& entry, bool wide) {
  warnAboutWidth(cursor.index, "variable", entry.text, (entry.size & 0xFF) == 4 && entry.kind == typeReal, wide);
  writeText(entry.text);
  writeChar(' ');
  auto displacement = static_cast<std::uint16_t>(-entry.address);
  advance();
  std::uint8_t width = static_cast<std::uint8_t>(entry.size & 0xFF);
  if (testDelimiter(delimBracketOpen)) {
    const DimNode* last = compileIndexList(entry, displacement, IndexTrace::boundAfterCode);
    emitByte(0x5F);  // pop di: the element's address
    width = static_cast<std::uint8_t>(last->stride & 0xFF);
    displacement = 0;
    advance();  // "]"
  }
  // V mov al/ax/eax,[di+d]                              V 8A/8B 85 lo hi
  emitByte(width == 4 ? 0x66 : 0x90);
  emitByte(width == 1 ? 0x8A : 0x8B);
  emitByte(0x85);
  emitWord(displacement);
  emitPushLoaded(width, wide);
}
}  // namespace

const DimNode* compileIndexList(const NameEntry& entry, std::uint16_t displacement, IndexTrace trace) {
  advance();  // "["
  emitPushAddress(displacement);
  pushWork(0, static_cast<std::int16_t>(TokenKind::delimiter), delimBracketOpen);
  const DimNode* node = entry.descriptor;
  if (!node) fatal(Stop::misplacedIndex);
  writeChar('[');
  for (;;) {
    compileExpression(false);
    if (trace == IndexTrace::boundBeforeCode) writeNumber(node->low);
    emitPushImmediate(static_cast<std::uint16_t>(node->low));
    if (trace == IndexTrace::boundAfterCode) writeNumber(node->low);
    emitOperator(static_cast<std::int16_t>(TokenKind::delimiter), delimMinus, false);
    emitPushImmediate(node->stride);
    writeNumber(node->stride);
    emitOperator(static_cast<std::int16_t>(TokenKind::delimiter), delimStar, false);
    emitOperator(static_cast<std::int16_t>(TokenKind::delimiter), delimPlus, false);
    const DimNode* used = node;
    if (!testDelimiter(delimBracketClose)) {
      node = node->next;
      writeChar(',');
    } else {
      writeChar(']');
    }
    if (!testDelimiter(delimComma)) {
      if (!testDelimiter(delimBracketClose)) fatal(Stop::bracketCloseExpected);
      return used;
    }
    advance();
    if (!node) fatal(Stop::misplacedIndex);  // more indices than dimensions
  }
}

void compileIdentifierOperand(const Token& token, bool wide) {
  NameEntry* entry = declaringEntry(token);
  emitTracedStaticLinkWalk(token.value);
  if (!entry) fatal(Stop::operandWithoutEntry);
  if (static_cast<std::uint16_t>(entry->kind) > kindFunction || entry->kind == 0)
    fatal(Stop::variableExpected);
  if (entry->kind == kindFunction) compileFunctionCall(token, *entry, wide);
  else compileVariable(*entry, wide);
}

void compileConstantOperand(const Token& token, bool wide) {
  NameEntry* entry = entryAt(constantPool, token.ref);
  if (!entry) fatal(Stop::constantWithoutEntry);
  if (entry->size != 1 && entry->size != 2 && entry->size != 4) fatal(Stop::notAValue);
  warnAboutWidth(cursor.index, "constant", entry->text, entry->kind == typeReal, wide);
  // mov di,address; mov ax,[di] (or mov eax,[di])      BF lo hi 8B 05 / BF lo hi 66 8B 05
  emitByte(0xBF);
  emitWord(static_cast<std::uint16_t>(entry->address));
  if (entry->size == 4) emitByte(0x66);
  emitByte(0x8B);
  emitByte(0x05);
  emitPushLoaded(static_cast<std::uint8_t>(entry->size), wide);
  writeText(" \"");
  writeText(entry->text);
  writeText("\" ");
  advance();
}

void compileArguments(NameEntry& routine, ArgumentStack stack) {
  advance();  // "("
  DimNode* parameter = routine.descriptor;
  if (!parameter) fatal(Stop::tooManyArguments);
  while (parameter->prev) parameter = parameter->prev;
  if (stack == ArgumentStack::insideExpression) pushWork(0, static_cast<std::int16_t>(TokenKind::delimiter), delimOpen);
  for (int number = 1;; ++number) {
    if (warningsWanted() && parameter->stride == 2)
      warnIfConstantDoesNotFit(2, "parameter " + std::to_string(number) + " of " + routine.text);
    if (stack == ArgumentStack::standalone) compileStandaloneExpression(parameter->stride == 4);
    else compileExpression(parameter->stride == 4);
    if (testDelimiter(delimClose)) break;
    expectDelimiter(delimComma);
    if (!parameter->next) fatal(Stop::tooManyArguments);
    parameter = parameter->next;
  }
  advance();  // ")"
  if (parameter->next) fatal(Stop::tooFewArguments);
}

void warnIfConstantDoesNotFit(int width, std::string_view target) {
  if (!warningsWanted()) return;
  std::size_t i = cursor.index;
  bool negative = i < tokenList.size() && tokenList[i].kind == TokenKind::delimiter && tokenList[i].value == delimMinus;
  if (negative) ++i;
  if (i + 1 >= tokenList.size() || tokenList[i].kind != TokenKind::constant || tokenList[i].value != typeInteger)
    return;
  const Token& after = tokenList[i + 1];
  bool alone = (after.kind == TokenKind::delimiter &&
                (after.value == delimSemicolon || after.value == delimComma || after.value == delimClose)) ||
               (after.kind == TokenKind::keyword && (after.value == keywordEnd || after.value == keywordElse));
  std::int32_t magnitude = 0;
  if (!alone || !readsAsInteger(textAt(constantPool, tokenList[i].ref), magnitude)) return;
  std::int64_t value = negative ? -std::int64_t{magnitude} : magnitude;
  std::int64_t low = width == 1 ? -128 : -32768;
  std::int64_t high = width == 1 ? 255 : 65535;
  if (value >= low && value <= high) return;
  std::int64_t kept = width == 1 ? static_cast<std::int8_t>(value & 0xFF) : static_cast<std::int16_t>(value & 0xFFFF);
  warnAt(cursor.index, "the constant " + std::to_string(value) + " does not fit the " + std::to_string(width) +
                           (width == 1 ? " byte of " : " bytes of ") + std::string(target) + ": it is stored as " +
                           std::to_string(kept));
}
