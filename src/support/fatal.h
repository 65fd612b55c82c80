// Ending a run. `fatal` writes its one line and stops with exit code 0; an I/O or
// memory failure stops with one line on standard error and exit status 1. Both unwind
// to runCompiler through one exception type, which needs no memory of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "support/stops.h"

struct RunStop {
  int exitStatus = 0;    // 0 for an orderly stop
  char error[320] = {};  // the standard error line, without its line end; empty for an orderly stop
};

// What a stop names beyond its identity: the token the cursor expected, or the constant
// that does not convert (its 1-based index in the constant pool).
struct StopDetail {
  std::int32_t kind = 0;
  std::int32_t value = 0;
};

// The last orderly stop, kept for the diagnostics of compiler mode: its identity and the
// line it wrote.
struct StopMessage {
  Stop stop = Stop::none;
  StopDetail detail;
  char text[320] = {};
  std::size_t length = 0;
  bool raised = false;  // a stop of the compilation (not the end of a successful run)
};
extern StopMessage stopMessage;
inline std::string_view stopMessageText(const StopMessage& stop) { return {stop.text, stop.length}; }
inline std::string_view stopMessageText() { return stopMessageText(stopMessage); }

RunStop failureStop(std::string_view what, std::string_view reason);  // exit status 1

// Writes the stop's line (its text in the table, then `tail`) on standard output and
// unwinds to the driver; exit code 0.
[[noreturn]] void fatal(Stop stop, std::initializer_list<std::string_view> tail = {}, StopDetail detail = {});
// Keeps a stop whose line the caller writes itself and that ends the compilation without
// unwinding (a constant that does not convert); `parts` are that line.
void recordStop(Stop stop, std::initializer_list<std::string_view> parts, StopDetail detail = {});
[[noreturn]] void failIo(std::string_view what, int error);  // "pas2com: what: strerror"
[[noreturn]] void failMemory(std::string_view reason);       // "pas2com: out of memory: reason"
