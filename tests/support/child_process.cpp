// Child runs of pas2com: fork, set up the descriptors, limits and user, exec.
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace fs = std::filesystem;

namespace {
// Opens what a standard descriptor of the child should be; -1 for "closed".
// A file is an unnamed one in the temporary folder, read back through the same
// descriptor. For a closed pipe the writing end is returned after the reading end
// was closed.
int openTarget(OutputTarget target) {
  switch (target) {
    case OutputTarget::file:
      return ::open(fs::temp_directory_path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    case OutputTarget::deviceFull:
      return ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    case OutputTarget::discard:
      return ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    case OutputTarget::closedPipe: {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
      ::close(ends[0]);
      return ends[1];
    }
    case OutputTarget::closed:
    case OutputTarget::slowPipe:
      return -1;
  }
  return -1;
}

// Everything from the reading end of a pipe until all writers are gone; closes it.
std::string drainPipe(int fd) {
  std::string bytes;
  char block[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return bytes;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void execChild(const ChildRun& run, char* const* argv, int outFd, int errFd, int inFd) {
  if (outFd >= 0) ::dup2(outFd, 1);
  else ::close(1);
  if (errFd >= 0) ::dup2(errFd, 2);
  else ::close(2);
  if (inFd >= 0) ::dup2(inFd, 0);
  else ::close(0);
  ::close_range(3, ~0u, 0);    // nothing the test runner left open reaches the compiler
  ::signal(SIGPIPE, SIG_DFL);  // the compiler must cope with a closed pipe by itself
  ::signal(SIGXFSZ, SIG_DFL);
  for (const ChildLimit& limit : run.limits) {
    rlimit value{limit.value, limit.value};
    if (::setrlimit(limit.resource, &value) != 0) ::_exit(125);
  }
  if (::chdir(run.folder.c_str()) != 0) ::_exit(125);
  if (run.removeFolder && ::rmdir(run.folder.c_str()) != 0) ::_exit(125);
  if (run.asUnprivileged && ::geteuid() == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(cannotDropPrivileges);
  }
  ::execv(argv[0], argv);
  ::_exit(127);
}

// The whole contents of a capture file, which is closed afterwards.
std::string readCapture(int fd) {
  std::string bytes;
  char block[1 << 16];
  off_t at = 0;
  for (;;) {
    ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    at += n;
  }
  ::close(fd);
  return bytes;
}
}  // namespace

fs::path compilerPath() { return PAS2COM_BINARY; }

ChildResult runChild(const ChildRun& run) {
  int outFd = openTarget(run.stdoutTarget);
  int errFd = openTarget(run.stderrTarget);
  int slowReader = -1;
  if (run.stdoutTarget == OutputTarget::slowPipe) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    // The flag belongs to the open pipe, so the child's standard output has it too.
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    slowReader = ends[0];
    outFd = ends[1];
  }
  if ((outFd < 0 && run.stdoutTarget != OutputTarget::closed && run.stdoutTarget != OutputTarget::slowPipe) ||
      (errFd < 0 && run.stderrTarget != OutputTarget::closed))
    throw std::runtime_error("cannot set up the child's output: " + std::string(strerror(errno)));

  std::string program = (run.program.empty() ? compilerPath() : run.program).string();
  std::vector<std::string> words{program};
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  int inFd = run.stdinClosed ? -1 : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (!run.stdinClosed && !run.input.empty()) {  // a pipe that holds the whole input, closed behind it
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    if (run.input.size() > 65536 ||
        ::write(ends[1], run.input.data(), run.input.size()) != static_cast<ssize_t>(run.input.size()))
      throw std::runtime_error("the input does not fit a pipe");
    ::close(ends[1]);
    ::close(inFd);
    inFd = ends[0];
  }
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) execChild(run, argv.data(), outFd, errFd, inFd);
  if (inFd >= 0) ::close(inFd);
  bool captureOut = run.stdoutTarget == OutputTarget::file;
  bool captureErr = run.stderrTarget == OutputTarget::file;
  if (outFd >= 0 && !captureOut) ::close(outFd);
  if (errFd >= 0 && !captureErr) ::close(errFd);
  std::string piped;
  if (slowReader >= 0) {
    ::usleep(200000);
    piped = drainPipe(slowReader);
  }

  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  ChildResult result;
  result.exited = WIFEXITED(status);
  if (result.exited) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.peakKilobytes = usage.ru_maxrss;
  if (captureOut) result.output = readCapture(outFd);
  if (slowReader >= 0) result.output = std::move(piped);
  if (captureErr) result.errors = readCapture(errFd);
  return result;
}

std::string describe(const ChildResult& result) {
  if (result.exited) return "exit " + std::to_string(result.exitStatus);
  if (result.signal) return "signal " + std::to_string(result.signal) + " (" + strsignal(result.signal) + ")";
  return "neither exit nor signal";
}
