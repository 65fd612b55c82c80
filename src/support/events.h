// Compile events: what the one pass did, in order, each tied to the token the parser stood
// on: bytes emitted at a position, a placeholder written, a placeholder patched, a call
// fixed up at the end, and the trace written. Recorded only when a caller asks for them.
// The bytes emitted and the trace written are not recorded write by write: the parser
// catches up at each token it passes (one test of a null pointer per token when no one
// asks), and the code generator before each placeholder and patch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class EventKind : std::uint8_t { emit, placeholder, patch, fixup, trace };

struct CompileEvent {
  EventKind kind = EventKind::emit;
  std::size_t token = 0;  // 0-based index of the token current when it happened
  std::uint16_t at = 0;   // run-time address of the first byte (the file position + 256); not for the trace
  std::string bytes;      // the bytes written, or the trace's text (CP866)
  std::string waitsFor;   // a placeholder: what it waits for ("jump", or "call" and the routine's name)
};

struct CompileEvents {
  std::vector<CompileEvent> list;
  const std::size_t* token = nullptr;  // the parser's cursor, read at each event
  // Records what was emitted and written since the last call; set by the code generator,
  // which owns the code image (`owner`).
  void (*catchUp)(void* owner) = nullptr;
  void* owner = nullptr;
  std::string flushedTrace;     // the trace's bytes that left the output buffer, as written
  std::uint64_t traceDone = 0;  // bytes of the trace already recorded as events
  std::uint32_t codeDone = 0;   // output position up to which emitted bytes are recorded
};

inline std::size_t eventToken(const CompileEvents& events) { return events.token ? *events.token : 0; }
inline void catchUpEvents(CompileEvents& events) {
  if (events.catchUp) events.catchUp(events.owner);
}

// Bytes written at `at`; contiguous emits at the same token are one event.
void recordBytes(CompileEvents& events, EventKind kind, std::uint16_t at, const std::uint8_t* bytes, std::size_t count,
                 std::string_view waitsFor = {});
// Trace text; pieces written at the same token, with no code between them, are one event.
void recordTrace(CompileEvents& events, std::string_view text);
