// The width of every operand and operator of one expression, decided before its code is
// generated. An expression is computed in the width of where it stands (32 bits for a
// REAL target or parameter, 16 bits elsewhere), except the sides of a comparison that has
// a REAL side: the REAL side is computed in 32 bits, a word side in 16 bits and then
// scaled to a REAL (its value times 65536), and the two 16.16 values are compared; the
// 0/1 result is pushed in the width of where the comparison stands.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "scanner/tokens.h"

struct Compilation;

// The mode of one token of an expression: an operand, a prefix or a binary operator.
enum PlanMode : std::uint8_t {
  planOwnWidth = 1,     // the token has a width of its own: planWide decides it
  planWide = 2,         // computed in 32 bits; for a REAL comparison, its result pushed in 32 bits
  planRealCompare = 4,  // a comparison of two 32-bit values whose result is one word or doubleword
  planScaleLeft = 8,    // the comparison's left side is a word, to be scaled first
  planScaleRight = 16,  // the comparison's right side is a word, to be scaled first
};

struct ExpressionPlan {
  // The mode of each operand and operator of the expression itself (not of an inner index or
  // argument list, which has its own plan), by token; empty when every token takes the
  // context's width.
  std::vector<std::pair<std::size_t, std::uint8_t>> modes;
};

// The priority of an operator or terminator token in the expression engine, -1 for a
// token that is neither.
std::int16_t tablePriority(const Token& t);

// The plan of the expression whose first token is `start`, in a context of width `wide`.
// Empty unless the expression holds a comparison with a REAL side; also empty when the
// expression is not well formed, which the code generation then reports itself.
ExpressionPlan planExpression(Compilation& c, std::size_t start, bool wide);

// Compiler mode: whether the expression whose first token is `start` gives 0 or 1 (in its
// bit 0, which a condition tests): a comparison, a BOOLEAN, 0 or 1, or NOT, AND, OR and XOR
// of such values. True as well when the expression is not well formed.
bool isBooleanValued(Compilation& c, std::size_t start);

inline std::uint8_t planModeAt(const ExpressionPlan& plan, std::size_t token) {
  auto at = std::lower_bound(plan.modes.begin(), plan.modes.end(), std::pair<std::size_t, std::uint8_t>{token, 0});
  return at != plan.modes.end() && at->first == token ? at->second : 0;
}

// The width of a token of mode `mode`: its own, or the context's `wide`.
inline bool planWidthOf(std::uint8_t mode, bool wide) { return (mode & planOwnWidth) ? (mode & planWide) != 0 : wide; }
inline bool planWidth(const ExpressionPlan& plan, std::size_t token, bool wide) {
  return planWidthOf(planModeAt(plan, token), wide);
}
