// Assignment and designators: the target's address is pushed, the right-hand side is
// computed in the width of the target, and a store of 1, 2 or 4 bytes follows.
#include "codegen/cursor.h"
#include "codegen/declarations.h"
#include "codegen/emit.h"
#include "codegen/runtime.h"
#include "driver/cp866.h"
#include "driver/fatal.h"
#include "driver/output.h"
#include "expressions/expression.h"
#include "scanner/block_tree.h"
#include "statements/statements.h"

namespace {
// Pushes the address of the designator; returns the store width in bytes.
std::uint16_t compileDesignator(const Token& token, std::int16_t level) {
  NameEntry* entry = emitTracedFrameWalk(token, level);
  if (!entry) {
    writeLine("internal error3");
    stopRun();
  }
  if (entry->kind == kindFunction) {
    // Only the function being compiled has a result to assign: the word above its
    // parameters in its own frame. Its name is declared one level out, so the one
    // static-link step just emitted is taken back.
    if (entry->block != blockTree.currentBlock) fatal(cp866(u8"ожидалась переменная"));
    setOutputPosition(static_cast<std::uint16_t>(outputPosition() - 3));
    emitPushAddress(static_cast<std::uint16_t>(entry->size + 4));
    return 2;
  }
  if (entry->kind == 0) fatal(cp866(u8"ожидалась переменная"));
  auto displacement = static_cast<std::uint16_t>(-entry->address);
  if (testDelimiter(delimBracketOpen)) {
    const DimNode* last = compileIndexList(*entry, displacement, level, IndexTrace::boundBeforeCode);
    advance();  // "]"
    return last->stride;
  }
  emitPushAddress(displacement);
  return static_cast<std::uint16_t>(entry->size);
}

void emitStore(std::uint16_t width) {
  if (width == 1) {
    // pop ax; pop di; mov [di],al                       58 5F 88 05
    emitByte(0x58); emitByte(0x5F); emitByte(0x88); emitByte(0x05);
  } else if (width == 4) {
    // pop eax; pop di; mov [di],eax                     66 58 5F 66 89 05
    emitByte(0x66); emitByte(0x58); emitByte(0x5F); emitByte(0x66); emitByte(0x89); emitByte(0x05);
  } else {
    // pop ax; pop di; mov [di],ax                       58 5F 89 05
    emitByte(0x58); emitByte(0x5F); emitByte(0x89); emitByte(0x05);
  }
}
}  // namespace

// designator ":" "=" expression [";"]
void compileAssignment(const Token& token, std::int16_t level, bool sequenceMode) {
  pushWork(1, 0, 0);
  writeText("Push -");
  writeText(textAt(declaringBlock(token)->identifiers, token.ref));
  std::uint16_t width = compileDesignator(token, level);
  std::uint8_t lowByte = width & 0xFF;
  if (lowByte != 1 && lowByte != 2 && lowByte != 4) fatal(cp866(u8"неверный тип"));
  expectDelimiter(delimColon);
  expectDelimiter(delimEquals);
  writeText(":=");
  pushWork(1, 0, 0);
  compileExpression(level, width == 4);
  if (sequenceMode) expectDelimiter(delimSemicolon);
  emitStore(width);
}
