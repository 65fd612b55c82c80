// Runs the real pas2com binary in a folder through tests/support's child process, with
// its standard output and standard error captured and its standard input given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

// A small program and its 56 bytes: the head's jump and copy routine, the variable A, A := 1.
constexpr const char* goodProgram = "VAR A: INTEGER; BEGIN A := 1; END.\n";
constexpr const char* goodProgramCom =
    "\xE9\x17\x00\x55\x89\xE5\x8B\x7E\x06\x8B\x76\x08\x8B\x4E\x04\xFC\xF3\xA4\x89\xEC\x5D\xC2\x06\x00"
    "\x01\x00\x55\x89\xE5\x81\xEC\x02\x00\x89\xEF\x8D\x85\xFE\xFF\x50\xBF\x18\x01\x8B\x05\x50\x58\x5F\x89\x05"
    "\x89\xEC\x5D\xC2\x00\x00";
inline std::string goodProgramBytes() { return std::string(goodProgramCom, 56); }

struct CliRun {
  int exitStatus = -1;  // -1 when a signal ended the run
  std::string out;
  std::string err;
};

// Runs pas2com with `arguments` in `folder`, standard input from `input`.
inline CliRun runPas2com(const std::filesystem::path& folder, const std::vector<std::string>& arguments,
                         std::string_view input = {}) {
  ChildRun run;
  run.arguments = arguments;
  run.folder = folder;
  run.stdinClosed = false;
  run.input = std::string(input);
  ChildResult result = runChild(run);
  return CliRun{result.exited ? result.exitStatus : -1, std::move(result.output), std::move(result.errors)};
}
