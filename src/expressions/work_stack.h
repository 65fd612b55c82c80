// Work stack of the expression engine: pending operators and the markers that keep an
// inner list's reductions inside it. One stack serves a compilation's whole code generation.
#pragma once

#include <cstdint>
#include <vector>

struct WorkStackEntry {
  std::int16_t priority;  // operator priority, 0 for markers and condition bottoms
  std::int16_t kind;      // TokenKind of the operator, or 0
  std::int16_t value;     // keyword or delimiter index, or 0
  std::uint8_t mode = 0;  // the operator's PlanMode (expression_plan.h), 0 for the width of the context
};

struct WorkStack {
  std::vector<WorkStackEntry> entries;  // top last
  // Built once per token list by the expression plan, when the program has a REAL at all:
  bool planTablesBuilt = false;
  bool anyReal = false;               // a REAL declaration or constant is in the token list
  std::vector<std::int32_t> closers;  // the bracket that closes the one at each token, -1 for none
};

inline void initWorkStack(WorkStack& stack) { stack.entries.clear(); }
inline void pushWork(WorkStack& stack, std::int16_t priority, std::int16_t kind, std::int16_t value,
                     std::uint8_t mode = 0) {
  stack.entries.push_back(WorkStackEntry{priority, kind, value, mode});
}
[[nodiscard]] bool popWork(WorkStack& stack, WorkStackEntry& entry);
[[nodiscard]] bool peekWork(const WorkStack& stack, WorkStackEntry& entry);
inline void doneWorkStack(WorkStack& stack) { stack.entries.clear(); }
