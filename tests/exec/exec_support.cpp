// Compiling and running test programs in-process. runCompiler writes res.com in the
// current folder, so each compilation gets a folder of its own.
#include "exec_support.h"

#include <cstdlib>
#include <filesystem>

#include "comemu.h"
#include "test_support.h"

// Failure is reported through the result, not by an assertion: `image` may hold bytes even when
// `completed` is false, so callers test `completed` first.
CompiledProgram compileProgram(std::string_view source) {
  ScratchFolder folder("exec");
  // Declared after `folder`, so it is destroyed first and the old current folder is back before
  // the scratch one goes.
  CurrentFolder current(folder.path);
  writeFile("prog.pas", source);
  CompiledProgram program;
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  program.compiler = runCompiler({"prog.pas"}, options);
  // Exit status 0 is not enough, because a scan error also ends with it.
  program.completed =
      program.compiler.exitStatus == 0 && program.compiler.output.find("calling MainProgram at ") != std::string::npos;
  if (std::optional<std::string> bytes = readFile("res.com")) program.image.assign(bytes->begin(), bytes->end());
  return program;
}

std::string traceTail(const CompiledProgram& program, int count) {
  std::string_view trace = program.compiler.output;
  std::size_t start = trace.size();
  // Walk back over `count` line feeds, not counting one that ends the trace.
  for (int seen = 0; start > 0; --start) {
    if (trace[start - 1] != '\n' || start == trace.size()) continue;
    // For "a\nb\nc\n" and count 1, the final line feed is skipped and the one after b stops the
    // walk, leaving "c\n". With too few lines, the whole trace is kept.
    if (++seen == count) break;
  }
  std::string tail = cp866ToUtf8(trace.substr(start));
  if (!program.compiler.errors.empty()) tail += "standard error: " + program.compiler.errors;
  return tail;
}

std::optional<int> listedOffset(std::string_view trace, std::string_view name) {
  // The separator keeps A from matching a line for A0.
  std::string head = std::string(name) + " | ";
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string_view::npos) end = trace.size();
    std::string_view line = trace.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(head)) continue;
    std::size_t bp = line.find(" | bp-");
    if (bp == std::string_view::npos) continue;
    // atoi stops at the blank after the digits: "X | kind | bp-12 | 2" gives 12.
    return std::atoi(std::string(line.substr(bp + 6)).c_str());
  }
  return std::nullopt;
}
