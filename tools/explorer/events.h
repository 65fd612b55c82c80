// events: what the one pass did after each token (bytes emitted, a placeholder written or
// patched, a call fixed up, trace lines written), for the compile replay, and the placeholders
// a stopped compilation left unpatched, which the listing marks as such.
#pragma once

#include <string>
#include <vector>

namespace explorer {

// A placeholder that no later patch or fix-up wrote into: the run-time address of its
// instruction and what it waits for ("jump", "call NAME"). A jump to the very next instruction
// keeps its zero operand and has no patch event.
struct OpenPlaceholder {
  int at = 0;
  std::string waitsFor;
};

struct CompileReplay {
  std::string
      eventsJson;  // [{"token", "index", "line", "column", "kind", "at", "bytes"}, {"token", "kind": "trace", "text"}]
  std::vector<OpenPlaceholder> open;
};

// Compiles `source` (UTF-8) again with its events recorded; without `withEvents` only the
// open placeholders are kept (eventsJson stays empty).
CompileReplay replayOf(const std::string& source, bool withEvents = true);

}  // namespace explorer
