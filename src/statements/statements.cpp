// Statements. Everything is compiled straight into the output: a forward jump is
// written with a zero displacement and patched as soon as its target is known.
#include "statements/statements.h"

#include "scanner/cursor.h"
#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "codegen/instructions.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "support/stack_guard.h"
#include "expressions/expression.h"
#include "expressions/expression_plan.h"
#include "scanner/block_tree.h"

namespace {
// The code map's view of where the parser stands.
MapPoint here(Compilation& c) {
  return MapPoint{c.front.cursor.index, runtimeAddress(outputPosition(c.back)), &c.run.out};
}
std::size_t mapStatementStart(Compilation& c, std::string_view kind) {
  return mapStatementStart(c.back.map, kind, c.back.block, here(c));
}
void mapStatementEnd(Compilation& c, std::size_t statement) {
  mapStatementEnd(c.back.map, statement, c.front.tokens.list, here(c));
}

// Compiler mode warns about a condition that is a number: a condition tests bit 0 only.
void compileCondition(Compilation& c) {
  std::size_t start = c.front.cursor.index;
  if (warningsWanted(c.run.warnings) && !isBooleanValued(c, start))
    warnAt(c.run.warnings, start,
           "this condition is a number, not a comparison or a BOOLEAN: only its bit 0 is tested (IF N with N = 2 "
           "is false); compare it, as in N > 0");
  ExpressionScope scope(c.run.warnings, {ExpressionUse::condition, start, {}, 0, 0});
  compileStandaloneExpression(c, false);
}

void writeTraceLine(Compilation& c, std::string_view text, std::uint16_t address) {
  writeText(c.run.out, text);
  writeNumber(c.run.out, address);
  writeLineEnd(c.run.out);
}

// WHILE condition DO statement
void compileWhile(Compilation& c, bool sequenceMode) {
  advance(c.front);  // WHILE
  std::uint16_t loopStart = outputPosition(c.back);
  writeTraceLine(c, "while ", runtimeAddress(loopStart));
  compileCondition(c);
  expectKeyword(c.front, keywordDo);
  writeLine(c.run.out, "do");
  std::uint16_t falseExit = emitConditionTest(c.back);
  compileStatement(c);  // the body
  emitJumpBack(c.back, loopStart, [&c] { writeTraceLine(c, "endwhile ", runtimeAddress(outputPosition(c.back))); });
  patchJumpHere(c.back, falseExit);
  if (sequenceMode) expectDelimiter(c.front, delimSemicolon);
}

// A branch of an IF: the statement, then a jump whose operand stays 0 unless a later
// branch points it past itself (the IF's end then tells the compile events it is patched
// to the next instruction), and the jump that skips the branch pointed here.
// Returns the operand of the branch's own jump.
std::uint16_t compileBranch(Compilation& c, std::uint16_t skipBranch, std::string_view endText) {
  compileStatement(c);
  std::uint16_t branchExit = emitJumpPlaceholder(c.back);
  writeTraceLine(c, endText, runtimeAddress(outputPosition(c.back)));
  patchJumpHere(c.back, skipBranch);
  return branchExit;
}

// IF condition THEN statement [ELSE statement]
void compileIf(Compilation& c, bool sequenceMode) {
  advance(c.front);  // IF
  writeText(c.run.out, "if ");
  compileCondition(c);
  expectKeyword(c.front, keywordThen);
  std::uint16_t falseExit = emitConditionTest(c.back);
  writeTraceLine(c, "then ", runtimeAddress(outputPosition(c.back)));
  std::uint16_t thenExit = compileBranch(c, falseExit, "endthen ");
  if (testDelimiter(c.front, delimSemicolon)) {
    patchJumpToNext(c.back, thenExit);
    advance(c.front);
    writeLine(c.run.out, "endif");
    return;
  }
  if (!testKeyword(c.front, keywordElse)) fatal(c.run, Stop::elseExpected);
  advance(c.front);  // ELSE
  writeTraceLine(c, "else ", runtimeAddress(outputPosition(c.back)));
  std::uint16_t elseExit = compileBranch(c, thenExit, "endelse ");
  if (!testDelimiter(c.front, delimSemicolon)) fatal(c.run, Stop::semicolonAfterElse);
  patchJumpToNext(c.back, elseExit);
  if (sequenceMode) advance(c.front);
  writeLine(c.run.out, "endif");
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

// An INLINE item: blanks, a sign, then "$" and hex digits or decimal digits, within 32 bits.
bool convertInlineItem(std::string_view text, std::int64_t& value) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = i < text.size() && text[i] == '$';
  if (hex) ++i;
  if (i == text.size()) return false;
  std::int64_t magnitude = 0;
  std::int64_t limit = hex ? 0xFFFFFFFFLL : (negative ? 2147483648LL : 2147483647LL);
  for (; i < text.size(); ++i) {
    char c = text[i];
    int digit;
    if (hex && isHexDigit(c)) digit = hexValue(c);
    else if (!hex && c >= '0' && c <= '9') digit = c - '0';
    else return false;
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > limit) return false;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

// INLINE "(" constant { "/" constant } ")" ";"
void compileInline(Compilation& c) {
  c.run.warnings.resultAssigned = true;  // the code may set its function's result itself
  advance(c.front);
  expectDelimiter(c.front, delimOpen);
  do {
    if (!currentIs(c.front, TokenKind::constant)) fatal(c.run, Stop::inlineConstantExpected);
    std::int64_t value = 0;
    bool converts = convertInlineItem(textAt(c.front.tokens.constants, currentToken(c.front)->ref), value);
    if (warningsWanted(c.run.warnings) && converts && (value < -128 || value > 255))
      warnAt(c.run.warnings, c.front.cursor.index,
             "the INLINE item " + std::to_string(value) + " does not fit a byte: only its low byte " +
                 std::to_string(value & 0xFF) + " is emitted");
    emitInlineByte(c.back, converts ? static_cast<std::uint8_t>(value & 0xFF) : 0);
    if (!converts) fatal(c.run, Stop::inlineIntegerExpected);
    advance(c.front);
    if (!testDelimiter(c.front, delimClose)) expectDelimiter(c.front, delimSlash);
  } while (!testDelimiter(c.front, delimClose));
  expectDelimiter(c.front, delimClose);
  expectDelimiter(c.front, delimSemicolon);
}

// An identifier starts an assignment or a procedure call.
void compileIdentifierStatement(Compilation& c, bool sequenceMode) {
  writeNumber(c.run.out, runtimeAddress(outputPosition(c.back)));
  writeText(c.run.out, " :");
  Token token = *currentToken(c.front);
  NameEntry* entry = declaringEntry(c.back, token);
  if (!entry) fatal(c.run, Stop::nameWithoutEntry);
  advance(c.front);
  bool isRoutine = entry->kind == kindFunction || entry->kind == kindProcedure;
  bool isCall = isRoutine && !(entry->kind == kindFunction && testDelimiter(c.front, delimColon));
  mapStatementKind(c.back.map, isCall ? "call" : "assignment");
  if (isCall) compileProcedureCall(c, *entry, token, sequenceMode);
  else compileAssignment(c, *entry, token, sequenceMode);
}

// "ожидается идентификатор" kind "|" value "|=" kind, for a keyword that starts no statement
void writeStatementDiagnostic(Compilation& c, std::string_view text, const Token& t) {
  writeText(c.run.out, text);
  writeNumber(c.run.out, static_cast<int>(t.kind));
  writeChar(c.run.out, '|');
  writeNumber(c.run.out, t.value);
  writeText(c.run.out, "|=");
  writeNumber(c.run.out, static_cast<int>(t.kind));
}

// The same text as the line that stops the run.
[[noreturn]] void stopWithStatementDiagnostic(Compilation& c, Stop stop, const Token& t) {
  char kind[24], value[24];
  std::string_view kindText = decimalText(kind, static_cast<int>(t.kind));
  fatal(c.run, stop, {kindText, "|", decimalText(value, t.value), "|=", kindText});
}

// What the code map calls the statement that starts with `t`.
std::string_view statementKind(const Token& t) {
  if (t.kind != TokenKind::keyword) return "assignment";
  switch (t.value) {
    case keywordInline:
      return "inline";
    case keywordWhile:
      return "while";
    case keywordIf:
      return "if";
    default:
      return {};
  }
}

// One statement, or a BEGIN ... END sequence; a block's own statement part is no
// compound statement of the code map, its statements are the routine's.
void compileStatementIn(Compilation& c, bool statementPart) {
  checkStackDepth(c.run);
  bool sequenceMode = testKeyword(c.front, keywordBegin);
  std::size_t compound = sequenceMode && !statementPart ? mapStatementStart(c, "compound") : noMapEntry;
  if (sequenceMode) advance(c.front);
  for (;;) {
    const Token* t = currentToken(c.front);
    std::size_t mapped = c.back.map.wanted && t ? mapStatementStart(c, statementKind(*t)) : noMapEntry;
    if (t && t->kind == TokenKind::keyword) {
      switch (t->value) {
        case keywordEnd:
          break;
        case keywordInline:
          compileInline(c);
          break;
        case keywordWhile:
          compileWhile(c, sequenceMode);
          break;
        case keywordIf:
          compileIf(c, sequenceMode);
          break;
        default:  // in a sequence the keyword would start the next statement again
          if (sequenceMode) stopWithStatementDiagnostic(c, Stop::keywordStartsNoStatement, *t);
          writeStatementDiagnostic(c, stopKind(Stop::keywordStartsNoStatement).text(), *t);
      }
    } else if (t && t->kind == TokenKind::identifier) {
      compileIdentifierStatement(c, sequenceMode);
    } else {
      stopWithStatementDiagnostic(c, Stop::tokenStartsNoStatement, t ? *t : Token{TokenKind::delimiter, 0, 0});
    }
    mapStatementEnd(c, mapped);
    if (testKeyword(c.front, keywordEnd) || !sequenceMode) break;
  }
  if (sequenceMode) advance(c.front);
  mapStatementEnd(c, compound);
}
}  // namespace

void compileBlockBody(Compilation& c, std::uint16_t frameSize, std::uint16_t returnPop) {
  std::vector<std::int32_t>& blockCode = c.back.blockCode;
  if (blockCode.size() <= c.back.block->number) blockCode.resize(c.front.tree.blocks.size(), -1);
  blockCode[c.back.block->number] = outputPosition(c.back);
  MappedRoutine* mapped = mappedRoutine(c.back.map, c.back.block);
  if (mapped) {
    mapped->entry = runtimeAddress(outputPosition(c.back));
    mapped->bodyToken = c.front.cursor.index;
    mapped->frameSize = frameSize;
  }
  emitEntryCode(c.back, frameSize);
  c.run.warnings.resultAssigned = false;
  compileStatementIn(c, true);
  if (mapped) mapped->exit = runtimeAddress(outputPosition(c.back));
  emitExitCode(c.back, returnPop);
  if (mapped) mapped->end = runtimeAddress(outputPosition(c.back));
}

void compileStatement(Compilation& c) { compileStatementIn(c, false); }
