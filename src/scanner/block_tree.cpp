// Block tree: opening and closing blocks at the block keywords, declaring names and
// resolving uses. A name is visible through the open blocks that declare it; the
// innermost declaration is the last binding of the name, so a look-up costs one hash.
#include "scanner/block_tree.h"

#include <algorithm>

#include "scanner/front_end.h"
#include "support/output.h"

namespace {
constexpr std::size_t blockNameCapacity = 64;

// The text of a name id, for the tree's hash index.
auto nameTextIn(const BlockTree& tree) {
  return [&tree](std::uint32_t id) -> std::string_view { return tree.names[id - 1].text; };
}

std::uint32_t findName(const BlockTree& tree, std::string_view text) {
  return indexFind(tree.nameIndex, text, nameTextIn(tree));
}

// Enters a name that the block's table does not hold yet, and makes it visible there.
std::uint16_t declareIn(BlockTree& tree, BlockRecord* block, std::string_view text, std::uint32_t id) {
  std::uint16_t ref = appendName(text, block->identifiers);
  if (id == 0) {
    tree.names.push_back(VisibleName{block->identifiers.entries.back()->text});
    id = static_cast<std::uint32_t>(tree.names.size());
    indexInsert(tree.nameIndex, id, nameTextIn(tree));
  }
  VisibleName& name = tree.names[id - 1];
  tree.bindings.push_back(ScopeBinding{block, ref, name.top});
  name.top = static_cast<std::uint32_t>(tree.bindings.size());
  block->visibleNames.push_back(id);
  return ref;
}

// A block closes: its names are no longer visible.
void closeBlock(BlockTree& tree, BlockRecord* block) {
  for (std::uint32_t id : block->visibleNames) {
    VisibleName& name = tree.names[id - 1];
    if (name.top && tree.bindings[name.top - 1].block == block) name.top = tree.bindings[name.top - 1].below;
  }
}

const ScopeBinding* innermostBinding(const BlockTree& tree, std::uint32_t id) {
  if (id == 0 || tree.names[id - 1].top == 0) return nullptr;
  return &tree.bindings[tree.names[id - 1].top - 1];
}

void openRoutineBlock(FrontEnd& f) {
  BlockTree& tree = f.tree;
  BlockRecord* parent = tree.scanBlock;
  BlockRecord& block = tree.blocks.emplace_back();
  block.number = static_cast<std::uint32_t>(tree.blocks.size() - 1);
  block.start = tokenCount(f.tokens);
  block.parent = parent;
  if (!parent->firstChild) {
    parent->firstChild = &block;
    writeText(f.run.out, "ok:");
    writeNumber(f.run.out, block.start);
    writeLineEnd(f.run.out);
    block.level = static_cast<std::int16_t>(parent->level + 1);
    writeNumber(f.run.out, block.level);
    writeLineEnd(f.run.out);
  } else {
    parent->lastChild->nextSibling = &block;
    block.level = parent->lastChild->level;
  }
  parent->lastChild = &block;
  tree.scanBlock = &block;
}
}  // namespace

void createRootBlock(BlockTree& tree) {
  BlockRecord& root = tree.blocks.emplace_back();
  root.name = "MainProgram";
  tree.rootBlock = &root;
  tree.scanBlock = &root;
}

void blockKeyword(FrontEnd& f, std::int16_t keyword) {
  BlockRecord* block = f.tree.scanBlock;
  bool shapesBlocks = keyword == keywordFunction || keyword == keywordProcedure || keyword == keywordBegin ||
                      keyword == keywordEnd || keyword == keywordCase || keyword == keywordRecord;
  if (!shapesBlocks) return;
  if (!block) {  // after the main program's final END only the period may follow
    stopScan(f, 10, keywordTable[keyword]);
    return;
  }
  switch (keyword) {
    case keywordFunction:
    case keywordProcedure:
      openRoutineBlock(f);
      break;
    case keywordBegin:
      if (block->declEnd != 0) {
        ++block->blockEnd;
      } else if (block->blockEnd != 0) {
        stopScan(f, 9, "BEGIN");
      } else {
        block->declEnd = tokenCount(f.tokens);
        block->blockEnd = 1;
      }
      break;
    case keywordEnd:
      if (block->blockEnd == 0) {
        stopScan(f, 10, "END");
        return;
      }
      --block->blockEnd;
      if (block->declEnd != 0 && block->blockEnd == 0) {
        block->blockEnd = tokenCount(f.tokens);
        closeBlock(f.tree, block);
        f.tree.scanBlock = block->parent;
      }
      break;
    case keywordRecord:
      if (block->declEnd == 0) ++block->blockEnd;
      else stopScan(f, 9, "RECORD");
      break;
    case keywordCase:
      if (block->declEnd != 0) ++block->blockEnd;
      else stopScan(f, 10, "CASE");
      break;
  }
}

void bindIdentifier(FrontEnd& f, std::string_view text) {
  BlockRecord* block = f.tree.scanBlock;
  if (!block) {  // after the main program's final END
    stopScan(f, 8, text);
    return;
  }
  std::uint32_t id = findName(f.tree, text);
  const ScopeBinding* binding = innermostBinding(f.tree, id);
  if (block->name.empty()) {  // the routine's name, entered in the enclosing block
    block->name = std::string(text.substr(0, blockNameCapacity));
    if (binding) {  // a routine may not reuse a name visible around it
      stopScan(f, 7, text);
      return;
    }
    std::uint16_t ref = declareIn(f.tree, block->parent, text, id);
    appendToken(f.tokens, TokenKind::identifier, static_cast<std::int16_t>(-block->parent->level), ref);
    return;
  }
  if (block->declEnd == 0 && !f.state.afterColonOrOf) {  // a declaration
    if (binding && binding->block == block) {
      stopScan(f, 7, text);
      return;
    }
    std::uint16_t ref = declareIn(f.tree, block, text, id);
    appendToken(f.tokens, TokenKind::identifier, block->level, ref);
    return;
  }
  if (!binding) {  // a use
    stopScan(f, 8, text);
    return;
  }
  appendToken(f.tokens, TokenKind::identifier, binding->block->level, binding->ref);
}

BlockRecord* childStartingAt(BlockTree& tree, BlockRecord* parent, std::int64_t start) {
  auto& blocks = tree.blocks;
  auto found = std::lower_bound(blocks.begin(), blocks.end(), start,
                                [](const BlockRecord& b, std::int64_t s) { return b.start < s; });
  // The root also has start 1; a routine's keyword can be token 1 as well.
  for (; found != blocks.end() && found->start == start; ++found)
    if (found->parent == parent && &*found != tree.rootBlock) return &*found;
  return nullptr;
}
