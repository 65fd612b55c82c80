// execute: runs a compiled program for the explorer in a child process of its own, with limits
// on instructions, time and output, and reads the main program's variables by name from the code map.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"
#include "comemu.h"

namespace explorer {

struct RunLimits {
  std::uint64_t instructions = 20'000'000;  // instructions the program may run
  std::uint32_t milliseconds = 2000;        // wall-clock and CPU time
  std::size_t outputBytes = 64 * 1024;      // output kept; the rest is dropped
};

struct FrameRow {
  std::string name;
  std::string type;   // as a declaration writes it: "INTEGER", "ARRAY [1=10] OF INTEGER"
  int offset = 0;     // from BP
  std::string value;  // as comemu's frame_values formats it
};

struct ProgramRun {
  std::string output;           // what the program wrote, UTF-8 (its CR LF kept)
  bool outputCut = false;       // more was written than the limit keeps
  bool exited = false;          // the program ended by itself
  int exit = -1;                // then its exit code
  std::string stopKind;         // "exited", "divideError", ... as comemu names the stops
  std::string stop;             // empty when the program exited; else what stopped it, with the
                                // routine and source line of the place when the map knows them
  int stopAddress = -1;         // the run-time address (IP) of the instruction it stopped at, when
                                // that lies in the program (CS the program's segment); else -1
  int stopLine = 0;             // the source line of that place, when the map knows it
  std::vector<FrameRow> frame;  // the main program's variables, in the map's order
};

// The options of an isolated run of a program with `input` (bytes as the program reads them)
// within `limits`.
ComRunOptions runOptions(const std::string& input, const RunLimits& limits);

// Runs `image` with `input` (bytes as the program reads them). `map` may be null: then the
// frame and the places of stops stay unnamed.
ProgramRun runProgram(const std::vector<std::uint8_t>& image, const std::string& input, const codemap::Map* map,
                      const RunLimits& limits);

}  // namespace explorer
