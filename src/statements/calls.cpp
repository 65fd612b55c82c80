// Procedure calls: the arguments by value, first to last, then the callee's static
// link and a near call that is patched at the end of compilation.
#include "scanner/cursor.h"
#include "codegen/emit.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "expressions/expression.h"
#include "statements/statements.h"

// name [ "(" expression { "," expression } ")" ] [";"]
void compileProcedureCall(NameEntry& entry, const Token& token, bool sequenceMode) {
  bool isFunction = entry.kind == kindFunction;
  if (isFunction) {  // the function's result slot, dropped after the call
    emitStaticLinkWalk(token.value);
    emitByte(0x57);
  }
  if (testDelimiter(delimOpen)) compileArguments(entry, ArgumentStack::standalone);
  else if (entry.descriptor) fatal(Stop::tooFewArguments);
  emitStaticLinkWalk(token.value);
  emitCall(entry.block);
  writeText("Call Procedures:");
  writeLine(entry.text);
  if (isFunction) emitByte(0x58);  // pop ax
  if (testDelimiter(delimSemicolon) || !sequenceMode) {
    if (sequenceMode) advance();
  } else {
    fatal(Stop::semicolonAfterCall);
  }
}
