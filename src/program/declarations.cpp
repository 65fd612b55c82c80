// Declarations: VAR sections with their listing lines.
#include "program/declarations.h"

#include "codegen/code_map.h"
#include "codegen/emit.h"
#include "scanner/cursor.h"
#include "support/cp866.h"
#include "support/fatal.h"
#include "support/output.h"
#include "scanner/block_tree.h"
#include "scanner/numbers.h"
#include "scanner/tokens.h"

namespace {
constexpr std::uint32_t maxFrameSize = 65535;

// Grows the frame by `size` bytes and gives the variable its place.
void placeVariable(NameEntry& entry, std::uint16_t& frameSize, std::uint32_t size) {
  if (frameSize + size > maxFrameSize) fatal(Stop::tooManyVariables);
  frameSize = static_cast<std::uint16_t>(frameSize + size);
  entry.address = static_cast<std::int16_t>(frameSize);
  entry.size = static_cast<std::int16_t>(size);
}

DimNode* appendDimNode(DimNode* node) {
  DimNode* next = newDimNode();
  next->prev = node;
  node->next = next;
  return next;
}

void listVariable(const NameEntry& entry) {
  writeText(entry.text);
  writeText(" | ");
  writeText(kindNames[entry.kind + 4]);
  writeText(" | bp-");
  writeNumber(entry.address);
  writeText(" | ");
  writeNumber(static_cast<std::uint16_t>(entry.size));
  writeLineEnd();
  for (const DimNode* node = entry.descriptor; node; node = node->next) {
    writeNumber(node->low);
    writeText(" .. ");
    writeNumber(node->high);
    writeText(" * ");
    writeNumber(node->stride);
    writeText(" of ");
    writeText(kindNames[node->elemKind + 4]);
    writeLineEnd();
  }
}

// The bound under the cursor, an Integer constant, of which the low 16 bits count.
std::int16_t boundValue() {
  std::int32_t value = 0;
  (void)readsAsInteger(textAt(constantPool, currentToken()->ref), value);
  return static_cast<std::int16_t>(value);
}

// ARRAY [low = high, ...] OF type, with the cursor on ARRAY. Leaves the element type current.
void compileArray(NameEntry& entry, std::uint16_t& frameSize) {
  DimNode* node = newDimNode();
  entry.descriptor = node;
  entry.kind = typeArray;
  advance();
  expectDelimiter(delimBracketOpen);
  for (;;) {
    if (!currentIs(TokenKind::constant)) fatal(Stop::lowBoundNotConstant);
    if (currentToken()->value != typeInteger) fatal(Stop::lowBoundNotInteger);
    node->low = boundValue();
    advance();
    expectDelimiter(delimEquals);
    if (!currentIs(TokenKind::constant)) fatal(Stop::highBoundNotConstant);
    if (currentToken()->value != typeInteger) fatal(Stop::highBoundNotInteger);
    node->high = boundValue();
    if (node->high < node->low) fatal(Stop::boundsReversed);
    advance();
    if (!testDelimiter(delimComma) && !testDelimiter(delimBracketClose)) fatal(Stop::bracketCloseExpected);
    if (testDelimiter(delimBracketClose)) break;
    advance();
    node->elemKind = typeArray;
    node = appendDimNode(node);
  }
  expectDelimiter(delimBracketClose);
  expectKeyword(keywordOf);
  if (!currentIs(TokenKind::keyword)) fatal(Stop::elementTypeExpected);
  switch (currentToken()->value) {
    case keywordString:
      node->elemKind = typeString;
      node = appendDimNode(node);
      node->low = 0;
      node->high = 255;
      node->stride = 1;
      node->elemKind = typeChar;
      break;
    case keywordWord:
    case keywordInteger:
      node->stride = 2;
      node->elemKind = typeInteger;
      break;
    case keywordReal:
      node->stride = 4;
      node->elemKind = typeReal;
      break;
    case keywordBoolean:
      node->stride = 1;
      node->elemKind = typeBoolean;
      break;
    case keywordByte:
      node->stride = 1;
      node->elemKind = typeByte;
      break;
    case keywordChar:
      node->stride = 1;
      node->elemKind = typeChar;
      break;
    default:
      fatal(Stop::notAnElementType);
  }
  // Strides from the innermost dimension outwards; the bounds are ordered, so every
  // count is positive and the sizes are exact until they pass the frame's limit.
  std::uint64_t size = node->stride;
  for (; node->prev; node = node->prev) {
    size *= static_cast<std::uint64_t>(node->high - node->low + 1);
    if (size > maxFrameSize) fatal(Stop::tooManyVariables);
    node->prev->stride = static_cast<std::uint16_t>(size);
  }
  size = static_cast<std::uint64_t>(node->high - node->low + 1) * node->stride;
  if (size > maxFrameSize) fatal(Stop::tooManyVariables);
  placeVariable(entry, frameSize, static_cast<std::uint32_t>(size));
}
}  // namespace

// name ":" type ";" { name ":" type ";" }
void compileDeclarations(std::uint16_t& frameSize) {
  while (currentIs(TokenKind::identifier)) {
    NameEntry* entry = entryAt(output.currentBlock->identifiers, currentToken()->ref);
    if (!entry) fatal(Stop::declaredNameWithoutEntry);
    advance();
    if (!testDelimiter(delimColon)) fatal(Stop::colonExpected);
    advance();
    if (!currentIs(TokenKind::keyword)) fatal(Stop::typeExpected);
    std::int16_t type = currentToken()->value;
    if (type != keywordArray) entry->descriptor = nullptr;
    switch (type) {
      case keywordArray:
        compileArray(*entry, frameSize);
        break;
      case keywordString: {
        DimNode* node = newDimNode();
        *node = DimNode{1, 0, 255, typeChar, nullptr, nullptr};
        entry->descriptor = node;
        entry->kind = typeString;
        placeVariable(*entry, frameSize, 256);
        break;
      }
      case keywordWord:
      case keywordInteger:
        entry->kind = typeInteger;
        placeVariable(*entry, frameSize, 2);
        break;
      case keywordByte:
        entry->kind = typeByte;
        placeVariable(*entry, frameSize, 1);
        break;
      case keywordReal:
        entry->kind = typeReal;
        placeVariable(*entry, frameSize, 4);
        break;
      case keywordBoolean:
        entry->kind = typeBoolean;
        placeVariable(*entry, frameSize, 1);
        break;
      case keywordChar:
        entry->kind = typeChar;
        placeVariable(*entry, frameSize, 1);
        break;
      default:
        fatal(Stop::notAType);
    }
    listVariable(*entry);
    mapVariable(output.currentBlock, *entry, false);
    advance();
    if (!testDelimiter(delimSemicolon)) fatal(Stop::semicolonAfterDeclaration);
    advance();
  }
  if (testDelimiter(delimPeriod) || testDelimiter(delimSemicolon)) fatal(Stop::beginAfterDeclarations);
}
