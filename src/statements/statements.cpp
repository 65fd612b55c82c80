// Statements. Everything is compiled straight into the output: a forward jump is
// written with a zero displacement and patched as soon as its target is known.
#include "statements/statements.h"

#include "codegen/cursor.h"
#include "codegen/emit.h"
#include "codegen/runtime.h"
#include "driver/cp866.h"
#include "driver/fatal.h"
#include "driver/output.h"
#include "driver/stack_guard.h"
#include "expressions/expression.h"
#include "scanner/block_tree.h"

namespace {
// Points the rel16 operand that ends at `operandEnd` at `target`.
void patchJump(std::uint16_t operandEnd, std::uint16_t displacement) {
  setOutputPosition(static_cast<std::uint16_t>(operandEnd - 2));
  emitWord(displacement);
}

// pop ax; test al,1; jnz +3; jmp false exit             58 A8 01 75 03 E9 00 00
void emitConditionTest() {
  emitByte(0x58);
  emitByte(0xA8); emitByte(0x01);
  emitByte(0x75); emitByte(0x03);
  emitByte(0xE9); emitWord(0);
}

// jmp rel16 with the displacement still 0               E9 00 00
void emitJumpPlaceholder() {
  emitByte(0xE9); emitWord(0);
}

void compileCondition(std::int16_t level) {
  initWorkStack();
  pushWork(0, 0, 0);
  compileExpression(level, false);
  doneWorkStack();
}

void writeTraceLine(std::string_view text, std::uint16_t address) {
  writeText(text);
  writeNumber(address);
  writeLineEnd();
}

// WHILE condition DO statement
void compileWhile(std::uint16_t frameSize, std::int16_t level, bool sequenceMode) {
  advance();
  std::uint16_t loopStart = outputPosition();
  writeTraceLine("while ", runtimeAddress(loopStart));
  compileCondition(level);
  expectKeyword(keywordDo);
  writeLine("do");
  emitConditionTest();
  std::uint16_t bodyStart = outputPosition();
  compileStatement(frameSize, level, false, 0);
  emitByte(0xE9);
  auto distance = static_cast<std::uint16_t>(outputPosition() + 2 - loopStart);
  writeTraceLine("endwhile ", runtimeAddress(static_cast<std::uint16_t>(loopStart + distance - 2)));
  emitWord(static_cast<std::uint16_t>(-distance));
  auto falseExit = static_cast<std::uint16_t>(outputPosition() - bodyStart);
  patchJump(bodyStart, falseExit);
  if (sequenceMode) expectDelimiter(delimSemicolon);
  setOutputPosition(outputSize());
}

// A branch of an IF, starting at `start`, right after the jump that skips it: the statement
// and a jmp whose displacement stays 0 unless an ELSE follows; the jump before the branch
// is then pointed past it.
void compileBranch(std::uint16_t start, std::string_view endText, std::uint16_t frameSize, std::int16_t level) {
  compileStatement(frameSize, level, false, 0);
  emitJumpPlaceholder();
  auto length = static_cast<std::uint16_t>(outputPosition() - start);
  auto end = static_cast<std::uint16_t>(start + length);
  writeTraceLine(endText, runtimeAddress(end));
  patchJump(start, length);
  setOutputPosition(end);
}

// IF condition THEN statement [ELSE statement]
void compileIf(std::uint16_t frameSize, std::int16_t level, bool sequenceMode) {
  advance();
  writeText("if ");
  compileCondition(level);
  expectKeyword(keywordThen);
  emitConditionTest();
  std::uint16_t thenStart = outputPosition();
  writeTraceLine("then ", runtimeAddress(thenStart));
  compileBranch(thenStart, "endthen ", frameSize, level);
  if (testDelimiter(delimSemicolon)) {
    advance();
    writeLine("endif");
    return;
  }
  if (!testKeyword(keywordElse)) fatal(cp866(u8"else должно быть поблизости"));
  advance();
  std::uint16_t elseStart = outputPosition();
  writeTraceLine("else ", runtimeAddress(elseStart));
  compileBranch(elseStart, "endelse ", frameSize, level);
  if (!testDelimiter(delimSemicolon)) fatal(cp866(u8"; - отсутствует"));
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
    if (!currentIs(TokenKind::constant)) fatal(cp866(u8"ожидалась константа"));
    std::int64_t value = 0;
    bool converts = convertInlineItem(textAt(constantPool, currentToken()->ref), value);
    emitByte(converts ? static_cast<std::uint8_t>(value & 0xFF) : 0);
    if (!converts) fatal(cp866(u8"ожидалась целочисленная константа"));
    advance();
    if (!testDelimiter(delimClose)) expectDelimiter(delimSlash);
  } while (!testDelimiter(delimClose));
  expectDelimiter(delimClose);
  expectDelimiter(delimSemicolon);
}

// An identifier starts an assignment or a procedure call.
void compileIdentifierStatement(std::int16_t level, bool sequenceMode) {
  writeNumber(runtimeAddress(outputPosition()));
  writeText(" :");
  Token token = *currentToken();
  BlockRecord* block = declaringBlock(token);
  NameEntry* entry = block ? entryAt(block->identifiers, token.ref) : nullptr;
  if (!entry) {
    writeLine("internal error3");
    stopRun();
  }
  advance();
  bool isRoutine = entry->kind == kindFunction || entry->kind == kindProcedure;
  if (isRoutine && !(entry->kind == kindFunction && testDelimiter(delimColon)))
    compileProcedureCall(token, *entry, level, sequenceMode);
  else
    compileAssignment(token, level, sequenceMode);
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
}  // namespace

BlockRecord* declaringBlock(const Token& token) {
  BlockRecord* block = blockTree.currentBlock;
  while (block && block->level > token.value) block = block->parent;
  return block;
}

void compileStatement(std::uint16_t frameSize, std::int16_t level, bool isBlockBody, std::uint16_t returnPop) {
  checkStackDepth();
  if (isBlockBody) {
    blockTree.currentBlock->codeOffset = outputPosition();
    blockTree.currentBlock->hasCode = true;
    emitEntryCode(frameSize);
  }
  bool sequenceMode = testKeyword(keywordBegin);
  if (sequenceMode) advance();
  for (;;) {
    const Token* t = currentToken();
    if (t && t->kind == TokenKind::keyword) {
      switch (t->value) {
        case keywordEnd: break;
        case keywordInline: compileInline(); break;
        case keywordWhile: compileWhile(frameSize, level, sequenceMode); break;
        case keywordIf: compileIf(frameSize, level, sequenceMode); break;
        default:
          writeStatementDiagnostic(cp866(u8"ожидается идентификатор"), *t);
          if (sequenceMode) {   // the keyword would start the sequence's next statement again
            writeLineEnd();
            stopRun();
          }
      }
    } else if (t && t->kind == TokenKind::identifier) {
      compileIdentifierStatement(level, sequenceMode);
    } else {
      Token shown = t ? *t : Token{TokenKind::delimiter, 0, 0};
      writeStatementDiagnostic("Error!", shown);
      writeLineEnd();
      stopRun();
    }
    if (testKeyword(keywordEnd) || !sequenceMode) break;
  }
  if (sequenceMode) advance();
  if (isBlockBody) emitExitCode(returnPop);
}
