// Runs the real pas2com binary in a folder through tests/support's child process, with
// its standard output and standard error captured and its standard input given.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.h"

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
