// compile: runs the compiler library on a text held in memory. Every call is a compilation
// of its own, so any number may run at once. Source, trace, program, map and diagnostics
// all stay in memory: nothing touches the disk.
#include "compile.h"

#include "driver/driver.h"

namespace explorer {

CompileOutcome compileText(const std::string& source) {
  CompileRequest request;
  request.sourceName = "program.pas";
  request.text = source;
  request.mode = CompileMode::diagnostics;
  request.utf8 = true;
  request.map = true;
  CompileResult result = compile(request);

  CompileOutcome outcome;
  outcome.compiled = result.compiled && result.exitStatus == 0;
  outcome.trace = std::move(result.trace);
  outcome.program.assign(result.program.begin(), result.program.end());
  if (result.map) outcome.map = codeMapJson(*result.map);
  for (const Diagnostic& d : result.diagnostics)
    outcome.diagnostics.push_back({d.line, d.column, d.severity, d.message});
  if (!outcome.compiled && outcome.diagnostics.empty()) outcome.failure = result.errors;
  return outcome;
}

}  // namespace explorer
