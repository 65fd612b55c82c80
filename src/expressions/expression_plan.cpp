// The expression plan: a dry run of the expression engine over the token list, without
// code or trace, that builds the expression's tree. Only the token list is read; the
// cursor does not move. The plan is built without recursion, so that deep nesting costs
// no machine stack, and an inner index list or argument list is passed over in one step
// (it is planned when its own expression is compiled), so the cost is linear.
#include "expressions/expression_plan.h"

#include <algorithm>

#include "codegen/runtime.h"
#include "expressions/expression.h"
#include "expressions/compilation.h"
#include "expressions/work_stack.h"
#include "scanner/tokens.h"

namespace {
using Tokens = std::vector<Token>;

bool isDelimiter(const Tokens& tokens, std::size_t i, std::int16_t d) {
  return i < tokens.size() && tokens[i].kind == TokenKind::delimiter && tokens[i].value == d;
}

// Whether the token list holds a REAL at all, and the closing bracket of the "(" or "["
// at every position (-1 where there is none of the same kind), found once per run.
void buildPlanTables(WorkStack& work, const Tokens& tokens, bool warnings) {
  if (work.planTablesBuilt) return;
  work.planTablesBuilt = true;
  for (const Token& t : tokens)
    if ((t.kind == TokenKind::keyword && t.value == keywordReal) ||
        (t.kind == TokenKind::constant && t.value == typeReal))
      work.anyReal = true;
  if (!work.anyReal && !warnings) return;
  std::vector<std::int32_t>& table = work.closers;
  table.assign(tokens.size(), -1);
  std::vector<std::int32_t> open;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (isDelimiter(tokens, i, delimOpen) || isDelimiter(tokens, i, delimBracketOpen)) {
      open.push_back(static_cast<std::int32_t>(i));
    } else if ((isDelimiter(tokens, i, delimClose) || isDelimiter(tokens, i, delimBracketClose)) && !open.empty()) {
      auto o = static_cast<std::size_t>(open.back());
      open.pop_back();
      if (tokens[o].value + 1 == tokens[i].value) table[o] = static_cast<std::int32_t>(i);
    }
  }
}

struct Node {
  std::size_t token;         // the operand's first token, or the operator's
  std::int32_t left = -1;    // the only operand of a prefix, or the left side
  std::int32_t right = -1;   // the right side of a binary operator
  bool real = false;         // the value is a REAL
  bool boolean = false;      // the value is 0 or 1 in its bit 0 (a comparison, a BOOLEAN, 0 or 1)
  bool realCompare = false;  // a comparison with a REAL side
};

enum class OpKind : std::uint8_t { bottom, paren, prefix, binary };

struct Op {
  std::int16_t priority;
  OpKind kind;
  std::size_t token;
};

bool isComparison(const Token& t) {
  return t.kind == TokenKind::delimiter && (t.value == delimEquals || t.value == delimLess || t.value == delimGreater);
}

bool isIntegerDivision(const Token& t) {
  return t.kind == TokenKind::keyword && (t.value == keywordDiv || t.value == keywordMod);
}

// An identifier operand at `i`: whether it is a REAL, and the token after it. False when
// the operand is not one the code generation accepts.
bool passIdentifierOperand(const Compilation& c, std::size_t& i, Node& leaf) {
  const Tokens& tokens = c.front.tokens.list;
  const WorkStack& work = c.work;
  const Token& token = tokens[i];
  const NameEntry* entry = declaringEntry(c.back, token);
  if (!entry || entry->kind == 0 || static_cast<std::uint16_t>(entry->kind) > kindFunction) return false;
  ++i;
  bool bracket = isDelimiter(tokens, i, entry->kind == kindFunction ? delimOpen : delimBracketOpen);
  if (!bracket) {
    leaf.real = entry->kind == typeReal;
    leaf.boolean = entry->kind == typeBoolean;
    return entry->kind != kindFunction || !entry->descriptor;
  }
  if (work.closers.size() != tokens.size()) return false;
  std::int32_t close = work.closers[i];
  if (close < 0) return false;
  if (entry->kind != kindFunction) {  // the element's kind is that of the last dimension used
    const DimNode* node = entry->descriptor;
    for (std::size_t j = i + 1; node && j < static_cast<std::size_t>(close); ++j) {
      if (isDelimiter(tokens, j, delimOpen) || isDelimiter(tokens, j, delimBracketOpen)) {
        if (work.closers[j] < 0) return false;
        j = static_cast<std::size_t>(work.closers[j]);
      } else if (isDelimiter(tokens, j, delimComma)) {
        node = node->next;
      }
    }
    if (!node) return false;
    leaf.real = node->elemKind == typeReal;
    leaf.boolean = node->elemKind == typeBoolean;
  }
  i = static_cast<std::size_t>(close) + 1;
  return true;
}

struct DryRun {
  const Compilation& c;
  const Tokens& tokens = c.front.tokens.list;
  std::vector<Node> nodes{};
  std::vector<std::int32_t> values{};  // nodes of the values computed so far
  std::vector<Op> ops{};               // the work stack
  bool anyRealCompare = false;

