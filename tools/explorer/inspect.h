// inspect: a run seen step by step, without state kept between requests: the timeline of a
// run (every statement start, routine entry and return, with its instruction count) and the
// machine after N instructions, its call stack walked through the saved BPs with the code map.
// Runs are deterministic, so the same program, input and count give the same answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"
#include "execute.h"

namespace explorer {

constexpr std::size_t maxTimelineSteps = 100'000;  // steps a timeline answers; `cut` tells of more
constexpr std::size_t maxStackWords = 4096;        // stack words a state answers, from SP up

// {"steps": [{"at", "line", "routine", "depth", "kind"}], "total", "stop", "exit", "message", "cut"}
// for `image` compiled with `map`, run with `input` (CP866 bytes).
std::string timelineJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                         const RunLimits& limits);

// {"at", "executed", "final", "stop", "message", "registers", "flags", "next", "line", "routine",
//  "output", "frames", "stack", "stackCut"}: the machine after `at` instructions, or at the end
// of the run ("final": true) when it ends before.
std::string stateJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                      std::uint64_t at, const RunLimits& limits);

}  // namespace explorer
