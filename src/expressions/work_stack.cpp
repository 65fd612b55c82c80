// Work stack of the expression engine.
#include "expressions/work_stack.h"

// An empty stack gives false and leaves `entry` as it was, so test the result before using it.
bool popWork(WorkStack& stack, WorkStackEntry& entry) {
  if (stack.entries.empty()) return false;
  entry = stack.entries.back();
  stack.entries.pop_back();
  return true;
}

bool peekWork(const WorkStack& stack, WorkStackEntry& entry) {
  if (stack.entries.empty()) return false;
  entry = stack.entries.back();
  return true;
}
