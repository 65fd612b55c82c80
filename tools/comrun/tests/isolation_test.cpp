// Tests of what keeps a run bounded: the time limits, the output cap and the streamed output,
// the services that cost per byte, and the isolated run's child process (its death, and
// several runs at once).
#include "comemu.h"
#include "sanitizer.h"

#include "fixture.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <cerrno>
#include <map>
#include <random>
#include <thread>

namespace {

TEST(ComemuBounds, TimeLimitsStopALoopThatRewritesItself) {
  // smcloop rewrites the next instruction on every turn: slow to emulate, and without new
  // engines its translation cache would grow until the library crashed.
  for (bool cpu : {false, true}) {
    ComRunOptions options;
    options.instructionLimit = 0;
    (cpu ? options.cpuLimitMs : options.timeLimitMs) = 300;
    (cpu ? options.timeLimitMs : options.cpuLimitMs) = 0;
    auto start = std::chrono::steady_clock::now();
    ComRunResult r = runComImageIsolated(loadFixture("smcloop"), options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.stop, ComStop::timeLimit) << r.message;
    std::string expected =
        cpu ? "CPU time limit of 0.3 s reached at 1000:01" : "time limit of 0.3 s reached at 1000:01";
    EXPECT_EQ(r.message.substr(0, expected.size()), expected);
    EXPECT_GT(r.executed, 0u);
    EXPECT_LT(seconds, 5.0);
  }
}

TEST(ComemuBounds, EmptyStringServicesCostNothingPerCall) {
  // 500,000 calls of AH=09h with an empty string and AH=40h with CX = 0: far below the time
  // limit, since no call looks at more bytes than it writes.
  ComRunOptions options;
  options.instructionLimit = 2'000'000;
  ComRunResult r = runComImage(loadFixture("emptyloop"), options);
  EXPECT_EQ(r.stop, ComStop::instructionLimit) << r.message;
  EXPECT_EQ(r.message, "instruction limit of 2000000 reached at 1000:0115");
  EXPECT_EQ(r.output, "");
}

TEST(ComemuBounds, OutputBeyondTheCapIsDroppedAndFlagged) {
  // flood writes "ABC\r" with AH=40h, 6 instructions a turn after 2 of setup.
  for (bool isolated : {false, true}) {
    ComRunOptions options;
    options.instructionLimit = 2 + 6 * 1000;
    options.outputLimit = 10;
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("flood"), options) : runComImage(loadFixture("flood"), options);
    EXPECT_EQ(r.stop, ComStop::instructionLimit) << isolated;
    EXPECT_EQ(r.output, "ABC\rABC\rAB") << isolated;
    EXPECT_TRUE(r.outputTruncated) << isolated;
  }
}

TEST(ComemuBounds, OutputStreamsToTheWriterAndItsFailureStopsTheRun) {
  for (bool isolated : {false, true}) {
    std::string received;
    int calls = 0;
    ComRunOptions options;
    options.instructionLimit = 0;  // only the writer ends this flood
    options.outputWriter = [&](const char* bytes, std::size_t size) {
      received.append(bytes, size);
      if (++calls < 3) return true;
      errno = EPIPE;
      return false;
    };
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("flood"), options) : runComImage(loadFixture("flood"), options);
    EXPECT_TRUE(r.outputFailed) << isolated;
    EXPECT_EQ(r.outputError, EPIPE) << isolated;
    EXPECT_EQ(r.output, "") << isolated;  // nothing is kept when there is a writer
    EXPECT_EQ(calls, 3) << isolated;
    EXPECT_EQ(received.size(), 3u * 4096) << isolated;  // chunks of 4 KiB, 1024 times "ABC\r"
    EXPECT_EQ(received.substr(0, 8), "ABC\rABC\r") << isolated;
  }
}

TEST(ComemuBounds, EachNewEngineGoesOnWhereTheLastOneStopped) {
  // Three million instructions at 1010:xxxx, a new engine every million.
  for (bool isolated : {false, true}) {
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("farslices"), {}) : runComImage(loadFixture("farslices"), {});
    EXPECT_EQ(r.stop, ComStop::exited) << r.message;
    EXPECT_EQ(r.exitCode, 7);
    EXPECT_EQ(r.output, "k");
    EXPECT_EQ(r.executed, 1u + 1 + 2 * 1'500'000 + 5);
  }
}

