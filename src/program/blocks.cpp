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
#include "scanner/block_tree.h"
#include "scanner/tokens.h"
#include "statements/statements.h"

namespace {
constexpr std::uint32_t largestTokenNumber = 65535;  // the cursor counts tokens in 16 bits

// The block the scanner opened for the heading whose name is the current token.
BlockRecord* headingBlock() {
  std::uint64_t nameNumber = cursor.index + 1;
  BlockRecord* block = nullptr;
  if (nameNumber <= largestTokenNumber)
    block = childStartingAt(output.currentBlock, static_cast<std::int64_t>(nameNumber) - 1);
  if (!block) fatal(Stop::blockTableIncomplete);
  return block;
}

// "(" name ":" type { ";" name ":" type } ")": the parameter chain of `routine`.
// Returns the bytes of the parameters plus 4.
std::int16_t compileParameters(NameEntry& routine) {
  std::int16_t paramBytes = 4;
  std::vector<NameEntry*> parameters;
  DimNode* last = nullptr;
  advance();
  do {
    DimNode* node = newDimNode();
    node->prev = last;
    if (last) last->next = node;
    else routine.descriptor = node;
    last = node;
    if (!currentIs(TokenKind::identifier)) fatal(Stop::parameterNameExpected);
    std::int32_t nameRef = currentToken()->ref;
    advance();
    expectDelimiter(delimColon);
    if (!currentIs(TokenKind::keyword)) fatal(Stop::notAParameterType);
    NameEntry* parameter = entryAt(output.currentBlock->identifiers, nameRef);
    if (!parameter) fatal(Stop::declaredNameWithoutEntry);
    switch (currentToken()->value) {
      case keywordReal:
        node->stride = 4;
        parameter->kind = typeReal;
        parameter->size = 4;
        break;
      case keywordByte:
      case keywordWord:
      case keywordInteger:
      case keywordBoolean:
      case keywordChar:
        node->stride = 2;
        parameter->kind = typeInteger;
        parameter->size = 2;
        break;
      default:
        fatal(Stop::notAParameterType);
    }
    paramBytes = static_cast<std::int16_t>(paramBytes + parameter->size);
    parameters.push_back(parameter);
    advance();
    if (!testDelimiter(delimClose)) expectDelimiter(delimSemicolon);
  } while (!testDelimiter(delimClose));
  // Frame positions: the last parameter lies at BP+6, each earlier one above the later ones.
  std::int16_t remaining = paramBytes;
  for (NameEntry* parameter : parameters) {
    if (remaining <= 4) break;
    parameter->address = static_cast<std::int16_t>(-(remaining - parameter->size + 2));
    remaining = static_cast<std::int16_t>(remaining - parameter->size);
  }
  for (const NameEntry* parameter : parameters) mapVariable(output.currentBlock, *parameter, true);
  advance();  // past ")"
  return paramBytes;
}

// PROCEDURE name [ "(" parameters ")" ] ";" block ";"   (FUNCTION likewise)
void compileRoutine() {
  std::size_t heading = cursor.index;
  bool isFunction = testKeyword(keywordFunction);
  advance();
  if (!currentIs(TokenKind::identifier)) fatal(Stop::routineNameExpected);
  NameEntry* routine = entryAt(output.currentBlock->identifiers, currentToken()->ref);
  if (!routine) fatal(Stop::declaredNameWithoutEntry);
  BlockRecord* block = headingBlock();
  output.currentBlock = block;
  routine->block = block;
  advance();
  routine->kind = isFunction ? kindFunction : kindProcedure;
  if (!testDelimiter(delimSemicolon) && !testDelimiter(delimOpen)) {  // a heading without a body
    routine->size = 0;
    routine->descriptor = nullptr;
    output.currentBlock = block->parent;
    return;
  }
  routine->size = isFunction ? 2 : 0;
  routine->descriptor = nullptr;
  mapRoutine(block, isFunction ? RoutineKind::function : RoutineKind::procedure, routine->text, heading);
  std::int16_t paramBytes = 4;
  if (testDelimiter(delimOpen)) {
    paramBytes = compileParameters(*routine);
    routine->size = static_cast<std::int16_t>(paramBytes - 4 + (isFunction ? 2 : 0));
  }
  advance();  // the ";" of the heading
  compileBlock(static_cast<std::uint16_t>(paramBytes - 4 + 2));
  mapRoutineEnd(block, cursor.index - 1);
  advance();  // the ";" after the routine's END
  output.currentBlock = block->parent;
}
}  // namespace

// { VAR declarations | routine declaration } BEGIN statements END
void compileBlock(std::uint16_t returnPop) {
  checkStackDepth();
  std::uint16_t frameSize = 0;
  for (;;) {
    if (!currentIs(TokenKind::keyword)) fatal(Stop::declarationOrBegin);
    switch (currentToken()->value) {
      case keywordVar:
        advance();
        compileDeclarations(frameSize);
        break;
      case keywordFunction:
      case keywordProcedure:
        compileRoutine();
        break;
      case keywordBegin:
        compileBlockBody(frameSize, returnPop);
        break;
      default:
        fatal(Stop::declarationOrBeginAfterHeading);
    }
    if (testDelimiter(delimSemicolon)) return;
    if (testDelimiter(delimPeriod)) {
      if (output.currentBlock->level > 0) fatal(Stop::routineEndWithPeriod);
      return;
    }
  }
}
