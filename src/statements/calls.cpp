// Procedure calls: the arguments by value, first to last, then the callee's static
// link and a near call that is patched at the end of compilation.
#include "scanner/cursor.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "expressions/expression.h"
#include "statements/statements.h"

// name [ "(" expression { "," expression } ")" ] [";"]
void compileProcedureCall(Compilation& c, NameEntry& entry, const Token& token, bool sequenceMode) {
  bool isFunction = entry.kind == kindFunction;
  if (isFunction) {  // the function's result slot, dropped after the call
    emitStaticLinkWalk(c.back, token.value);
    emitResultSlot(c.back);
  }
  if (testDelimiter(c.front, delimOpen)) compileArguments(c, entry, ArgumentStack::standalone);
  else if (entry.descriptor) fatal(c.run, Stop::tooFewArguments);
  compileCallOf(c, token, entry, "Call Procedures:");
  if (isFunction) emitDropResult(c.back);
  if (testDelimiter(c.front, delimSemicolon) || !sequenceMode) {
    if (sequenceMode) advance(c.front);
  } else {
    fatal(c.run, Stop::semicolonAfterCall);
  }
}
