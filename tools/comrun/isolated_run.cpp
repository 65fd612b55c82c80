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

ComRunResult emulatorFailure(const std::string& what) {
  ComRunResult result;
  result.stop = ComStop::emulatorFailure;
  result.message = "emulator failure: " + what + ": " + std::strerror(errno);
  return result;
}

// One isolated run as its caller sees it.
struct Run {
  const ComRunOptions& options;
  int report = -1;   // the read end of the report pipe
  int keys = -1;     // the write end of the keys' pipe (interactive runs), non-blocking
  pid_t group = -1;  // the run's process group, when it came from the zygote
  pid_t child = -1;  // else the forked child
  bool killed = false;
  bool killedForTime = false;
  bool interrupted = false;   // the key filter said so
  bool keyboardOpen = false;  // options.keyboard has not reached its end
  std::string keysPending{};  // filtered keys the pipe has not taken yet
  bool haveResult = false;
  bool haveStatus = false;  // the runner's wait status: from the supervisor, or from waitpid
  bool reaped = false;
  int status = 0;
  std::string incoming{};      // report bytes not yet taken as frames
  ComRunResult childResult{};  // the child's word on its run
  ComRunResult here{};         // what this side knows: the output kept, a writer's failure
};

void kill(Run& run) {
  ::kill(run.group > 0 ? -run.group : run.child, SIGKILL);
  run.killed = true;
}

void closeKeys(Run& run) {
  if (run.keys >= 0) close(run.keys);
  run.keys = -1;
}

// Starts the child, from the zygote or as a fork of this process; false (with the reason in
// run.here) when it cannot be started.
bool start(Run& run, const std::vector<std::uint8_t>& image) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    run.here = emulatorFailure("cannot make a pipe");
    return false;
  }
  // An interactive run's keys go from options.keyboard through the key filter into a pipe of
  // their own, which only a forked child can be given.
  bool interactive = run.options.keyboard >= 0;
  int keys[2] = {-1, -1};
  if (interactive && pipe2(keys, O_CLOEXEC) != 0) {
    run.here = emulatorFailure("cannot make a pipe");
    close(ends[0]);
    close(ends[1]);
    return false;
  }
  run.report = ends[0];
  run.keys = keys[1];
  if (run.options.fromZygote && !interactive) run.group = startInZygote(ends[1], image, run.options);
  if (run.group < 0) {
    pid_t parent = getpid();
    run.child = fork();
    if (run.child == 0) {
      endWithParent(parent);
      runForkedChild(ends[1], keys[0], image, run.options);
    }
    if (run.child < 0) run.here = emulatorFailure("cannot start a process");
  }
  close(ends[1]);
  if (keys[0] >= 0) close(keys[0]);
  if (run.group < 0 && run.child < 0) {
    close(run.report);
    closeKeys(run);
    return false;
  }
  if (run.keys >= 0) fcntl(run.keys, F_SETFL, O_NONBLOCK);
  run.keyboardOpen = interactive;
  run.haveStatus = run.group < 0;  // a forked child's comes from waitpid
  return true;
}

// Keys typed at options.keyboard, through the filter, into the keys' pipe.
void readKeys(Run& run) {
  char typed[256];
  ssize_t got = read(run.options.keyboard, typed, sizeof typed);
  if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (got <= 0) {
    run.keyboardOpen = false;  // its end: the program's input ends once it has what came
    if (run.keysPending.empty()) closeKeys(run);
    return;
  }
  std::string text(typed, static_cast<std::size_t>(got));
  if (run.options.keyFilter && !run.options.keyFilter(text)) {
    kill(run);
    run.interrupted = true;
  }
  run.keysPending += text;
}

void sendKeys(Run& run) {
  if (run.keys < 0 || run.keysPending.empty()) return;
  ssize_t done = write(run.keys, run.keysPending.data(), run.keysPending.size());
  if (done > 0) run.keysPending.erase(0, static_cast<std::size_t>(done));
  else if (done < 0 && errno != EAGAIN && errno != EINTR) run.keysPending.clear();
  if (run.keysPending.empty() && !run.keyboardOpen) closeKeys(run);
}

