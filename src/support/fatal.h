// Ending a run. `fatal` writes its one line and stops with exit code 0; an I/O or
// memory failure stops with one line on standard error and exit status 1. Both unwind
// to the driver through one exception type, which needs no memory of its own.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "support/run_state.h"

struct RunStop {
  int exitStatus = 0;    // 0 for an orderly stop
  char error[320] = {};  // the standard error line, without its line end; empty for an orderly stop
};

RunStop failureStop(std::string_view what, std::string_view reason);  // exit status 1

// Writes the stop's line (its text in the table of stops, then `tail`) on standard output
// and unwinds to the driver; exit code 0.
[[noreturn]] void fatal(RunState& run, Stop stop, std::initializer_list<std::string_view> tail = {},
                        StopDetail detail = {});
// Keeps a stop whose line the caller writes itself and that ends the compilation without
// unwinding (a constant that does not convert); `parts` are that line.
void recordStop(RunState& run, Stop stop, std::initializer_list<std::string_view> parts, StopDetail detail = {});
[[noreturn]] void failIo(std::string_view what, int error);  // "pas2com: what: strerror"
[[noreturn]] void failMemory(std::string_view reason);       // "pas2com: out of memory: reason"
