// Tests of what keeps a run bounded: the time limits, the output cap and the streamed output,
// the services that cost per byte, and the isolated run's child process (its death, and
// several runs at once).
#include "comemu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

std::vector<std::uint8_t> fixture(const std::string& name) {
  std::ifstream file(std::string(COMRUN_FIXTURES) + "/" + name + ".com", std::ios::binary);
  EXPECT_TRUE(file) << "fixture " << name << ".com";
  return {std::istreambuf_iterator<char>(file), {}};
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool addressSanitizer = true;
#else
constexpr bool addressSanitizer = false;
#endif
#else
constexpr bool addressSanitizer = false;
#endif

TEST(ComemuBounds, TimeLimitsStopALoopThatRewritesItself) {
  // smcloop rewrites the next instruction on every turn: slow to emulate, and without new
  // engines its translation cache would grow until the library crashed.
  for (bool cpu : {false, true}) {
    ComRunOptions options;
    options.instructionLimit = 0;
    (cpu ? options.cpuLimitMs : options.timeLimitMs) = 300;
    (cpu ? options.timeLimitMs : options.cpuLimitMs) = 0;
    auto start = std::chrono::steady_clock::now();
    ComRunResult r = runComImageIsolated(fixture("smcloop"), options);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.stop, ComStop::timeLimit) << r.message;
    std::string expected = cpu ? "CPU time limit of 0.3 s reached at 1000:01" : "time limit of 0.3 s reached at 1000:01";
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
  ComRunResult r = runComImage(fixture("emptyloop"), options);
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
    ComRunResult r = isolated ? runComImageIsolated(fixture("flood"), options) : runComImage(fixture("flood"), options);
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
    options.instructionLimit = 0;   // only the writer ends this flood
    options.outputWriter = [&](const char* bytes, std::size_t size) {
      received.append(bytes, size);
      if (++calls < 3)
        return true;
      errno = EPIPE;
      return false;
    };
    ComRunResult r = isolated ? runComImageIsolated(fixture("flood"), options) : runComImage(fixture("flood"), options);
    EXPECT_TRUE(r.outputFailed) << isolated;
    EXPECT_EQ(r.outputError, EPIPE) << isolated;
    EXPECT_EQ(r.output, "") << isolated;   // nothing is kept when there is a writer
    EXPECT_EQ(calls, 3) << isolated;
    EXPECT_EQ(received.size(), 3u * 4096) << isolated;   // chunks of 4 KiB, 1024 times "ABC\r"
    EXPECT_EQ(received.substr(0, 8), "ABC\rABC\r") << isolated;
  }
}

TEST(ComemuIsolation, AChildThatCannotRunIsAnEmulatorFailure) {
  if (addressSanitizer)
    GTEST_SKIP() << "the address-space limit is not set under AddressSanitizer";
  ComRunOptions options;
  options.memoryLimit = 16u << 20;   // too little for the emulator's translation buffer
  ComRunResult r = runComImageIsolated(fixture("output"), options);
  EXPECT_EQ(r.stop, ComStop::emulatorFailure);
  EXPECT_EQ(r.message.substr(0, 17), "emulator failure ") << r.message;
}

TEST(ComemuIsolation, RunsFromSeveralThreadsAtOnceKeepTheirOwnResults) {
  std::vector<std::uint8_t> output = fixture("output");
  std::vector<std::uint8_t> input = fixture("input");
  constexpr int runs = 8;
  std::vector<ComRunResult> results(runs);
  std::vector<std::thread> threads;
  for (int i = 0; i < runs; ++i)
    threads.emplace_back([&, i] {
      ComRunOptions options;
      options.input = std::string(1, static_cast<char>('a' + i));
      results[i] = runComImageIsolated(i % 2 ? output : input, options);
    });
  for (std::thread& t : threads)
    t.join();
  for (int i = 0; i < runs; ++i) {
    EXPECT_EQ(results[i].stop, ComStop::exited) << i << ": " << results[i].message;
    EXPECT_EQ(results[i].output, i % 2 ? "abcdefgh" : std::string(1, static_cast<char>('a' + i))) << i;
    EXPECT_TRUE(results[i].frameBuilt) << i;
  }
}

}  // namespace
