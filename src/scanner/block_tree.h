// Block tree: the main program and every procedure and function, nested as in the
// source, with their identifier tables. Built during the scan; every identifier is
// declared in, or resolved through, the blocks that are open at that point.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "scanner/tokens.h"

struct BlockRecord {
  std::int32_t declEnd = 0;   // token number of the BEGIN of the statement part; 0 until seen
  std::int32_t blockEnd = 0;  // open: BEGIN/CASE/RECORD nesting counter; closed: token number of its END
  std::int32_t start = 1;     // token number of the PROCEDURE or FUNCTION keyword; 1 for the main program
  std::int16_t level = 0;     // 0 for the main program, parent's level + 1 otherwise
  std::uint32_t number = 0;   // place in the order of creation; 0 for the main program
  std::string name;           // first identifier after the keyword, at most 64 characters
  BlockRecord* firstChild = nullptr;
  BlockRecord* nextSibling = nullptr;
  BlockRecord* parent = nullptr;
  NameTable identifiers;                    // names declared in this block, in order
  BlockRecord* lastChild = nullptr;         // end of the child chain, for appending
  std::vector<std::uint32_t> visibleNames;  // the visible-name ids of the identifiers, in table order
};

// One declaration of a name in an open block; the declarations of a name form a
// stack through `below`, innermost on top.
struct ScopeBinding {
  BlockRecord* block;   // the open block whose table holds the name
  std::uint16_t ref;    // the name's index in that table
  std::uint32_t below;  // the binding it hides (1-based in `bindings`), 0 for none
};

struct VisibleName {
  std::string_view text;  // the name, as stored in the table of its first declaration
  std::uint32_t top = 0;  // its innermost binding (1-based in `bindings`), 0 when not visible
};

struct BlockTree {
  std::deque<BlockRecord> blocks;  // every block, in order of creation (so of `start`)
  BlockRecord* rootBlock = nullptr;
  BlockRecord* scanBlock = nullptr;    // the block the scanner is in; none after the final END
  std::vector<VisibleName> names;      // every name declared so far (ids are 1-based)
  TextIndex nameIndex;                 // text -> name id
  std::vector<ScopeBinding> bindings;  // declarations in open blocks, and spent ones
};

struct FrontEnd;

void createRootBlock(BlockTree& tree);
void blockKeyword(FrontEnd& f, std::int16_t keyword);     // after the keyword's token was appended
void bindIdentifier(FrontEnd& f, std::string_view text);  // appends the identifier's token, or stops the scan
// The child of `parent` whose PROCEDURE or FUNCTION keyword is token number `start`, or none.
BlockRecord* childStartingAt(BlockTree& tree, BlockRecord* parent, std::int64_t start);
