// libFuzzer target: comemu on arbitrary bytes. The first byte is the length n of the input
// (the keyboard bytes), the next n bytes are the input, the rest is the .COM image. Runs
// in this process, catching the emulator library's abort as the isolated run's child does, so
// that what the library still cannot survive shows up here as a crash. Besides the
// sanitizers, each run checks what holds for any program: a stop of the documented kinds,
// one line of message for every stop but the program's own end and none for it, no more
// output than the cap, no more instructions than the limit, and exit codes of a byte.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comemu.h"

namespace {
constexpr std::uint64_t instructionLimit = 50'000;
constexpr std::size_t outputLimit = 1 << 16;

[[noreturn]] void failCheck(const char* what, const ComRunResult& r) {
  std::fprintf(stderr, "comemu_fuzz: %s\nstop %s, exit %d, executed %llu, message '%s'\n", what,
               std::string(comStopName(r.stop)).c_str(), r.exitCode, static_cast<unsigned long long>(r.executed),
               r.message.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t inputSize = data[0] < size - 1 ? data[0] : size - 1;
  ComRunOptions options;
  options.instructionLimit = instructionLimit;
  options.timeLimitMs = 1'000;
  options.cpuLimitMs = 0;
  options.outputLimit = outputLimit;
  options.recoverEngineAborts = true;
  options.input.assign(reinterpret_cast<const char*>(data + 1), inputSize);
  std::vector<std::uint8_t> image(data + 1 + inputSize, data + size);
  ComRunResult r = runComImage(image, options);

  switch (r.stop) {
    case ComStop::exited:
      if (!r.message.empty()) failCheck("a message for the program's own end", r);
      if (r.exitCode < 0 || r.exitCode > 255) failCheck("an exit code outside a byte", r);
      break;
    case ComStop::emulatorFailure:
      failCheck("the emulator failed", r);
    case ComStop::badImage:
    case ComStop::divideError:
    case ComStop::unsupported:
    case ComStop::instructionLimit:
    case ComStop::fault:
    case ComStop::stackOverflow:
    case ComStop::timeLimit:
      if (r.message.empty() || r.message.find('\n') != std::string::npos) failCheck("not one line of message", r);
      break;
    default:
      failCheck("a stop of no documented kind", r);
  }
  if (r.output.size() > outputLimit) failCheck("more output than the cap", r);
  if (r.executed > instructionLimit) failCheck("more instructions than the limit", r);
  return 0;
}
