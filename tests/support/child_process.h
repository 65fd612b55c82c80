// Runs the real pas2com binary as a child process, so that tests see what a shell
// sees: the exit status or the signal, standard output and standard error as bytes,
// res.com on disk, and the peak memory of the run.
#pragma once

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

enum class OutputTarget {
  file,        // a file in the run's folder, read back afterwards
  deviceFull,  // /dev/full: every write fails with ENOSPC
  discard,     // /dev/null
  closedPipe,  // a pipe whose reading end is closed before the run: EPIPE
  closed,      // no descriptor at all
  slowPipe,    // standard output only: a non-blocking pipe that the test starts
               // reading only after a pause, so that it fills up first
};

struct ChildLimit {
  int resource;  // RLIMIT_AS, RLIMIT_FSIZE, ...
  rlim_t value;  // soft and hard limit
};

struct ChildRun {
  std::filesystem::path program;       // empty: compilerPath()
  std::vector<std::string> arguments;  // after the program name
  std::filesystem::path folder;        // current directory of the run
  OutputTarget stdoutTarget = OutputTarget::file;
  OutputTarget stderrTarget = OutputTarget::file;
  bool stdinClosed = true;  // false: standard input is /dev/null, or `input`
  std::string input;        // standard input's bytes when not closed (at most 64 KiB)
  std::vector<ChildLimit> limits;
  bool asUnprivileged = false;  // drop to user and group 65534 when running as root
  bool removeFolder = false;    // remove `folder` once the child is in it
};

struct ChildResult {
  bool exited = false;     // ended by exit, not by a signal
  int exitStatus = -1;     // when exited
  int signal = 0;          // when killed by a signal
  std::string output;      // standard output, when its target is a file or the slow pipe
  std::string errors;      // standard error, when its target is a file
  long peakKilobytes = 0;  // peak resident set of the child
};

// The exit status of a child that was to run unprivileged and could not drop to
// user 65534 (a root without the capability to change its user).
constexpr int cannotDropPrivileges = 124;

// The path of the pas2com binary under test.
std::filesystem::path compilerPath();

ChildResult runChild(const ChildRun& run);

// Text of a run's status for failure messages: "exit 0", "signal 11 (Segmentation fault)".
std::string describe(const ChildResult& result);

// True in a build with AddressSanitizer, where address-space limits and memory
// figures mean nothing.
constexpr bool builtWithAddressSanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}
