// Procedures, functions and blocks. A routine's code comes before the code of the
// block that declares it, because its statement part is compiled first.
#include "program/blocks.h"

#include <vector>

#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "program/declarations.h"
#include "scanner/cursor.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/stack_guard.h"
#include "support/warnings.h"
#include "scanner/block_tree.h"
#include "scanner/tokens.h"
#include "statements/statements.h"

namespace {
constexpr std::uint32_t largestTokenNumber = 65535;  // the cursor counts tokens in 16 bits

// The block the scanner opened for the heading whose name is the current token.
BlockRecord* headingBlock(Compilation& c) {
  std::uint64_t nameNumber = c.front.cursor.index + 1;
  BlockRecord* block = nullptr;
  if (nameNumber <= largestTokenNumber)
    block = childStartingAt(c.front.tree, c.back.block, static_cast<std::int64_t>(nameNumber) - 1);
  if (!block) fatal(c.run, Stop::blockTableIncomplete);
  return block;
}

// "(" name ":" type { ";" name ":" type } ")": the parameter chain of `routine`.
// Returns the bytes of the parameters plus 4.
std::int16_t compileParameters(Compilation& c, NameEntry& routine) {
  std::int16_t paramBytes = 4;
  std::vector<NameEntry*> parameters;
  DimNode* last = nullptr;
  advance(c.front);
  do {
    DimNode* node = newDimNode(c.front.tokens);
    node->prev = last;
    if (last) last->next = node;
    else routine.descriptor = node;
    last = node;
    if (!currentIs(c.front, TokenKind::identifier)) fatal(c.run, Stop::parameterNameExpected);
    std::int32_t nameRef = currentToken(c.front)->ref;
    advance(c.front);
    expectDelimiter(c.front, delimColon);
    if (!currentIs(c.front, TokenKind::keyword)) fatal(c.run, Stop::notAParameterType);
    NameEntry* parameter = entryAt(c.back.block->identifiers, nameRef);
    if (!parameter) fatal(c.run, Stop::declaredNameWithoutEntry);
    TypeCode passed = languageType(typeNamedBy(currentToken(c.front)->value)).passedAs;
    if (!passed) fatal(c.run, Stop::notAParameterType);
    parameter->kind = passed;
    parameter->size = languageType(passed).size;  // a word, or a REAL's doubleword
    node->stride = static_cast<std::uint16_t>(parameter->size);
    paramBytes = static_cast<std::int16_t>(paramBytes + parameter->size);
    parameters.push_back(parameter);
    advance(c.front);
    if (!testDelimiter(c.front, delimClose)) expectDelimiter(c.front, delimSemicolon);
  } while (!testDelimiter(c.front, delimClose));
  // Frame positions: the last parameter lies at BP+6, each earlier one above the later ones.
  std::int16_t remaining = paramBytes;
  for (NameEntry* parameter : parameters) {
    if (remaining <= 4) break;
    parameter->address = static_cast<std::int16_t>(-(remaining - parameter->size + 2));
    remaining = static_cast<std::int16_t>(remaining - parameter->size);
  }
  for (const NameEntry* parameter : parameters) mapVariable(c.back.map, c.back.block, *parameter, true);
  advance(c.front);  // past ")"
  return paramBytes;
}

// PROCEDURE name [ "(" parameters ")" ] ";" block ";"   (FUNCTION likewise)
void compileRoutine(Compilation& c) {
  std::size_t heading = c.front.cursor.index;
  bool isFunction = testKeyword(c.front, keywordFunction);
  advance(c.front);
  if (!currentIs(c.front, TokenKind::identifier)) fatal(c.run, Stop::routineNameExpected);
  NameEntry* routine = entryAt(c.back.block->identifiers, currentToken(c.front)->ref);
  if (!routine) fatal(c.run, Stop::declaredNameWithoutEntry);
  BlockRecord* block = headingBlock(c);
  BlockScope scope(c.back, block);  // the routine's own names, until it ends
  routine->block = block;
  advance(c.front);
  routine->kind = isFunction ? kindFunction : kindProcedure;
  if (!testDelimiter(c.front, delimSemicolon) && !testDelimiter(c.front, delimOpen)) {  // a heading without a body
    routine->size = 0;
    routine->descriptor = nullptr;
    return;
  }
  routine->size = isFunction ? 2 : 0;
  routine->descriptor = nullptr;
  mapRoutine(c.back.map, block, isFunction ? RoutineKind::function : RoutineKind::procedure, routine->text, heading);
  std::int16_t paramBytes = 4;
  if (testDelimiter(c.front, delimOpen)) {
    paramBytes = compileParameters(c, *routine);
    routine->size = static_cast<std::int16_t>(paramBytes - 4 + (isFunction ? 2 : 0));
  }
  advance(c.front);  // the ";" of the heading
  compileBlock(c, static_cast<std::uint16_t>(paramBytes - 4 + 2));
  if (isFunction && warningsWanted(c.run.warnings) && !c.run.warnings.resultAssigned)
    warnAt(c.run.warnings, heading + 1,
           "function " + routine->text +
               " never assigns its result: it returns the frame address of the block that declares it");
  mapRoutineEnd(c.back.map, block, c.front.cursor.index - 1);
  advance(c.front);  // the ";" after the routine's END
}
}  // namespace

// { VAR declarations | routine declaration } BEGIN statements END
void compileBlock(Compilation& c, std::uint16_t returnPop) {
  checkStackDepth(c.run);
  std::uint16_t frameSize = 0;
  for (;;) {
    if (!currentIs(c.front, TokenKind::keyword)) fatal(c.run, Stop::declarationOrBegin);
    switch (currentToken(c.front)->value) {
      case keywordVar:
        advance(c.front);
        compileDeclarations(c, frameSize);
        break;
      case keywordFunction:
      case keywordProcedure:
        compileRoutine(c);
        break;
      case keywordBegin:
        compileBlockBody(c, frameSize, returnPop);
        break;
      default:
        fatal(c.run, Stop::declarationOrBeginAfterHeading);
    }
    if (testDelimiter(c.front, delimSemicolon)) return;
    if (testDelimiter(c.front, delimPeriod)) {
      if (c.back.block->level > 0) fatal(c.run, Stop::routineEndWithPeriod);
      return;
    }
  }
}
