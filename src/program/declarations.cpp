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
// Reads the declarations of a VAR section through the token cursor and fills in the name entry of
// each variable. The type decides kind, size and descriptor; placeVariable then gives the variable
// the next stretch of the frame. Arrays take a longer way: compileArray first builds a chain of
// dimension nodes from left to right, then works out strides from right to left, and only then
// knows the size to place. The caller's frameSize is the running total throughout, so the order of
// declarations fixes the addresses.
constexpr std::uint32_t maxFrameSize = 65535;

// Grows the frame by `size` bytes and gives the variable its place.
void placeVariable(Compilation& c, NameEntry& entry, std::uint16_t& frameSize, std::uint32_t size) {
  // The sum is formed in 32 bits, so it cannot wrap before the comparison; a frame of exactly
  // 65535 bytes still passes.
  if (frameSize + size > maxFrameSize) fatal(c.run, Stop::tooManyVariables);
  frameSize = static_cast<std::uint16_t>(frameSize + size);
  // Taken after the growth, because the address is the distance from bp down to the variable's
  // lowest byte: with 4 bytes in use, a 2-byte variable gets 6 and occupies bp-6 and bp-5.
  entry.address = static_cast<std::int16_t>(frameSize);
  entry.size = static_cast<std::int16_t>(size);
}

DimNode* appendDimNode(Compilation& c, DimNode* node) {
  // Linked both ways: listVariable follows next from the outermost dimension, and the stride pass
  // in compileArray follows prev back from the innermost.
  DimNode* next = newDimNode(c.front.tokens);
  next->prev = node;
  node->next = next;
  return next;
}

void listVariable(Compilation& c, const NameEntry& entry) {
  writeText(c.run.out, entry.text);
  writeText(c.run.out, " | ");
  writeText(c.run.out, languageType(entry.kind).listingName);
  writeText(c.run.out, " | bp-");
  writeNumber(c.run.out, entry.address);
  writeText(c.run.out, " | ");
  // The size is stored in a signed 16-bit field, so the cast restores sizes above 32767: 40000 is
  // held as -25536 and still prints as 40000.
  writeNumber(c.run.out, static_cast<std::uint16_t>(entry.size));
  writeLineEnd(c.run.out);
  // A variable without dimensions has a null descriptor and gets no further lines.
  for (const DimNode* node = entry.descriptor; node; node = node->next) {
    writeNumber(c.run.out, node->low);
    writeText(c.run.out, " .. ");
    writeNumber(c.run.out, node->high);
    writeText(c.run.out, " * ");
    writeNumber(c.run.out, node->stride);
    writeText(c.run.out, " of ");
    writeText(c.run.out, languageType(node->elemKind).listingName);
    writeLineEnd(c.run.out);
  }
}

// The bound under the cursor, an Integer constant, of which the low 16 bits count.
std::int16_t boundValue(Compilation& c) {
  std::int32_t value = 0;
  (void)readsAsInteger(textAt(c.front.tokens.constants, currentToken(c.front)->ref), value);
  // Constants above 32767 wrap to negative bounds: 65535 becomes -1, so [65535 = 1] declares the
  // three indices -1, 0 and 1.
  return static_cast<std::int16_t>(value);
}

