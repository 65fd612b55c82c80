// child: what every process of an isolated run does once forked (child.cpp): the named
// descriptors of each role, the limits, the parent-death signal, and the run itself with its
// report to the caller.
#pragma once

#include "comemu.h"

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace comemu {

// The descriptors of each role; no number means two things.
constexpr int zygoteSocketDescriptor = 3;  // the zygote: its socket to the caller
constexpr int reportDescriptor = 4;        // a supervisor and its runner, or a child forked from the
                                           // caller: the write end of the pipe to the caller
constexpr int keyboardDescriptor = 5;      // a child forked from the caller for an interactive run:
                                           // the read end of the pipe that brings the keys

// Puts `from` at `to`, open across an exec, and closes `from` (when they differ).
// Async-signal-safe.
void placeDescriptor(int from, int to);

// The limits of a run's child: no core file, the address space (not under Address- or ThreadSanitizer),
// and CPU time, as a backstop: the run stops itself first.
void limitChild(std::uint64_t memoryLimit, std::uint32_t cpuLimitMs);

// In a new child: ends when its parent does, however the parent ends (a SIGKILL included).
// The parent's pid is taken before the fork: a parent that died before the signal was set
// is seen as a changed parent. Async-signal-safe.
void endWithParent(pid_t parent);

// In a new child: /dev/null on the standard descriptors, so that nothing the library prints
// reaches the caller's terminal, and no signal blocked. Async-signal-safe.
void detachChild();

// Runs the machine and reports to the caller through reportDescriptor: the output and the
// trace as they come, then the result.
[[noreturn]] void runChildMachine(const std::vector<std::uint8_t>& image, const ComRunOptions& options);

// The child forked from the caller, when there is no zygote: it sets up the report pipe from
// pipeEnd, /dev/null on the standard descriptors, no other descriptor (the pipes of other
// threads' runs end when their children do), the limits, SIGPIPE ignored and no signal
// blocked, and runs.
// keysEnd: the read end of the keys' pipe of an interactive run, else -1.
[[noreturn]] void runForkedChild(int pipeEnd, int keysEnd, const std::vector<std::uint8_t>& image,
                                 const ComRunOptions& options);

}  // namespace comemu
