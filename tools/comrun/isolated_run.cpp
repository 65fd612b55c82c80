// The caller's side of an isolated run: the run started in a child (from the zygote, or a
// fork of the caller), its report pipe read until it ends, the output and trace handed to
// their writers in the calling thread, the child killed at the time limit, and whatever
// became of it told as a ComRunResult.
#include "child.h"
#include "machine.h"
#include "wire.h"
#include "zygote.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>

namespace comemu {

namespace {

std::string signalName(int number) {
  const char* abbreviation = sigabbrev_np(number);
  return abbreviation ? std::string("SIG") + abbreviation : "signal " + std::to_string(number);
}

}  // namespace

}  // namespace comemu

using namespace comemu;

ComRunResult runComImageIsolated(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  ComRunResult result;
  if (image.size() > maxImageSize) return runComImage(image, options);
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    result.stop = ComStop::emulatorFailure;
    result.message = std::string("emulator failure: cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  // An interactive run's keys go from options.keyboard through the key filter into a pipe of
  // their own, which only a forked child can be given.
  bool interactive = options.keyboard >= 0;
  int keys[2] = {-1, -1};
  if (interactive && pipe2(keys, O_CLOEXEC) != 0) {
    close(ends[0]);
    close(ends[1]);
    result.stop = ComStop::emulatorFailure;
    result.message = std::string("emulator failure: cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  auto closeKeys = [&] {
    for (int& fd : keys)
      if (fd >= 0) close(fd), fd = -1;
  };
  // From the zygote: the run's process group; else a fork of this process.
  pid_t group = options.fromZygote && !interactive ? startInZygote(ends[1], image, options) : -1;
  pid_t child = -1;
  if (group < 0) {
    pid_t parent = getpid();
    child = fork();
    if (child == 0) endWithParent(parent);
    if (child < 0) {
      int error = errno;
      close(ends[0]);
      close(ends[1]);
      closeKeys();
      result.stop = ComStop::emulatorFailure;
      result.message = std::string("emulator failure: cannot start a process: ") + std::strerror(error);
      return result;
    }
    if (child == 0) runForkedChild(ends[1], keys[0], image, options);
  }
  close(ends[1]);
  if (interactive) {
    close(keys[0]);
    keys[0] = -1;
    fcntl(keys[1], F_SETFL, O_NONBLOCK);
  }
  bool keyboardOpen = interactive;
  bool interrupted = false;
  std::string keysPending;  // filtered keys the pipe has not taken yet
  auto killRun = [&] { kill(group > 0 ? -group : child, SIGKILL); };
  bool haveStatus = group < 0;  // from the supervisor's frame, or from waitpid below

  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(options.timeLimitMs) + std::chrono::seconds(1);
  bool killedForTime = false;
  bool killed = false;
  bool haveResult = false;
  bool reaped = false;
  int status = 0;
  std::string incoming;
  ComRunResult childResult;
  char buffer[65536];
  for (;;) {
    int wait = 100;
    if (options.timeLimitMs != 0 && !killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        killRun();
        killed = killedForTime = true;
      } else if (left < wait) {
        wait = static_cast<int>(left);
      }
    }
    pollfd watched[3] = {{ends[0], POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (keyboardOpen && !killed && keysPending.empty()) watched[1].fd = options.keyboard;
    if (keys[1] >= 0 && !keysPending.empty()) watched[2].fd = keys[1];
    pollfd& ready = watched[0];
    int polled = poll(watched, 3, wait);
    if (polled < 0 && errno != EINTR) break;
    if (polled > 0 && watched[1].revents != 0) {
      char typed[256];
      ssize_t got = read(options.keyboard, typed, sizeof typed);
      if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
        keyboardOpen = false;  // its end: the program's input ends once it has what came
        if (keysPending.empty()) closeKeys();
      } else if (got > 0) {
        std::string text(typed, static_cast<std::size_t>(got));
        if (options.keyFilter && !options.keyFilter(text)) {
          killRun();
          killed = interrupted = true;
        }
        keysPending += text;
      }
    }
    if (keys[1] >= 0 && !keysPending.empty()) {
      ssize_t done = write(keys[1], keysPending.data(), keysPending.size());
      if (done > 0) keysPending.erase(0, static_cast<std::size_t>(done));
      else if (done < 0 && errno != EAGAIN && errno != EINTR) keysPending.clear();
      if (keysPending.empty() && !keyboardOpen) closeKeys();
    }
    if (polled > 0 && ready.revents == 0) continue;
    if (polled <= 0) {
      // A child that has ended while another thread's child still holds the pipe: no EOF.
      if (group > 0) continue;
      if (!reaped && waitpid(child, &status, WNOHANG) == child) reaped = true;
      if (reaped && poll(&ready, 1, 0) <= 0) break;
      continue;
    }
    ssize_t got = read(ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    incoming.append(buffer, static_cast<std::size_t>(got));
    std::size_t used = 0;
    FrameKind kind{};
    std::string payload;
    while (takeFrame(incoming, used, kind, payload)) {
      if (kind == FrameKind::result) {
        haveResult = decodeResult(payload, childResult);
      } else if (kind == FrameKind::status) {
        Reader reader{payload, 0, true};
        status = static_cast<int>(static_cast<std::uint32_t>(getNumber(reader)));
        haveStatus = reader.ok;
      } else if (kind == FrameKind::trace) {
        errno = 0;
        if (options.traceWriter && !result.traceFailed && !options.traceWriter(payload.data(), payload.size())) {
          result.traceFailed = true;
          result.traceError = errno;
          killRun();
          killed = true;
        }
      } else if (kind == FrameKind::output && options.outputWriter) {
        errno = 0;
        if (!result.outputFailed && !options.outputWriter(payload.data(), payload.size())) {
          result.outputFailed = true;
          result.outputError = errno;
          killRun();
          killed = true;
        }
      } else if (kind == FrameKind::output) {
        std::size_t room = options.outputLimit - std::min(options.outputLimit, result.output.size());
        result.output.append(payload, 0, std::min(room, payload.size()));
        if (payload.size() > room) result.outputTruncated = true;
      }
    }
    incoming.erase(0, used);
  }
  close(ends[0]);
  closeKeys();
  if (group < 0 && !reaped)
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {}

  // `result` holds what this side knows: the output kept, and a failure of the writer.
  if (haveResult && !result.outputFailed && !result.traceFailed && !interrupted) {
    childResult.output = std::move(result.output);
    childResult.outputTruncated = result.outputTruncated;
    return childResult;
  }
  if (result.outputFailed) {
    result.stop = ComStop::fault;
    result.message = std::string("cannot write the output: ") + std::strerror(result.outputError);
  } else if (result.traceFailed) {
    result.stop = ComStop::fault;
    result.message = std::string("cannot write the trace: ") + std::strerror(result.traceError);
  } else if (interrupted) {
    result.stop = ComStop::interrupted;
    result.message = "interrupted from the keyboard";
  } else if (killedForTime) {
    result.stop = ComStop::timeLimit;
    result.message = "time limit of " + seconds(options.timeLimitMs) + " reached";
  } else if (!haveStatus) {
    result.stop = ComStop::emulatorFailure;
    result.message = "emulator failure (its process ended without a word)";
  } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU) {
    result.stop = ComStop::timeLimit;
    result.message = "CPU time limit of " + seconds(options.cpuLimitMs) + " reached";
  } else {
    result.stop = ComStop::emulatorFailure;
    result.message = WIFSIGNALED(status) ? "emulator failure (" + signalName(WTERMSIG(status)) + ")"
                                         : "emulator failure (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  return result;
}
