// Compiling and running test programs: the compiler runs in-process in a fresh empty
// folder, its res.com is read back, and the image runs on comemu. Shared by the
// execution tests and the DOSBox check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/driver.h"
#include "test_support.h"

struct CompiledProgram {
  RunResult compiler;               // exit status, trace (CP866) and standard error
  bool completed = false;           // the trace ends its code generation with the
                                    // "calling MainProgram" line
  std::vector<std::uint8_t> image;  // res.com; empty when no file was written
};

// Compiles `source` as prog.pas in a new temporary folder, which is removed again.
// The current folder is the same before and after.
CompiledProgram compileProgram(std::string_view source);

// The last `count` lines of the trace as UTF-8, to show why a compilation stopped.
std::string traceTail(const CompiledProgram& program, int count);

// The frame offset N of the declaration listing line "NAME | kind | bp-N | size", for
// the first variable of that name in the trace.
std::optional<int> listedOffset(std::string_view trace, std::string_view name);
