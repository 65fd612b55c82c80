// Code sequences of the run-time model that need the block tree.
#include "codegen/runtime.h"

#include "driver/output.h"
#include "scanner/block_tree.h"

NameEntry* emitTracedFrameWalk(const Token& token, std::int16_t level) {
  emitFramePointerToDi();
  BlockRecord* block = blockTree.currentBlock;
  for (std::int32_t n = level; n > token.value; --n) {
    writeChar('>');
    emitStaticLinkStep();
    block = block ? block->parent : nullptr;
  }
  return block ? entryAt(block->identifiers, token.ref) : nullptr;
}
