// The code image and its emission.
#include "codegen/emit.h"

#include "codegen/code_map.h"
#include "scanner/block_tree.h"
#include "support/cp866.h"
#include "support/fatal.h"

// The bytes are left uninitialized; only those below `size` have a meaning.
void allocateImage(BackEnd& b) { b.code.bytes.reset(new std::uint8_t[maxProgramSize]); }

void refuseProgramSize(BackEnd& b) { fatal(b.run, Stop::programTooLarge); }

namespace {
// The bytes emitted since the last event, then the trace written since.
void catchUp(BackEnd& b, std::uint32_t upTo) {
  // codeDone is the output position up to which the bytes are already recorded. When upTo lies
  // below it, as for a patch of earlier code, only the trace is recorded.
  CompileEvents& events = *b.run.events;
  if (upTo > events.codeDone && b.code.bytes)
    recordBytes(events, EventKind::emit, runtimeAddress(static_cast<std::uint16_t>(events.codeDone)),
                b.code.bytes.get() + events.codeDone, upTo - events.codeDone);
  if (upTo > events.codeDone) events.codeDone = upTo;
  recordTrace(events, takeTraceForEvents(b.run.out));
}
}  // namespace

// The callback captures nothing and finds the back end through `owner`, so `b` must stay in place
// as long as the events may call it.
void watchEvents(BackEnd& b, CompileEvents& events) {
  b.run.events = &events;
  b.run.out.events = &events;
  events.catchUp = [](void* owner) {
    auto& back = *static_cast<BackEnd*>(owner);
    catchUp(back, back.code.position);
  };
  events.owner = &b;
}

void recordWritten(BackEnd& b, EventKind kind, std::uint16_t from, std::string_view waitsFor) {
  CompileEvents& events = *b.run.events;
  catchUp(b, from);
  recordBytes(events, kind, runtimeAddress(from), b.code.bytes.get() + from,
              static_cast<std::size_t>(b.code.position - from), waitsFor);
  // Moves the mark past the placeholder, so that the next catchUp doesn't record its bytes again
  // as emitted code.
  if (kind == EventKind::placeholder) events.codeDone = b.code.position;
}

void emitWord(BackEnd& b, std::uint16_t w) {
  emitBytes(b, {static_cast<std::uint8_t>(w & 0xFF), static_cast<std::uint8_t>(w >> 8)});
}

void patchRelative(BackEnd& b, std::uint16_t operand, std::uint16_t target, EventKind kind) {
  CodeImage& code = b.code;
  // Must run before the position moves, because the callback takes the current position as the end
  // of the emitted code.
  if (b.run.events) [[unlikely]]
    catchUpEvents(*b.run.events);  // what was emitted before the patch comes first
  std::uint16_t here = code.position;
  code.position = operand;
  // For operand 10 and target 4 this is 4 - 10 - 2 = -8, stored as F8 FF.
  auto displacement = static_cast<std::uint16_t>(target - operand - 2);  // counted from the operand's end
  putByte(b, static_cast<std::uint8_t>(displacement & 0xFF));
  putByte(b, static_cast<std::uint8_t>(displacement >> 8));
  // Recorded before the position is restored: the event covers the bytes from `operand` to the
  // current position, which are just the two written.
  if (b.run.events) [[unlikely]]
    recordWritten(b, kind, operand);
  code.position = here;
}

std::uint16_t emitJumpPlaceholder(BackEnd& b) {
  std::uint16_t start = outputPosition(b);
  putByte(b, 0xE9);
  putByte(b, 0);
  putByte(b, 0);
  if (b.run.events) [[unlikely]]
    recordWritten(b, EventKind::placeholder, start, "jump");
  return static_cast<std::uint16_t>(start + 1);
}

// The fix-up keeps the output position, while the map gets the run-time address, 256 higher.
void addCallFixup(BackEnd& b, std::uint16_t position, BlockRecord* target) {
  b.code.callFixups.push_back(CallFixup{position, target});
  mapCall(b.map, runtimeAddress(position), target);
}
