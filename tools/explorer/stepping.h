// stepping: a run seen step by step. Nothing is kept between requests: each answer comes from a
// fresh isolated run, and since a run depends only on its program, its input and how many
// instructions it has executed, asking twice gives the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"
#include "execute.h"

namespace explorer {

constexpr std::size_t maxTimelineSteps = 100'000;  // steps a timeline answers; `cut` tells of more
constexpr std::size_t maxStackWords = 4096;        // stack words a state answers, from SP up

// Runs `image` (compiled with `map`) on `input` (CP866 bytes) to its end and answers each
// statement start, routine entry and routine return it passed: the instructions executed before
// it, its source line, routine and call depth; then the run's instruction count and how it
// stopped. Only the first maxTimelineSteps are answered; "cut" tells that more followed.
std::string timelineJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                         const RunLimits& limits);

// The machine once `at` instructions have executed: registers, flags, the next instruction, its
// line and routine, the output so far, the call stack innermost first (each frame's variables,
// return address, caller and static link) and the stack words from SP up with what each holds.
// A run that ends before `at` answers its final machine, marked "final".
std::string stateJson(const std::vector<std::uint8_t>& image, const codemap::Map& map, const std::string& input,
                      std::uint64_t at, const RunLimits& limits);

}  // namespace explorer