TEST(ComemuBounds, TheTraceIsTheSameInThisProcessAndInAChild) {
  // story: the head's jump, 3 of main's entry, 11 assignments, 3 of the call, 3 of D's entry,
  // 3 more and the DIV, which faults: 25 lines, the last without a change.
  std::string traces[2];
  for (bool isolated : {false, true}) {
    ComRunOptions options;
    options.traceWriter = [&](const char* text, std::size_t size) {
      traces[isolated].append(text, size);
      return true;
    };
    ComRunResult r =
        isolated ? runComImageIsolated(loadFixture("story"), options) : runComImage(loadFixture("story"), options);
    EXPECT_EQ(r.stop, ComStop::divideError);
    EXPECT_EQ(r.recent.size(), 8u);
    EXPECT_EQ(r.recent.back(), "1000:0125  F7 F3               div bx");
  }
  EXPECT_EQ(traces[0], traces[1]);
  EXPECT_EQ(std::count(traces[0].begin(), traces[0].end(), '\n'), 25);
  EXPECT_EQ(traces[0].substr(traces[0].size() - 38), "1000:0125  F7 F3               div bx\n");
}

TEST(ComemuIsolation, AChildThatCannotRunIsAnEmulatorFailure) {
  if (shadowMemorySanitizer) GTEST_SKIP() << "the address-space limit is not set under a sanitizer";
  // 16 MiB is too little for a new engine's translation buffer: a child forked from this
  // process cannot open its first; one from the zygote, which gets an engine opened there,
  // cannot open its second, after a million instructions.
  for (bool zygote : {false, true}) {
    ComRunOptions options;
    options.memoryLimit = 16u << 20;
    options.fromZygote = zygote;
    ComRunResult r = runComImageIsolated(loadFixture(zygote ? "farslices" : "output"), options);
    EXPECT_EQ(r.stop, ComStop::emulatorFailure) << zygote;
    EXPECT_EQ(r.message.substr(0, 16), "emulator failure") << r.message;
  }
}

