// The zygote, and the caller's side of its socket.
#include "zygote.h"
#include "child.h"
#include "machine.h"
#include "supervisor.h"
#include "wire.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace comemu {

namespace {

constexpr const char* zygoteVariable = "COMEMU_ZYGOTE";

std::atomic<bool> runnerStarted{false};  // startIsolatedRunner was called

[[noreturn]] void runZygote() {
  std::signal(SIGCHLD, SIG_IGN);  // supervisors are reaped by the system
  std::signal(SIGPIPE, SIG_IGN);
  static std::vector<std::uint8_t> spare(memorySize, 0);
  if (uc_open(UC_ARCH_X86, UC_MODE_16, &spareEngine) == UC_ERR_OK) {
    spareMemory = spare.data();
    if (!mapMemory(spareEngine, spareMemory)) spareEngine = nullptr, spareMemory = nullptr;
  }
  pid_t zygote = getpid();
  for (;;) {
    FrameKind kind{};
    std::string request;
    int pipeEnd = receiveFrameWithDescriptor(zygoteSocketDescriptor, kind, request);
    if (pipeEnd < 0 || kind != FrameKind::request) _exit(0);  // the caller has gone; its runs end with this process
    pid_t supervisor = fork();
    if (supervisor == 0) {
      endWithParent(zygote);
      setpgid(0, 0);
      runSupervisor(pipeEnd, request);
    }
    if (supervisor > 0) setpgid(supervisor, supervisor);  // also here, so that the group exists before the reply
    close(pipeEnd);
    std::string reply;
    putNumber(reply, supervisor > 0 ? static_cast<std::uint64_t>(supervisor) : 0);
    int error = 0;
    if (!writeFrame(zygoteSocketDescriptor, FrameKind::started, reply, error)) _exit(0);
  }
}

// The caller's side: the zygote's socket, started on the first run, again after it has died.
std::mutex zygoteLock;
int zygoteConnection = -1;
pid_t zygoteProcess = -1;
pid_t zygoteOwner = -1;  // the process that started it: a fork of that one starts its own

void stopZygote() {
  if (zygoteConnection >= 0 && zygoteOwner == getpid()) {
    close(zygoteConnection);
    kill(zygoteProcess, SIGKILL);
    while (waitpid(zygoteProcess, nullptr, 0) < 0 && errno == EINTR) {}
  }
  zygoteConnection = -1;
}

bool startZygote() {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return false;
  std::string variable = std::string(zygoteVariable) + "=1";
  std::vector<char*> environment;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, zygoteVariable, std::strlen(zygoteVariable)) != 0) environment.push_back(*e);
  environment.push_back(variable.data());
  environment.push_back(nullptr);
  char name[] = "comemu-zygote";
  char* arguments[] = {name, nullptr};
  pid_t zygote = fork();
  if (zygote == 0) {
    // Async-signal-safe calls only, up to the exec.
    placeDescriptor(fcntl(ends[1], F_DUPFD, 10), zygoteSocketDescriptor);
    detachChild();
    close_range(zygoteSocketDescriptor + 1, ~0U, 0);
    setsid();  // a terminal's signals to the caller's group do not reach it
    execve("/proc/self/exe", arguments, environment.data());
    _exit(127);
  }
  close(ends[1]);
  if (zygote < 0) {
    close(ends[0]);
    return false;
  }
  zygoteConnection = ends[0];
  zygoteProcess = zygote;
  zygoteOwner = getpid();
  return true;
}

}  // namespace

pid_t startInZygote(int pipeEnd, const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  if (!runnerStarted) return -1;
  std::string request = encodeRequest(image, options);
  std::lock_guard<std::mutex> hold(zygoteLock);
  if (zygoteOwner != getpid()) zygoteConnection = -1;  // inherited through a fork: that socket is the parent's
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (zygoteConnection < 0 && !startZygote()) return -1;
    FrameKind kind{};
    std::string reply;
    if (sendFrameWithDescriptor(zygoteConnection, FrameKind::request, request, pipeEnd) &&
        readFrame(zygoteConnection, kind, reply) && kind == FrameKind::started) {
      Reader reader{reply, 0, true};
      std::uint64_t group = getNumber(reader);
      return reader.ok && group > 0 ? static_cast<pid_t>(group) : -1;
    }
    stopZygote();  // it has died: once more with a new one
  }
  return -1;
}

}  // namespace comemu

void startIsolatedRunner() {
  if (std::getenv(comemu::zygoteVariable)) comemu::runZygote();
  comemu::runnerStarted = true;
}
