// Work stack of the expression engine.
#include "expressions/work_stack.h"

WorkStack workStack;

void resetWorkStack() { workStack = WorkStack{}; }

void initWorkStack() { workStack.entries.clear(); }

void pushWork(std::int16_t priority, std::int16_t kind, std::int16_t value, std::uint8_t mode) {
  workStack.entries.push_back(WorkStackEntry{priority, kind, value, mode});
}

bool popWork(WorkStackEntry& entry) {
  if (workStack.entries.empty()) return false;
  entry = workStack.entries.back();
  workStack.entries.pop_back();
  return true;
}

bool peekWork(WorkStackEntry& entry) {
  if (workStack.entries.empty()) return false;
  entry = workStack.entries.back();
  return true;
}

void doneWorkStack() { workStack.entries.clear(); }
