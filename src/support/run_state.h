// The ground floor of one compilation's state: its standard output, the message of the
// stop that ended it, its warnings and the stack limit of the thread it runs on. Every
// layer above reaches this record through its own (scanner/front_end.h, codegen/back_end.h);
// nothing of it is shared between two compilations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "support/events.h"
#include "support/output.h"
#include "support/stops.h"
#include "support/warnings.h"

// What a stop names beyond its identity: the token the cursor expected, or the constant
// that does not convert (its 1-based index in the constant pool).
struct StopDetail {
  std::int32_t kind = 0;
  std::int32_t value = 0;
};

// The last orderly stop, kept for the diagnostics of compiler mode: its identity in the
// table of stops and the line it wrote.
struct StopMessage {
  Stop stop = Stop::none;
  StopDetail detail;
  char text[320] = {};
  std::size_t length = 0;
  bool raised = false;  // a stop of the compilation (not the end of a successful run)
};

struct RunState {
  StandardOutput out;
  StopMessage stop;
  WarningList warnings;
  const char* stackLimit = nullptr;  // lowest address a guarded function may run at (support/stack_guard.h)
  CompileEvents* events = nullptr;   // the compile events, when a caller asked for them (support/events.h)
};

inline std::string_view stopMessageText(const RunState& run) { return {run.stop.text, run.stop.length}; }
