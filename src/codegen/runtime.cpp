// Code sequences of the run-time model that need the block tree.
#include "codegen/runtime.h"

#include "scanner/block_tree.h"
#include "support/output.h"

void emitTracedStaticLinkWalk(std::int16_t declaringLevel) {
  emitFramePointerToDi();
  for (std::int32_t n = currentLevel(); n > declaringLevel; --n) {
    writeChar('>');
    emitStaticLinkStep();
  }
}

NameEntry* declaringEntry(const Token& token) {
  BlockRecord* block = output.currentBlock;
  while (block && block->level > token.value) block = block->parent;
  return block ? entryAt(block->identifiers, token.ref) : nullptr;
}
