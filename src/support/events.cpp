// Compile events.
#include "support/events.h"

// Keeps the compile's event list short by merging: a new piece joins the last event when kind and
// token match, otherwise it starts its own event.
void recordBytes(CompileEvents& events, EventKind kind, std::uint16_t at, const std::uint8_t* bytes, std::size_t count,
                 std::string_view waitsFor) {
  std::size_t token = eventToken(events);
  auto text = reinterpret_cast<const char*>(bytes);
  if (kind == EventKind::emit && !events.list.empty()) {
    CompileEvent& last = events.list.back();
    // The sum is wider than 16 bits, so it cannot wrap: three bytes at 256 are joined only by an
    // emit at 259.
    if (last.kind == EventKind::emit && last.token == token && last.at + last.bytes.size() == at) {
      last.bytes.append(text, count);
      return;
    }
  }
  events.list.push_back(CompileEvent{kind, token, at, std::string(text, count), std::string(waitsFor)});
}

void recordTrace(CompileEvents& events, std::string_view text) {
  if (text.empty()) return;
  std::size_t token = eventToken(events);
  if (!events.list.empty()) {
    CompileEvent& last = events.list.back();
    if (last.kind == EventKind::trace && last.token == token) {
      last.bytes.append(text);
      return;
    }
  }
  events.list.push_back(CompileEvent{EventKind::trace, token, 0, std::string(text), {}});
}
