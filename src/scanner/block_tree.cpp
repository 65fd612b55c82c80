// Block tree: opening and closing blocks at the block keywords, declaring names and
// resolving uses. A name is visible through the open blocks that declare it; the
// innermost declaration is the last binding of the name, so a look-up costs one hash.
#include "scanner/block_tree.h"

#include <algorithm>

#include "support/output.h"
#include "scanner/scan_state.h"

BlockTree blockTree;

namespace {
constexpr std::size_t blockNameCapacity = 64;

std::string_view nameText(std::uint32_t id) { return blockTree.names[id - 1].text; }

std::uint32_t findName(std::string_view text) { return indexFind(blockTree.nameIndex, text, nameText); }

// Enters a name that the block's table does not hold yet, and makes it visible there.
std::uint16_t declareIn(BlockRecord* block, std::string_view text, std::uint32_t id) {
  std::uint16_t ref = appendName(text, block->identifiers);
  if (id == 0) {
    blockTree.names.push_back(VisibleName{block->identifiers.entries.back()->text});
    id = static_cast<std::uint32_t>(blockTree.names.size());
    indexInsert(blockTree.nameIndex, id, nameText);
  }
  VisibleName& name = blockTree.names[id - 1];
  blockTree.bindings.push_back(ScopeBinding{block, ref, name.top});
  name.top = static_cast<std::uint32_t>(blockTree.bindings.size());
  block->visibleNames.push_back(id);
  return ref;
}

// A block closes: its names are no longer visible.
void closeBlock(BlockRecord* block) {
  for (std::uint32_t id : block->visibleNames) {
    VisibleName& name = blockTree.names[id - 1];
    if (name.top && blockTree.bindings[name.top - 1].block == block) name.top = blockTree.bindings[name.top - 1].below;
  }
}

const ScopeBinding* innermostBinding(std::uint32_t id) {
  if (id == 0 || blockTree.names[id - 1].top == 0) return nullptr;
  return &blockTree.bindings[blockTree.names[id - 1].top - 1];
}

void openRoutineBlock() {
  BlockRecord* parent = blockTree.scanBlock;
  BlockRecord& block = blockTree.blocks.emplace_back();
  block.start = tokenCount();
  block.parent = parent;
  if (!parent->firstChild) {
    parent->firstChild = &block;
    writeText("ok:");
    writeNumber(block.start);
    writeLineEnd();
    block.level = static_cast<std::int16_t>(parent->level + 1);
    writeNumber(block.level);
    writeLineEnd();
  } else {
    parent->lastChild->nextSibling = &block;
    block.level = parent->lastChild->level;
  }
  parent->lastChild = &block;
  blockTree.scanBlock = &block;
}
}  // namespace

void resetBlockTree() { blockTree = BlockTree{}; }

void createRootBlock() {
  BlockRecord& root = blockTree.blocks.emplace_back();
  root.name = "MainProgram";
  blockTree.rootBlock = &root;
  blockTree.scanBlock = &root;
}

void blockKeyword(std::int16_t keyword) {
  BlockRecord* block = blockTree.scanBlock;
  bool shapesBlocks = keyword == keywordFunction || keyword == keywordProcedure || keyword == keywordBegin ||
                      keyword == keywordEnd || keyword == keywordCase || keyword == keywordRecord;
  if (!shapesBlocks) return;
  if (!block) {  // after the main program's final END only the period may follow
    stopScan(10, keywordTable[keyword]);
    return;
  }
  switch (keyword) {
    case keywordFunction:
    case keywordProcedure:
      openRoutineBlock();
      break;
    case keywordBegin:
      if (block->declEnd != 0) {
        ++block->blockEnd;
      } else if (block->blockEnd != 0) {
        stopScan(9, "BEGIN");
      } else {
        block->declEnd = tokenCount();
        block->blockEnd = 1;
      }
      break;
    case keywordEnd:
      if (block->blockEnd == 0) {
        stopScan(10, "END");
        return;
      }
      --block->blockEnd;
      if (block->declEnd != 0 && block->blockEnd == 0) {
        block->blockEnd = tokenCount();
        closeBlock(block);
        blockTree.scanBlock = block->parent;
      }
      break;
    case keywordRecord:
      if (block->declEnd == 0) ++block->blockEnd;
      else stopScan(9, "RECORD");
      break;
    case keywordCase:
      if (block->declEnd != 0) ++block->blockEnd;
      else stopScan(10, "CASE");
      break;
  }
}

void bindIdentifier(std::string_view text) {
  BlockRecord* block = blockTree.scanBlock;
  if (!block) {  // after the main program's final END
    stopScan(8, text);
    return;
  }
  std::uint32_t id = findName(text);
  const ScopeBinding* binding = innermostBinding(id);
  if (block->name.empty()) {  // the routine's name, entered in the enclosing block
    block->name = std::string(text.substr(0, blockNameCapacity));
    if (binding) {  // a routine may not reuse a name visible around it
      stopScan(7, text);
      return;
    }
    std::uint16_t ref = declareIn(block->parent, text, id);
    appendToken(TokenKind::identifier, static_cast<std::int16_t>(-block->parent->level), ref);
    return;
  }
  if (block->declEnd == 0 && !scanState.afterColonOrOf) {  // a declaration
    if (binding && binding->block == block) {
      stopScan(7, text);
      return;
    }
    std::uint16_t ref = declareIn(block, text, id);
    appendToken(TokenKind::identifier, block->level, ref);
    return;
  }
  if (!binding) {  // a use
    stopScan(8, text);
    return;
  }
  appendToken(TokenKind::identifier, binding->block->level, binding->ref);
}

BlockRecord* childStartingAt(BlockRecord* parent, std::int64_t start) {
  auto& blocks = blockTree.blocks;
  auto found = std::lower_bound(blocks.begin(), blocks.end(), start,
                                [](const BlockRecord& b, std::int64_t s) { return b.start < s; });
  // The root also has start 1; a routine's keyword can be token 1 as well.
  for (; found != blocks.end() && found->start == start; ++found)
    if (found->parent == parent && &*found != blockTree.rootBlock) return &*found;
  return nullptr;
}
