// Compiler driver: the whole run of the compiler for one argument list. The thin
// main and the tests call runCompiler; nothing of one run survives into the next.
#pragma once

#include <string>
#include <vector>

struct RunOptions {
  // Where standard output goes: a file descriptor (written through one buffer),
  // or, when captureOutput is set, the string `output` of the result.
  int outputFd = 1;
  bool captureOutput = false;
  int errorFd = 2;           // the one-line report of an I/O or memory failure
  bool captureErrors = false;
  bool releaseMemory = true; // free the run's tables before returning (off when the process ends next)
};

struct RunResult {
  int exitStatus = 0;        // 0 for every orderly end, 1 after an I/O or memory failure
  std::string output;        // captured standard output bytes (CP866, CR LF)
  std::string errors;        // captured standard error bytes
};

// Runs one compilation. `arguments` are the command-line arguments after the
// program name. "res.com" is written in the current directory.
RunResult runCompiler(const std::vector<std::string>& arguments, const RunOptions& options);