TEST(ComemuIsolation, AForkOfALargeCallerGetsItsMemoryLimitOnTopOfWhatTheCallerHas) {
  if (shadowMemorySanitizer) GTEST_SKIP() << "the address-space limit is not set under a sanitizer";
  // 3 GiB of address space reserved here, more than the 2 GiB limit: a fork of this process
  // must still be able to open its engine.
  constexpr std::size_t reserved = 3ull << 30;
  void* big = mmap(nullptr, reserved, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(big, MAP_FAILED);
  ComRunOptions options;
  options.fromZygote = false;
  ComRunResult r = runComImageIsolated(loadFixture("output"), options);
  munmap(big, reserved);
  EXPECT_EQ(r.stop, ComStop::exited) << r.message;
  EXPECT_EQ(r.output, "abcdefgh");
}

TEST(ComemuIsolation, ADeadZygoteIsReplaced) {
  ComRunOptions options;
  ASSERT_EQ(runComImageIsolated(loadFixture("output"), options).output, "abcdefgh");
  // The zygote: the child of this process named comemu-zygote.
  int killed = 0;
  for (int pid : procPids()) {
    std::string status = procText("/proc/" + std::to_string(pid) + "/status");
    std::string command = procText("/proc/" + std::to_string(pid) + "/cmdline");
    if (command.rfind("comemu-zygote", 0) == 0 &&
        status.find("\nPPid:\t" + std::to_string(getpid()) + "\n") != std::string::npos) {
      kill(pid, SIGKILL);
      ++killed;
    }
  }
  EXPECT_EQ(killed, 1);
  ComRunResult r = runComImageIsolated(loadFixture("output"), options);
  EXPECT_EQ(r.stop, ComStop::exited) << r.message;
  EXPECT_EQ(r.output, "abcdefgh");
}

// The parent's pid of a process, 0 when it is gone; a zombie counts as gone.
int livingParentOf(int pid) {
  std::string status = procText("/proc/" + std::to_string(pid) + "/status");
  if (status.empty() || status.find("State:\tZ") != std::string::npos) return 0;
  std::size_t at = status.find("\nPPid:\t");
  return at == std::string::npos ? 0 : std::stoi(status.substr(at + 7));
}

TEST(ComemuIsolation, TheZygotesRunsEndWithTheCallerKilled) {
  // A caller (a fork of this process) makes a run without limits from a zygote of its own and
  // is killed with SIGKILL: the zygote, the run's supervisor and its runner are gone soon after.
  TestChild caller;
  if (caller.inChild()) {
    ComRunOptions options;
    options.instructionLimit = options.timeLimitMs = options.cpuLimitMs = 0;
    runComImageIsolated(loadFixture("smcloop"), options);
    _exit(0);
  }
  ASSERT_GT(caller.pid, 0);
  auto descendants = [&] {  // the processes below the caller
    std::vector<int> found;
    for (int start : procPids()) {
      for (int pid = start, hops = 0; pid > 1 && hops < 8; ++hops) {
        pid = livingParentOf(pid);
        if (pid == caller.pid) {
          found.push_back(start);
          break;
        }
      }
    }
    return found;
  };
  // Zygote, supervisor, runner; a loaded machine may take a while to start them.
  std::vector<int> below;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (below.size() < 3 && std::chrono::steady_clock::now() < until) {
    usleep(10'000);
    below = descendants();
  }
  caller.end();
  auto anyLeft = [&] {
    return std::any_of(below.begin(), below.end(), [](int pid) { return livingParentOf(pid) != 0; });
  };
  until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (anyLeft() && std::chrono::steady_clock::now() < until) usleep(10'000);
  EXPECT_EQ(below.size(), 3u);
  EXPECT_FALSE(anyLeft());
  for (int pid : below)
    if (livingParentOf(pid) != 0) kill(pid, SIGKILL);
}

TEST(ComemuIsolation, RunsFromSeveralThreadsAtOnceKeepTheirOwnResults) {
  std::vector<std::uint8_t> output = loadFixture("output");
  std::vector<std::uint8_t> input = loadFixture("input");
  constexpr int runs = 8;
  std::vector<ComRunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      ComRunOptions options;
      options.input = std::string(1, static_cast<char>('a' + i));
      results[i] = runComImageIsolated(i % 2 ? output : input, options);
    });
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(results[i].stop, ComStop::exited) << i << ": " << results[i].message;
    EXPECT_EQ(results[i].output, i % 2 ? "abcdefgh" : std::string(1, static_cast<char>('a' + i))) << i;
    EXPECT_TRUE(results[i].frameBuilt) << i;
  }
}

TEST(ComemuIsolation, RandomImagesEndWithADocumentedStopAndOneLine) {
  // Random bytes as programs, a fixed seed: whatever they do, each run ends in seconds with a
  // stop and, for every stop but the program's own end, one line that names it; none kills
  // its child. (Some rewrite the code they run, a few microseconds an instruction.)
  constexpr int images = 300;
  std::mt19937 random(20261222);
  std::vector<std::vector<std::uint8_t>> programs(images);
  for (auto& program : programs) {
    program.resize(1 + random() % 2048);
    for (auto& byte : program) byte = static_cast<std::uint8_t>(random());
  }
  std::vector<ComRunResult> results(images);
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      ComRunOptions options;
      options.instructionLimit = 50'000;
      options.timeLimitMs = 5'000;
      options.input = "abc";
      for (int i = t; i < images; i += 6) results[i] = runComImageIsolated(programs[i], options);
    });
  auto start = std::chrono::steady_clock::now();
  for (std::thread& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::map<std::string_view, int> stops;
  for (int i = 0; i < images; ++i) {
    const ComRunResult& r = results[i];
    ++stops[comStopName(r.stop)];
    EXPECT_NE(r.stop, ComStop::emulatorFailure) << i << ": " << r.message;
    EXPECT_EQ(r.message.empty(), r.stop == ComStop::exited) << i << ": " << r.message;
    EXPECT_EQ(r.message.find('\n'), std::string::npos) << i << ": " << r.message;
  }
  EXPECT_LT(seconds, 30.0);
  for (auto [name, count] : stops) std::printf("  %s: %d\n", std::string(name).c_str(), count);
}

}  // namespace
