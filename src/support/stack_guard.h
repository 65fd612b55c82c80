// Stack guard: the recursive parts of the compiler check their depth against the stack
// of the run, so that input nested deeper than the stack allows ends as a memory failure.
#pragma once

#include <cstddef>

#include "support/fatal.h"

constexpr std::size_t runStackSize = std::size_t{1} << 29;  // 512 MiB, reserved, touched only as used
constexpr std::size_t minimumRunStackSize = std::size_t{16} << 20;
constexpr std::size_t stackReserve = std::size_t{1} << 20;  // kept free for the calls below a check

// Called first on the run's thread: sets run.stackLimit. A thread of its own reports its
// stack exactly; on the main thread only the stack size limit, at most mainStackTrust, is relied on.
void armStackGuard(RunState& run, bool onMainThread);
constexpr std::size_t mainStackTrust = std::size_t{8} << 20;

inline void checkStackDepth(const RunState& run) {
  char probe;
  if (&probe < run.stackLimit) failMemory("input nested too deeply");
}