// A frame of the report: the output and the trace go to their writers (a writer that fails
// ends the run), the result and the wait status are kept.
void take(Run& run, FrameKind kind, const std::string& payload) {
  const ComRunOptions& o = run.options;
  ComRunResult& here = run.here;
  switch (kind) {
    case FrameKind::result:
      run.haveResult = decodeResult(payload, run.childResult);
      break;
    case FrameKind::status: {
      Reader reader{payload, 0, true};
      run.status = static_cast<int>(static_cast<std::uint32_t>(getNumber(reader)));
      run.haveStatus = reader.ok;
      break;
    }
    case FrameKind::trace:
      errno = 0;
      if (o.traceWriter && !here.traceFailed && !o.traceWriter(payload.data(), payload.size())) {
        here.traceFailed = true;
        here.traceError = errno;
        kill(run);
      }
      break;
    case FrameKind::output:
      if (o.outputWriter) {
        errno = 0;
        if (!here.outputFailed && !o.outputWriter(payload.data(), payload.size())) {
          here.outputFailed = true;
          here.outputError = errno;
          kill(run);
        }
      } else {
        std::size_t room = o.outputLimit - std::min(o.outputLimit, here.output.size());
        here.output.append(payload, 0, std::min(room, payload.size()));
        if (payload.size() > room) here.outputTruncated = true;
      }
      break;
    default:
      break;
  }
}

// Reads the report until it ends, killing the run at the time limit (and a grace second).
void follow(Run& run) {
  const ComRunOptions& o = run.options;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(o.timeLimitMs) + std::chrono::seconds(1);
  char buffer[65536];
  for (;;) {
    int wait = 100;
    if (o.timeLimitMs != 0 && !run.killed) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) {
        kill(run);
        run.killedForTime = true;
      } else if (left < wait) {
        wait = static_cast<int>(left);
      }
    }
    pollfd watched[3] = {{run.report, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLOUT, 0}};
    if (run.keyboardOpen && !run.killed && run.keysPending.empty()) watched[1].fd = o.keyboard;
    if (run.keys >= 0 && !run.keysPending.empty()) watched[2].fd = run.keys;
    int polled = poll(watched, 3, wait);
    if (polled < 0 && errno != EINTR) break;
    if (polled > 0 && watched[1].revents != 0) readKeys(run);
    sendKeys(run);
    if (polled > 0 && watched[0].revents == 0) continue;
    if (polled <= 0) {
      // A child that has ended while another thread's child still holds the pipe: no EOF.
      if (run.group > 0) continue;
      if (!run.reaped && waitpid(run.child, &run.status, WNOHANG) == run.child) run.reaped = true;
      if (run.reaped && poll(watched, 1, 0) <= 0) break;
      continue;
    }
    ssize_t got = read(run.report, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    run.incoming.append(buffer, static_cast<std::size_t>(got));
    std::size_t used = 0;
    FrameKind kind{};
    std::string payload;
    while (takeFrame(run.incoming, used, kind, payload)) take(run, kind, payload);
    run.incoming.erase(0, used);
  }
  close(run.report);
  closeKeys(run);
  if (run.group < 0 && !run.reaped)
    while (waitpid(run.child, &run.status, 0) < 0 && errno == EINTR) {}
}

// The child's result with the output this side kept, or what became of a run without one.
ComRunResult outcome(Run& run) {
  ComRunResult& here = run.here;
  const ComRunOptions& o = run.options;
  if (run.haveResult && !here.outputFailed && !here.traceFailed && !run.interrupted) {
    run.childResult.output = std::move(here.output);
    run.childResult.outputTruncated = here.outputTruncated;
    return std::move(run.childResult);
  }
  auto stop = [&](ComStop stop, std::string message) {
    here.stop = stop;
    here.message = std::move(message);
    return std::move(here);
  };
  int status = run.status;
  if (here.outputFailed)
    return stop(ComStop::fault, std::string("cannot write the output: ") + std::strerror(here.outputError));
  if (here.traceFailed)
    return stop(ComStop::fault, std::string("cannot write the trace: ") + std::strerror(here.traceError));
  if (run.interrupted) return stop(ComStop::interrupted, "interrupted from the keyboard");
  if (run.killedForTime) return stop(ComStop::timeLimit, "time limit of " + seconds(o.timeLimitMs) + " reached");
  if (!run.haveStatus) return stop(ComStop::emulatorFailure, "emulator failure (its process ended without a word)");
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
    return stop(ComStop::timeLimit, "CPU time limit of " + seconds(o.cpuLimitMs) + " reached");
  return stop(ComStop::emulatorFailure,
              WIFSIGNALED(status) ? "emulator failure (" + signalName(WTERMSIG(status)) + ")"
                                  : "emulator failure (exit status " + std::to_string(WEXITSTATUS(status)) + ")");
}

}  // namespace

}  // namespace comemu

using namespace comemu;

ComRunResult runComImageIsolated(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  if (image.size() > maxImageSize) return runComImage(image, options);
  Run run{options};
  if (!start(run, image)) return run.here;
  follow(run);
  return outcome(run);
}
