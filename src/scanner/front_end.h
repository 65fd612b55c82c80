// The scanner's part of one compilation: the source being read, the scan's state, the
// tokens, the block tree and the cursor the parser reads the tokens through. The
// compilation that owns it (expressions/compilation.h) passes it to every function of
// this folder; the run's own ground (output, stop, warnings) is reached through `run`.
#pragma once

#include <cstddef>

#include "scanner/block_tree.h"
#include "scanner/scan_state.h"
#include "scanner/source_reader.h"
#include "scanner/tokens.h"
#include "support/run_state.h"

// The parser reads the token list strictly forward through one cursor, which never moves back.
struct TokenCursor {
  std::size_t index = 0;  // 0-based position of the current token in the token list
};

struct FrontEnd {
  RunState& run;
  SourceReader source{};
  ScanState state{};
  TokenStore tokens{};
  BlockTree tree{};
  TokenCursor cursor{};
};
