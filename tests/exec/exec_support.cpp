// Compiling and running test programs in-process. runCompiler writes res.com in the
// current folder, so each compilation gets a folder of its own.
#include "exec_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "comemu.h"

namespace {

namespace fs = std::filesystem;

// Enters a new temporary folder and, when it goes, returns to the previous one and
// removes the folder with everything in it.
struct ScratchFolder {
  fs::path previous;
  fs::path path;

  ScratchFolder() : previous(fs::current_path()) {
    std::string pattern = (fs::temp_directory_path() / "pas2com-exec-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    fs::current_path(path);
  }
  ~ScratchFolder() {
    std::error_code ignored;
    fs::current_path(previous, ignored);
    fs::remove_all(path, ignored);
  }
};

}  // namespace

std::optional<std::string> readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CompiledProgram compileProgram(std::string_view source) {
  ScratchFolder folder;
  {
    std::ofstream out("prog.pas", std::ios::binary);
    out.write(source.data(), static_cast<std::streamsize>(source.size()));
  }
  CompiledProgram program;
  RunOptions options;
  options.captureOutput = true;
  options.captureErrors = true;
  program.compiler = runCompiler({"prog.pas"}, options);
  program.completed = program.compiler.exitStatus == 0 &&
                      program.compiler.output.find("calling MainProgram at ") != std::string::npos;
  if (std::optional<std::string> bytes = readFileBytes("res.com"))
    program.image.assign(bytes->begin(), bytes->end());
  return program;
}

std::string traceTail(const CompiledProgram& program, int count) {
  std::string_view trace = program.compiler.output;
  std::size_t start = trace.size();
  // Walk back over `count` line feeds, not counting one that ends the trace.
  for (int seen = 0; start > 0; --start) {
    if (trace[start - 1] != '\n' || start == trace.size()) continue;
    if (++seen == count) break;
  }
  std::string tail = cp866ToUtf8(trace.substr(start));
  if (!program.compiler.errors.empty()) tail += "standard error: " + program.compiler.errors;
  return tail;
}

std::optional<int> listedOffset(std::string_view trace, std::string_view name) {
  std::string head = std::string(name) + " | ";
  for (std::size_t at = 0; at < trace.size();) {
    std::size_t end = trace.find('\n', at);
    if (end == std::string_view::npos) end = trace.size();
    std::string_view line = trace.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(head)) continue;
    std::size_t bp = line.find(" | bp-");
    if (bp == std::string_view::npos) continue;
    return std::atoi(std::string(line.substr(bp + 6)).c_str());
  }
  return std::nullopt;
}

// Bytes shown readably: printable ASCII as it is, everything else as \xNN.
std::string showBytes(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}
