// Ending a run from anywhere in the compiler.
#include "support/fatal.h"

#include <algorithm>
#include <cstring>

#include "support/output.h"

StopMessage stopMessage;

RunStop failureStop(std::string_view what, std::string_view reason) {
  RunStop stop;
  stop.exitStatus = 1;
  std::size_t length = 0;
  for (std::string_view piece : {std::string_view("pas2com: "), what, std::string_view(": "), reason}) {
    std::size_t n = std::min(piece.size(), sizeof stop.error - 1 - length);
    std::memcpy(stop.error + length, piece.data(), n);
    length += n;
  }
  stop.error[length] = '\0';
  return stop;
}

namespace {
void keepPiece(std::string_view piece) {
  std::size_t n = std::min(piece.size(), sizeof stopMessage.text - stopMessage.length);
  std::memcpy(stopMessage.text + stopMessage.length, piece.data(), n);
  stopMessage.length += n;
}
}  // namespace

void recordStop(Stop stop, std::initializer_list<std::string_view> parts, StopDetail detail) {
  stopMessage.stop = stop;
  stopMessage.detail = detail;
  stopMessage.length = 0;
  stopMessage.raised = true;
  for (std::string_view piece : parts) keepPiece(piece);
}

void fatal(Stop stop, std::initializer_list<std::string_view> tail, StopDetail detail) {
  std::string_view text = stopKind(stop).text();
  writeText(text);
  for (std::string_view piece : tail) writeText(piece);
  writeLineEnd();
  recordStop(stop, {text}, detail);
  for (std::string_view piece : tail) keepPiece(piece);
  throw RunStop{};
}

void failIo(std::string_view what, int error) { throw failureStop(what, std::strerror(error)); }

void failMemory(std::string_view reason) { throw failureStop("out of memory", reason); }
