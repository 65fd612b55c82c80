// compile: runs the compiler library on a text held in memory, one compilation at a time.
// Source, trace, program, map and diagnostics all stay in memory: nothing touches the disk.
#include "compile.h"

#include "driver/driver.h"

#include <mutex>

namespace explorer {

namespace {

std::mutex compilerLock;  // the compiler keeps its state in globals: one run at a time

}  // namespace

CompileOutcome compileText(const std::string& source) {
  RunOptions options;
  options.sourceFromText = true;
  options.sourceText = source;
  options.captureOutput = true;
  options.captureErrors = true;
  options.captureProgram = true;
  options.captureMap = true;

  RunResult result;
  {
    std::lock_guard<std::mutex> hold(compilerLock);
    result = runCompiler({"--utf8", "--diagnostics", "program.pas"}, options);
  }

  CompileOutcome outcome;
  outcome.compiled = result.compiled && result.exitStatus == 0;
  outcome.trace = std::move(result.output);
  outcome.program.assign(result.program.begin(), result.program.end());
  outcome.map = std::move(result.map);
  for (const Diagnostic& d : result.diagnostics)
    outcome.diagnostics.push_back({d.line, d.column, d.severity, d.message});
  if (!outcome.compiled && outcome.diagnostics.empty()) outcome.failure = result.errors;
  return outcome;
}

}  // namespace explorer