// ARRAY [low = high, ...] OF type, with the cursor on ARRAY. Leaves the element type current.
void compileArray(Compilation& c, NameEntry& entry, std::uint16_t& frameSize) {
  DimNode* node = newDimNode(c.front.tokens);
  entry.descriptor = node;
  entry.kind = typeArray;
  advance(c.front);
  expectDelimiter(c.front, delimBracketOpen);
  for (;;) {
    if (!currentIs(c.front, TokenKind::constant)) fatal(c.run, Stop::lowBoundNotConstant);
    if (currentToken(c.front)->value != typeInteger) fatal(c.run, Stop::lowBoundNotInteger);
    node->low = boundValue(c);
    advance(c.front);
    expectDelimiter(c.front, delimEquals);
    if (!currentIs(c.front, TokenKind::constant)) fatal(c.run, Stop::highBoundNotConstant);
    if (currentToken(c.front)->value != typeInteger) fatal(c.run, Stop::highBoundNotInteger);
    node->high = boundValue(c);
    // Equal bounds are accepted and give one element. The size computation below relies on this
    // check for a count of at least 1.
    if (node->high < node->low) fatal(c.run, Stop::boundsReversed);
    advance(c.front);
    if (!testDelimiter(c.front, delimComma) && !testDelimiter(c.front, delimBracketClose))
      fatal(c.run, Stop::bracketCloseExpected);
    // The bracket stays current here and is consumed by the expectDelimiter after the loop.
    if (testDelimiter(c.front, delimBracketClose)) break;
    advance(c.front);
    // Another dimension follows, so this one's elements are themselves arrays. Its stride has to
    // wait until the size of everything inside it is known.
    node->elemKind = typeArray;
    node = appendDimNode(c, node);
  }
  expectDelimiter(c.front, delimBracketClose);
  expectKeyword(c.front, keywordOf);
  if (!currentIs(c.front, TokenKind::keyword)) fatal(c.run, Stop::elementTypeExpected);
  TypeCode element = typeNamedBy(currentToken(c.front)->value);
  if (!element) fatal(c.run, Stop::notAnElementType);
  if (element == typeString) {  // a string is one more dimension: its characters, indexed 0..255
    node->elemKind = typeString;
    node = appendDimNode(c, node);
    node->low = 0;
    node->high = 255;
    node->stride = 1;
    node->elemKind = typeChar;
  } else {
    node->stride = static_cast<std::uint16_t>(languageType(element).size);
    node->elemKind = static_cast<std::uint8_t>(element);
  }
  // Strides from the innermost dimension outwards; the bounds are ordered, so every
  // count is positive and the sizes are exact until they pass the frame's limit.
  std::uint64_t size = node->stride;
  // For [1 = 3, 0 = 4] with 2-byte elements, the inner node has stride 2 and count 5, so the outer
  // stride becomes 10. The limit is checked before each narrowing to 16 bits.
  for (; node->prev; node = node->prev) {
    size *= static_cast<std::uint64_t>(node->high - node->low + 1);
    if (size > maxFrameSize) fatal(c.run, Stop::tooManyVariables);
    node->prev->stride = static_cast<std::uint16_t>(size);
  }
  // The loop stops at the outermost node without multiplying by its count, so that is done here: 3
  // * 10 = 30 bytes in the same example.
  size = static_cast<std::uint64_t>(node->high - node->low + 1) * node->stride;
  if (size > maxFrameSize) fatal(c.run, Stop::tooManyVariables);
  placeVariable(c, entry, frameSize, static_cast<std::uint32_t>(size));
}
}  // namespace

// name ":" type ";" { name ":" type ";" }
void compileDeclarations(Compilation& c, std::uint16_t& frameSize) {
  while (currentIs(c.front, TokenKind::identifier)) {
    // The token's ref is an index into the identifier table of the block that declares the name,
    // here the block being compiled.
    NameEntry* entry = entryAt(c.back.block->identifiers, currentToken(c.front)->ref);
    if (!entry) fatal(c.run, Stop::declaredNameWithoutEntry);
    advance(c.front);
    if (!testDelimiter(c.front, delimColon)) fatal(c.run, Stop::colonExpected);
    advance(c.front);
    if (!currentIs(c.front, TokenKind::keyword)) fatal(c.run, Stop::typeExpected);
    std::int16_t type = currentToken(c.front)->value;
    // Variables without dimensions must end up with a null descriptor, which ends the listing loop
    // at once; strings get their single node below.
    if (type != keywordArray) entry->descriptor = nullptr;
    if (type == keywordArray) {
      compileArray(c, *entry, frameSize);
    } else {
      TypeCode named = typeNamedBy(type);
      if (!named) fatal(c.run, Stop::notAType);
      if (named == typeString) {  // its characters, indexed 0..255
        DimNode* node = newDimNode(c.front.tokens);
        *node = DimNode{1, 0, 255, typeChar, nullptr, nullptr};
        entry->descriptor = node;
      }
      entry->kind = named;
      placeVariable(c, *entry, frameSize, static_cast<std::uint32_t>(languageType(named).size));
    }
    // Comes after placement because the listing prints the address and size that placeVariable
    // stored.
    listVariable(c, *entry);
    mapVariable(c.back.map, c.back.block, *entry, false);
    // Both branches leave the cursor on the last type keyword, for an array its element type, so
    // one step reaches the semicolon.
    advance(c.front);
    if (!testDelimiter(c.front, delimSemicolon)) fatal(c.run, Stop::semicolonAfterDeclaration);
    advance(c.front);
  }
  // Other tokens that end the section are left current for the caller.
  if (testDelimiter(c.front, delimPeriod) || testDelimiter(c.front, delimSemicolon))
    fatal(c.run, Stop::beginAfterDeclarations);
}
