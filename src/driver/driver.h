// Compiler driver: the whole run of the compiler for one argument list. The thin main,
// the tests and the explorer call runCompiler; nothing of one run survives into the next.
// Runs share the compiler's state, so they must not overlap: a caller with several
// threads serialises its calls.
//
// Two modes. The default run (`pas2com SOURCE`, no option) writes the trace on standard
// output in CP866 with CR LF, res.com as it stands at every stop, and exits 0 at every
// orderly end. Compiler mode (-q or --diagnostics) adds diagnostics with their places on
// standard error, warnings, exit status 1 on an error, and leaves no program file behind
// a failed compilation. --help lists every option.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  // Where standard output goes: a file descriptor (written through one buffer),
  // or, when captureOutput is set, the string `output` of the result.
  int outputFd = 1;
  bool captureOutput = false;
  int errorFd = 2;  // diagnostics, and the one-line report of an I/O or memory failure
  bool captureErrors = false;
  bool releaseMemory = true;    // free the run's tables before returning (off when the process ends next)
  bool sourceFromText = false;  // compile `sourceText`; the source argument only names it
  std::string sourceText;
  bool captureProgram = false;  // the program's bytes go to RunResult::program; no file is written
  bool captureMap = false;      // the code map's JSON goes to RunResult::map (docs/map.md)
};

// A diagnostic of compiler mode, with its place in the source (both counted from 1).
struct Diagnostic {
  int line = 0;
  int column = 0;
  std::string severity;  // "error" or "warning"
  std::string message;   // UTF-8: the compiler's own text, then its English gloss
};

struct RunResult {
  int exitStatus = 0;                   // 0 for every orderly end of the default run; see --help
  std::string output;                   // captured standard output bytes
  std::string errors;                   // captured standard error bytes
  bool compiled = false;                // the compilation succeeded
  std::string program;                  // with captureProgram: the program's bytes as they stand at the stop
  std::string map;                      // with captureMap: the code map
  std::vector<Diagnostic> diagnostics;  // errors and warnings of compiler mode, in order
};

// Runs one compilation. `arguments` are the command-line arguments after the
// program name. The program goes to "res.com" in the current directory unless -o says.
RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options);
