// A run's supervisor and its runner.
#include "supervisor.h"
#include "child.h"
#include "wire.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace comemu {

namespace {

// The runner: its limits, then the run, reporting through reportDescriptor.
[[noreturn]] void runRunner(const std::string& request) {
  std::vector<std::uint8_t> image;
  ComRunOptions options;
  if (!decodeRequest(request, image, options)) _exit(3);
  limitChild(options.memoryLimit, options.cpuLimitMs);
  runChildMachine(image, options);
}

}  // namespace

[[noreturn]] void runSupervisor(int pipeEnd, const std::string& request) {
  close(zygoteSocketDescriptor);
  placeDescriptor(pipeEnd, reportDescriptor);
  std::signal(SIGCHLD, SIG_DFL);
  pid_t supervisor = getpid();
  pid_t runner = fork();
  if (runner == 0) {
    endWithParent(supervisor);
    runRunner(request);
  }
  int status = 0;
  if (runner < 0) {
    status = 127 << 8;  // as if the runner had exited with 127
  } else {
    while (waitpid(runner, &status, 0) < 0 && errno == EINTR) {}
  }
  std::string text;
  putNumber(text, static_cast<std::uint32_t>(status));
  int error = 0;
  writeFrame(reportDescriptor, FrameKind::status, text, error);
  _exit(0);
}

}  // namespace comemu
