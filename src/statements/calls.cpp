// Procedure calls: the arguments by value, first to last, then the callee's static
// link and a near call that is patched at the end of compilation.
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

// name [ "(" expression { "," expression } ")" ] [";"]
void compileProcedureCall(const Token& token, NameEntry& entry, std::int16_t level, bool sequenceMode) {
  bool isFunction = entry.kind == kindFunction;
  if (isFunction) {  // the function's result slot, dropped after the call
    emitStaticLinkWalk(level, token.value);
    emitByte(0x57);
  }
  if (testDelimiter(delimOpen)) {
    advance();
    DimNode* parameter = entry.descriptor;
    if (!parameter) fatal(cp866(u8") - ожидалась"));
    while (parameter->prev) parameter = parameter->prev;
    entry.descriptor = parameter;
    for (;;) {
      initWorkStack();
      pushWork(0, 0, 0);
      compileExpression(level, parameter->stride == 4);
      doneWorkStack();
      if (testDelimiter(delimClose)) break;
      expectDelimiter(delimComma);
      if (!parameter->next) fatal(cp866(u8") - ожидалась"));
      parameter = parameter->next;
      entry.descriptor = parameter;
    }
    advance();
    if (parameter->next) fatal(cp866(u8"ожидались параметры"));
  } else if (entry.descriptor) {
    fatal(cp866(u8"ожидались параметры"));
  }
  emitStaticLinkWalk(level, token.value);
  emitCall(entry.block);
  writeText("Call Procedures:");
  writeLine(entry.text);
  if (isFunction) emitByte(0x58);  // pop ax
  if (testDelimiter(delimSemicolon) || !sequenceMode) {
    if (sequenceMode) advance();
  } else {
    fatal(cp866(u8"; -где?"));
  }
}
