// Statements. Everything is compiled straight into the output: a forward jump is
// written with a zero displacement and patched as soon as its target is known.
#include "statements/statements.h"

#include "scanner/cursor.h"
#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "codegen/runtime.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "support/warnings.h"
#include "support/stack_guard.h"
#include "expressions/expression.h"
#include "scanner/block_tree.h"

namespace {
void compileCondition() { compileStandaloneExpression(false); }

void writeTraceLine(std::string_view text, std::uint16_t address) {
  writeText(text);
  writeNumber(address);
  writeLineEnd();
}

// WHILE condition DO statement
void compileWhile(bool sequenceMode) {
  advance();  // WHILE
  std::uint16_t loopStart = outputPosition();
  writeTraceLine("while ", runtimeAddress(loopStart));
  compileCondition();
  expectKeyword(keywordDo);
  writeLine("do");
  std::uint16_t falseExit = emitConditionTest();
  compileStatement();  // the body
  emitByte(0xE9);      // jmp loopStart
  writeTraceLine("endwhile ", runtimeAddress(outputPosition()));
  emitRelativeTo(loopStart);
  patchJumpHere(falseExit);
  if (sequenceMode) expectDelimiter(delimSemicolon);
}

// A branch of an IF: the statement, then a jump whose operand stays 0 unless a later
// branch points it past itself, and the jump that skips the branch pointed here.
// Returns the operand of the branch's own jump.
std::uint16_t compileBranch(std::uint16_t skipBranch, std::string_view endText) {
  compileStatement();
  std::uint16_t branchExit = emitJumpPlaceholder();
  writeTraceLine(endText, runtimeAddress(outputPosition()));
  patchJumpHere(skipBranch);
  return branchExit;
}

// IF condition THEN statement [ELSE statement]
void compileIf(bool sequenceMode) {
  advance();  // IF
  writeText("if ");
  compileCondition();
  expectKeyword(keywordThen);
  std::uint16_t falseExit = emitConditionTest();
  writeTraceLine("then ", runtimeAddress(outputPosition()));
  std::uint16_t thenExit = compileBranch(falseExit, "endthen ");
  if (testDelimiter(delimSemicolon)) {
    advance();
    writeLine("endif");
    return;
  }
  if (!testKeyword(keywordElse)) fatal(Stop::elseExpected);
  advance();  // ELSE
  writeTraceLine("else ", runtimeAddress(outputPosition()));
  (void)compileBranch(thenExit, "endelse ");
  if (!testDelimiter(delimSemicolon)) fatal(Stop::semicolonAfterElse);
  if (sequenceMode) advance();
  writeLine("endif");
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
void compileInline() {
  advance();
  expectDelimiter(delimOpen);
  do {
    if (!currentIs(TokenKind::constant)) fatal(Stop::inlineConstantExpected);
    std::int64_t value = 0;
    bool converts = convertInlineItem(textAt(constantPool, currentToken()->ref), value);
    if (warningsWanted() && converts && (value < -128 || value > 255))
      warnAt(cursor.index, "the INLINE item " + std::to_string(value) + " does not fit a byte: only its low byte " +
                               std::to_string(value & 0xFF) + " is emitted");
    emitByte(converts ? static_cast<std::uint8_t>(value & 0xFF) : 0);
    if (!converts) fatal(Stop::inlineIntegerExpected);
    advance();
    if (!testDelimiter(delimClose)) expectDelimiter(delimSlash);
  } while (!testDelimiter(delimClose));
  expectDelimiter(delimClose);
  expectDelimiter(delimSemicolon);
}

// An identifier starts an assignment or a procedure call.
void compileIdentifierStatement(bool sequenceMode) {
  writeNumber(runtimeAddress(outputPosition()));
  writeText(" :");
  Token token = *currentToken();
  NameEntry* entry = declaringEntry(token);
  if (!entry) fatal(Stop::nameWithoutEntry);
  advance();
  bool isRoutine = entry->kind == kindFunction || entry->kind == kindProcedure;
  bool isCall = isRoutine && !(entry->kind == kindFunction && testDelimiter(delimColon));
  mapStatementKind(isCall ? "call" : "assignment");
  if (isCall) compileProcedureCall(*entry, token, sequenceMode);
  else compileAssignment(*entry, token, sequenceMode);
}

// "ожидается идентификатор" kind "|" value "|=" kind, for a keyword that starts no statement
void writeStatementDiagnostic(std::string_view text, const Token& t) {
  writeText(text);
  writeNumber(static_cast<int>(t.kind));
  writeChar('|');
  writeNumber(t.value);
  writeText("|=");
  writeNumber(static_cast<int>(t.kind));
}

// The same text as the line that stops the run.
[[noreturn]] void stopWithStatementDiagnostic(Stop stop, const Token& t) {
  char kind[24], value[24];
  std::string_view kindText = decimalText(kind, static_cast<int>(t.kind));
  fatal(stop, {kindText, "|", decimalText(value, t.value), "|=", kindText});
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
void compileStatementIn(bool statementPart) {
  checkStackDepth();
  bool sequenceMode = testKeyword(keywordBegin);
  std::size_t compound = sequenceMode && !statementPart ? mapStatementStart("compound") : noMapEntry;
  if (sequenceMode) advance();
  for (;;) {
    const Token* t = currentToken();
    std::size_t mapped = codeMap.wanted && t ? mapStatementStart(statementKind(*t)) : noMapEntry;
    if (t && t->kind == TokenKind::keyword) {
      switch (t->value) {
        case keywordEnd:
          break;
        case keywordInline:
          compileInline();
          break;
        case keywordWhile:
          compileWhile(sequenceMode);
          break;
        case keywordIf:
          compileIf(sequenceMode);
          break;
        default:  // in a sequence the keyword would start the next statement again
          if (sequenceMode) stopWithStatementDiagnostic(Stop::keywordStartsNoStatement, *t);
          writeStatementDiagnostic(stopKind(Stop::keywordStartsNoStatement).text(), *t);
      }
    } else if (t && t->kind == TokenKind::identifier) {
      compileIdentifierStatement(sequenceMode);
    } else {
      stopWithStatementDiagnostic(Stop::tokenStartsNoStatement, t ? *t : Token{TokenKind::delimiter, 0, 0});
    }
    mapStatementEnd(mapped);
    if (testKeyword(keywordEnd) || !sequenceMode) break;
  }
  if (sequenceMode) advance();
  mapStatementEnd(compound);
}
}  // namespace

void compileBlockBody(std::uint16_t frameSize, std::uint16_t returnPop) {
  output.currentBlock->codeOffset = outputPosition();
  output.currentBlock->hasCode = true;
  MappedRoutine* mapped = mappedRoutine(output.currentBlock);
  if (mapped) {
    mapped->entry = runtimeAddress(outputPosition());
    mapped->bodyToken = cursor.index;
    mapped->frameSize = frameSize;
  }
  emitEntryCode(frameSize);
  compileStatementIn(true);
  if (mapped) mapped->exit = runtimeAddress(outputPosition());
  emitExitCode(returnPop);
  if (mapped) mapped->end = runtimeAddress(outputPosition());
}

void compileStatement() { compileStatementIn(false); }
