// Expression engine. Each operand is compiled when it is read; an operator waits on
// the work stack until an operator of equal or lower priority, or a terminator,
// arrives. Markers of priority 0 keep the reductions of an inner list inside it.
#include "expressions/expression.h"

#include "codegen/instructions.h"
#include "expressions/expression_plan.h"
#include "expressions/work_stack.h"
#include "scanner/cursor.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/stack_guard.h"

namespace {
struct PriorityRow {
  TokenKind kind;
  std::int16_t index;
  std::int16_t priority;
};

constexpr PriorityRow priorityTable[] = {
    {TokenKind::delimiter, delimOpen, 0},         {TokenKind::delimiter, delimClose, 1},
    {TokenKind::delimiter, delimComma, 1},        {TokenKind::delimiter, delimSemicolon, 1},
    {TokenKind::delimiter, delimBracketClose, 1}, {TokenKind::keyword, keywordThen, 1},
    {TokenKind::keyword, keywordTo, 1},           {TokenKind::keyword, keywordDo, 1},
    {TokenKind::keyword, keywordDownto, 1},       {TokenKind::keyword, keywordOr, 3},
    {TokenKind::keyword, keywordAnd, 4},          {TokenKind::keyword, keywordXor, 4},
    {TokenKind::keyword, keywordNot, 5},          {TokenKind::delimiter, delimEquals, 6},
    {TokenKind::delimiter, delimLess, 6},         {TokenKind::delimiter, delimGreater, 6},
    {TokenKind::delimiter, delimPlus, 7},         {TokenKind::delimiter, delimMinus, 7},
    {TokenKind::delimiter, delimStar, 8},         {TokenKind::delimiter, delimSlash, 8},
    {TokenKind::keyword, keywordDiv, 8},          {TokenKind::keyword, keywordMod, 8},
    {TokenKind::keyword, keywordNeg, 8},
};

constexpr std::int16_t terminatorPriority = 1;
// A prefix "-" binds tighter than every operator; a prefix NOT has its table priority.
constexpr std::int16_t prefixMinusPriority = 9;
constexpr std::int16_t prefixNotPriority = 5;

// The priority of the token that follows a complete operand.
std::int16_t operatorPriority(Compilation& c, const Token* t) {
  if (t && (t->kind == TokenKind::identifier || t->kind == TokenKind::constant)) fatal(c.run, Stop::operatorExpected);
  std::int16_t p = t ? tablePriority(*t) : -1;
  if (p < 0) fatal(c.run, Stop::terminatorExpected);
  return p;
}

bool closesList(const Token& t) {
  return t.kind == TokenKind::delimiter &&
         (t.value == delimClose || t.value == delimComma || t.value == delimBracketClose);
}

std::int16_t kindCode(TokenKind kind) { return static_cast<std::int16_t>(kind); }

// Pushes the binary operator at the cursor; the left side of a comparison of a REAL with
// a word is complete here and is scaled when it is the word.
void pushOperator(Compilation& c, std::int16_t p, const Token& t, const ExpressionPlan& plan) {
  std::uint8_t mode = planModeAt(plan, c.front.cursor.index);
  if (mode & planScaleLeft) emitScaleToReal(c.back);
  pushWork(c.work, p, kindCode(t.kind), t.value, mode);
  advance(c.front);
}

void compileExpressionIn(Compilation& c, bool wide, const ExpressionPlan& plan) {
  checkStackDepth(c.run);
  for (;;) {
    if (testDelimiter(c.front, delimMinus)) {
      pushWork(c.work, prefixMinusPriority, kindCode(TokenKind::keyword), keywordNeg,
               planModeAt(plan, c.front.cursor.index));
      advance(c.front);
    } else if (testKeyword(c.front, keywordNot)) {
      pushWork(c.work, prefixNotPriority, kindCode(TokenKind::keyword), keywordNot,
               planModeAt(plan, c.front.cursor.index));
      advance(c.front);
    }
    const Token* operand = currentToken(c.front);
    bool operandWide = planWidth(plan, c.front.cursor.index, wide);
    if (operand && operand->kind == TokenKind::identifier) {
      compileIdentifierOperand(c, *operand, operandWide);
    } else if (operand && operand->kind == TokenKind::constant) {
      compileConstantOperand(c, *operand, operandWide);
    } else if (testDelimiter(c.front, delimOpen)) {
      advance(c.front);
      pushWork(c.work, 0, kindCode(TokenKind::delimiter), delimOpen);
      compileExpressionIn(c, wide, plan);
      if (!testDelimiter(c.front, delimClose)) fatal(c.run, Stop::closeExpected);
      advance(c.front);
    } else if (operand && operand->kind == TokenKind::keyword) {
      fatal(c.run, Stop::operandNotKeyword);
    } else {
      fatal(c.run, Stop::operandExpected);
    }

    const Token* next = currentToken(c.front);
    std::int16_t p = operatorPriority(c, next);  // stops when there is no token
    const Token& t = *next;
    WorkStackEntry top;
    if (!peekWork(c.work, top)) fatal(c.run, Stop::operatorStack1);
    if (p != terminatorPriority && (p == 0 || p > top.priority)) {
      pushOperator(c, p, t, plan);
      continue;
    }
    if (p == terminatorPriority && !closesList(t)) {  // ";", THEN, TO, DO, DOWNTO close everything
      WorkStackEntry e;
      while (popWork(c.work, e)) emitWorkEntry(c, e, wide);
      return;
    }
    while (p <= top.priority) {
      WorkStackEntry e;
      if (!popWork(c.work, e)) fatal(c.run, Stop::operatorStack2);
      emitWorkEntry(c, e, wide);
      if (!peekWork(c.work, top)) fatal(c.run, Stop::operatorStack3);
    }
    if (closesList(t)) {
      bool isMarker = top.kind == kindCode(TokenKind::delimiter);
      WorkStackEntry removed;
      if (isMarker && t.value == delimClose && top.value == delimOpen) (void)popWork(c.work, removed);
      if (isMarker && t.value == delimBracketClose && top.value == delimBracketOpen) (void)popWork(c.work, removed);
      return;
    }
    pushOperator(c, p, t, plan);
  }
}
}  // namespace

std::int16_t tablePriority(const Token& t) {
  for (const PriorityRow& row : priorityTable)
    if (row.kind == t.kind && row.index == t.value) return row.priority;
  return -1;
}

void compileExpression(Compilation& c, bool wide) {
  compileExpressionIn(c, wide, planExpression(c, c.front.cursor.index, wide));
}

void compileStandaloneExpression(Compilation& c, bool wide) {
  initWorkStack(c.work);
  pushWork(c.work, 0, 0, 0);
  compileExpression(c, wide);
  doneWorkStack(c.work);
}
