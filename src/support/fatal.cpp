// Ending a run from anywhere in the compiler.
#include "support/fatal.h"

#include <algorithm>
#include <cstring>

#include "support/output.h"

// Builds the two ways a run ends and throws both as RunStop. An orderly stop writes its line to
// the buffered output, keeps a copy in the run state and throws status 0; a failure carries its
// own text and status 1.
RunStop failureStop(std::string_view what, std::string_view reason) {
  RunStop stop;
  stop.exitStatus = 1;
  std::size_t length = 0;
  for (std::string_view piece : {std::string_view("pas2com: "), what, std::string_view(": "), reason}) {
    // One byte stays back for the terminator, so length never passes 319 and the subtraction
    // cannot wrap; longer text is cut.
    std::size_t n = std::min(piece.size(), sizeof stop.error - 1 - length);
    std::memcpy(stop.error + length, piece.data(), n);
    length += n;
  }
  stop.error[length] = '\0';
  return stop;
}

namespace {
// Cuts what does not fit; the text has no terminator, so length alone marks its end.
void keepPiece(StopMessage& stop, std::string_view piece) {
  std::size_t n = std::min(piece.size(), sizeof stop.text - stop.length);
  std::memcpy(stop.text + stop.length, piece.data(), n);
  stop.length += n;
}
}  // namespace

void recordStop(RunState& run, Stop stop, std::initializer_list<std::string_view> parts, StopDetail detail) {
  run.stop.stop = stop;
  run.stop.detail = detail;
  run.stop.length = 0;
  run.stop.raised = true;
  for (std::string_view piece : parts) keepPiece(run.stop, piece);
}

void fatal(RunState& run, Stop stop, std::initializer_list<std::string_view> tail, StopDetail detail) {
  std::string_view text = stopKind(stop).text();
  writeText(run.out, text);
  for (std::string_view piece : tail) writeText(run.out, piece);
  writeLineEnd(run.out);
  // Runs after the writes, so a failed flush there leaves no stop recorded.
  recordStop(run, stop, {text}, detail);
  for (std::string_view piece : tail) keepPiece(run.stop, piece);
  throw RunStop{};
}

void failIo(std::string_view what, int error) { throw failureStop(what, std::strerror(error)); }

void failMemory(std::string_view reason) { throw failureStop("out of memory", reason); }
