// debugger: a run told in the terms of its source, with the compiler's code map: the steps to
// watch (statement starts, routine entries and exits), the call stack of a state walked
// through the saved BPs, and the texts comrun prints for --at, --break and a stop's backtrace.
#pragma once

#include "comemu.h"
#include "run_map.h"

#include <cstdint>
#include <string>
#include <vector>

// The places whose execution is a step: each statement's first instruction, each finished
// routine's entry code (enter) and exit code (leave).
std::vector<ComWatchPoint> watchPoints(const RunMap& map);

// A frame of the call stack, innermost first.
struct CallFrame {
  const codemap::Routine* routine = nullptr;
  bool built = false;                  // its entry code has set BP (and its exit code not yet taken it back)
  std::uint16_t bp = 0;                // its BP (built frames)
  int line = 0;                        // the line it is at: the state's, or that of the call it made
  bool called = false;                 // a routine called by another (not the main program)
  std::uint16_t returnAddress = 0;     // where it returns to
  int callerLine = 0;                  // the line of the call
  std::uint16_t staticLink = 0;        // the BP of the frame of the block that declares it
  std::vector<std::string> variables;  // "NAME: TYPE = VALUE": parameters, locals, a function's result
};

// The call stack at a state: from the routine at CS:IP out to the main program, following the
// saved BPs and return addresses on the stack; it ends where the chain does not lead outward
// (a BP that does not grow, an address outside every routine). The texts below show the
// innermost and the outermost ten frames of a deeper stack and the number left out.
std::vector<CallFrame> callStack(const RunMap& map, const ComState& state);

// The state as text, after a line that says where it is:
//   paused after 21 instructions at 1000:011F in D, line 4
//   next: 1000:011F  31 DB  xor bx, bx
//   AX=0001 BX=0000 CX=00FF DX=0000 SI=0100 DI=FFFC BP=FEE0 SP=FEDE IP=011F FLAGS=0246 (PF ZF IF)
//   CS=1000 DS=1000 ES=1000 SS=1000 FS=0000 GS=0000
//   EAX=00000001 EBX=... ESP=0000FEDE
// and with a map the call stack, each frame with its variables:
//   call stack:
//     #0 D, line 4, BP=FEE0, called from main program, line 7 (returns to 017C), static link FFFC (main program)
//          X: INTEGER = 0
//     #1 main program, line 7, BP=FFFC
//          A: INTEGER = -5
// Lines end with a line feed.
std::string formatState(const ComRunResult& result, const RunMap* map);

// The call stack of a stop as a backtrace, for the lines after the stop's message:
//   backtrace:
//     #0 D, line 4, called from main program, line 7
//     #1 main program, line 7
// "" when the stop is outside every routine.
std::string formatBacktrace(const RunMap& map, const ComState& state);

// Where `line` starts: the first instruction of its first statement (the one furthest left);
// -1 when no statement begins on it.
int lineStartAddress(const RunMap& map, int line);

// The instruction count at which the K-th step at `address` happens: execution reaches the
// start of the line for the K-th time. false when it does so fewer than `k` times, with the
// number of times it did in `count`.
bool findLineStart(const std::vector<ComStep>& steps, int address, int k, std::uint64_t& at, int& count);