  bool reduce() {
    Op op = ops.back();
    ops.pop_back();
    if (op.kind == OpKind::bottom || op.kind == OpKind::paren) return false;
    Node node{op.token};
    std::size_t needed = op.kind == OpKind::prefix ? 1 : 2;
    if (values.size() < needed) return false;
    if (op.kind == OpKind::binary) {
      node.right = values.back();
      values.pop_back();
    }
    node.left = values.back();
    values.pop_back();
    const Token& t = tokens[op.token];
    bool sideReal = nodes[node.left].real || (node.right >= 0 && nodes[node.right].real);
    bool sidesBoolean = nodes[node.left].boolean && (node.right < 0 || nodes[node.right].boolean);
    if (op.kind == OpKind::binary && isComparison(t)) {
      node.realCompare = sideReal;
      node.boolean = true;
      anyRealCompare = anyRealCompare || sideReal;
    } else {
      node.real = sideReal && !isIntegerDivision(t);
      node.boolean = sidesBoolean && t.kind == TokenKind::keyword &&
                     (t.value == keywordNot || t.value == keywordAnd || t.value == keywordOr || t.value == keywordXor);
    }
    values.push_back(static_cast<std::int32_t>(nodes.size()));
    nodes.push_back(node);
    return true;
  }

  // Mirrors compileExpression token for token; false where the real run would stop.
  bool run(std::size_t i) {
    ops.push_back(Op{0, OpKind::bottom, 0});
    std::size_t depth = 0;  // open parentheses
    for (;;) {
      if (isDelimiter(tokens, i, delimMinus) ||
          (i < tokens.size() && tokens[i].kind == TokenKind::keyword && tokens[i].value == keywordNot)) {
        ops.push_back(Op{static_cast<std::int16_t>(isDelimiter(tokens, i, delimMinus) ? 9 : 5), OpKind::prefix, i});
        ++i;
      }
      if (i >= tokens.size()) return false;
      const Token& operand = tokens[i];
      if (isDelimiter(tokens, i, delimOpen)) {
        ops.push_back(Op{0, OpKind::paren, i});
        ++depth;
        ++i;
        continue;
      }
      Node leaf{i};
      if (operand.kind == TokenKind::identifier) {
        if (!passIdentifierOperand(c, i, leaf)) return false;
      } else if (operand.kind == TokenKind::constant) {
        const NameEntry* entry = entryAt(c.front.tokens.constants, operand.ref);
        if (!entry) return false;
        leaf.real = entry->kind == typeReal;
        leaf.boolean = entry->kind == typeInteger && (entry->text == "0" || entry->text == "1");
        ++i;
      } else {
        return false;
      }
      values.push_back(static_cast<std::int32_t>(nodes.size()));
      nodes.push_back(leaf);
      for (;;) {  // after a complete operand
        std::int16_t p = i < tokens.size() ? tablePriority(tokens[i]) : -1;
        if (p <= 0) return false;
        bool closes = isDelimiter(tokens, i, delimClose) || isDelimiter(tokens, i, delimComma) ||
                      isDelimiter(tokens, i, delimBracketClose);
        if (p != 1 && p > ops.back().priority) break;
        if (p == 1 && !closes) {
          if (depth > 0) return false;
          while (ops.back().kind != OpKind::bottom)
            if (!reduce()) return false;
          return values.size() == 1;
        }
        while (p <= ops.back().priority)
          if (!reduce()) return false;
        if (!closes) break;
        if (depth == 0) return values.size() == 1;
        if (!isDelimiter(tokens, i, delimClose)) return false;
        ops.pop_back();  // the "(" marker
        --depth;
        ++i;
      }
      ops.push_back(Op{tablePriority(tokens[i]), OpKind::binary, i});
      ++i;
    }
  }
};
}  // namespace

ExpressionPlan planExpression(Compilation& c, std::size_t start, bool wide) {
  ExpressionPlan plan;
  buildPlanTables(c.work, c.front.tokens.list, warningsWanted(c.run.warnings));
  if (!c.work.anyReal) return plan;
  DryRun dry{c};
  if (!dry.run(start) || !dry.anyRealCompare) return plan;
  plan.modes.reserve(dry.nodes.size());
  std::vector<std::pair<std::int32_t, bool>> pending{{dry.values.back(), wide}};
  while (!pending.empty()) {
    auto [index, nodeWide] = pending.back();
    pending.pop_back();
    const Node& node = dry.nodes[static_cast<std::size_t>(index)];
    std::uint8_t mode = planOwnWidth | (nodeWide ? planWide : 0);
    bool leftWide = nodeWide, rightWide = nodeWide;
    if (node.realCompare) {
      leftWide = dry.nodes[node.left].real;
      rightWide = dry.nodes[node.right].real;
      mode |= planRealCompare | (leftWide ? 0 : planScaleLeft) | (rightWide ? 0 : planScaleRight);
    }
    plan.modes.push_back({node.token, mode});
    if (node.left >= 0) pending.emplace_back(node.left, leftWide);
    if (node.right >= 0) pending.emplace_back(node.right, rightWide);
  }
  std::sort(plan.modes.begin(), plan.modes.end());
  return plan;
}

bool isBooleanValued(Compilation& c, std::size_t start) {
  buildPlanTables(c.work, c.front.tokens.list, warningsWanted(c.run.warnings));
  DryRun dry{c};
  return !dry.run(start) || dry.nodes[static_cast<std::size_t>(dry.values.back())].boolean;
}
