// compile: runs the compiler library on a text held in memory, one compilation at a time.
#include "compile.h"

#include "driver/driver.h"

#include <mutex>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include "comemu.h"

namespace {

std::mutex compilerLock;   // the compiler is not re-entrant

// The compiler with in-memory source, program, map and diagnostics.
template <typename Options>
CompileOutcome compileInMemory(const std::string& source) {
  Options options;
  options.sourceText = source;
  options.sourceFromText = true;
  options.captureOutput = true;
  options.captureErrors = true;
  options.captureProgram = true;
  options.captureMap = true;

  std::unique_lock<std::mutex> hold(compilerLock);
  auto result = runCompiler({"--utf8", "--diagnostics", "program.pas"}, options);
  hold.unlock();

  CompileOutcome outcome;
  outcome.compiled = result.compiled && result.exitStatus == 0;
  outcome.trace = std::move(result.output);
  outcome.program.assign(result.program.begin(), result.program.end());
  outcome.map = std::move(result.map);
  for (const auto& d : result.diagnostics)
    outcome.diagnostics.push_back({d.line, d.column, d.severity, d.message});
  if (result.exitStatus != 0) outcome.failure = result.errors;
  return outcome;
}

// TEMPORARY: a compiler without in-memory source; the text goes through a scratch folder.
template <typename Options>
CompileOutcome compileThroughFiles(const std::string& source) {
  CompileOutcome outcome;
  std::lock_guard<std::mutex> hold(compilerLock);
  char folder[] = "/tmp/pas2com-explorer-XXXXXX";
  if (!mkdtemp(folder)) return outcome;
  auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder);
  { std::ofstream(std::string(folder) + "/program.pas", std::ios::binary) << source; }
  Options options;
  options.captureOutput = true;
  options.captureErrors = true;
  RunResult result = runCompiler({"program.pas"}, options);
  std::ifstream in(std::string(folder) + "/res.com", std::ios::binary);
  outcome.program.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  outcome.compiled = in.is_open();
  std::string text = cp866ToUtf8(result.output);
  for (char c : text) if (c != '\r') outcome.trace += c;
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(folder);
  return outcome;
}

template <typename Options>
CompileOutcome compileWith(const std::string& source) {
  if constexpr (requires(Options o) { o.sourceFromText; })
    return compileInMemory<Options>(source);
  else
    return compileThroughFiles<Options>(source);
}

}  // namespace

CompileOutcome compileText(const std::string& source) { return compileWith<RunOptions>(source); }
