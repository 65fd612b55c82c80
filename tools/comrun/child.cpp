// The processes of an isolated run once forked: a child of the caller or a runner of the
// zygote runs the machine here and reports through reportDescriptor.
#include "child.h"
#include "machine.h"
#include "sanitizer.h"
#include "wire.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

namespace comemu {

void placeDescriptor(int from, int to) {
  if (from == to) {
    fcntl(to, F_SETFD, 0);
    return;
  }
  dup2(from, to);
  close(from);
}

void limitChild(std::uint64_t memoryLimit, std::uint32_t cpuLimitMs) {
  rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
  if (memoryLimit != 0 && !shadowMemorySanitizer) {
    rlimit space{memoryLimit, memoryLimit};
    setrlimit(RLIMIT_AS, &space);
  }
  if (cpuLimitMs != 0) {
    rlim_t cpu = cpuLimitMs / 1000 + 2;
    rlimit time{cpu, cpu + 1};
    setrlimit(RLIMIT_CPU, &time);
  }
}

void endWithParent(pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
}

void detachChild() {
  int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd)
    if (null >= 0 && null != fd) dup2(null, fd);
  sigset_t noneBlocked;
  sigemptyset(&noneBlocked);
  sigprocmask(SIG_SETMASK, &noneBlocked, nullptr);
}

[[noreturn]] void runChildMachine(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  ComRunOptions childOptions = options;
  childOptions.recoverEngineAborts = true;
  childOptions.outputWriter = nullptr;
  ComRunResult result = runMachine(image, childOptions, OutputSink::parentPipe, reportDescriptor);
  int error = 0;
  writeFrame(reportDescriptor, FrameKind::result, encodeResult(result), error);
  _exit(0);
}

namespace {

// The address space this process has mapped, from /proc/self/statm; 0 when it cannot be read.
std::uint64_t addressSpaceInUse() {
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[64] = {};
  ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  std::uint64_t pages = 0;
  for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i) pages = pages * 10 + (text[i] - '0');
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

[[noreturn]] void runForkedChild(int pipeEnd, int keysEnd, const std::vector<std::uint8_t>& image,
                                 const ComRunOptions& options) {
  // Above the descriptors they go to first, so that placing one cannot close the other.
  int report = fcntl(pipeEnd, F_DUPFD_CLOEXEC, 10);
  int keys = keysEnd >= 0 ? fcntl(keysEnd, F_DUPFD_CLOEXEC, 10) : -1;
  placeDescriptor(report, reportDescriptor);
  if (keys >= 0) placeDescriptor(keys, keyboardDescriptor);
  detachChild();
  close(zygoteSocketDescriptor);  // no role in a forked child: whatever the caller had there
  close_range((keys >= 0 ? keyboardDescriptor : reportDescriptor) + 1, ~0U, 0);
  // A fork keeps all that the caller has mapped (a server's threads and heap may take more
  // than the limit itself): the limit bounds what the run adds to it.
  std::uint64_t limit = options.memoryLimit;
  limitChild(limit == 0 ? 0 : limit + addressSpaceInUse(), options.cpuLimitMs);
  std::signal(SIGPIPE, SIG_IGN);
  ComRunOptions childOptions = options;
  childOptions.keyboard = keys >= 0 ? keyboardDescriptor : -1;
  childOptions.keyFilter = nullptr;  // the caller filters what it sends
  runChildMachine(image, childOptions);
}

}  // namespace comemu
