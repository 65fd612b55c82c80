// Standard output through one buffer.
#include "support/output.h"

#include <algorithm>

#include "support/cp866.h"
#include "support/fatal.h"

namespace {
// Collects the compiler's output in one buffer and passes it on when room runs out, converted to
// UTF-8 if asked. Writers ask for room, copy their bytes and advance `used`; a flush or a capture
// empties the buffer again. Line counts, byte totals and the events' copy of the trace must be
// brought up to date before `used` returns to zero, since they read the buffer.
constexpr std::size_t bufferSize = std::size_t{1} << 16;
constexpr std::string_view blanks = "                                                                ";

// A zero or negative count writes nothing.
void writePadding(StandardOutput& out, int count) {
  while (count > 0) {
    int chunk = count < static_cast<int>(blanks.size()) ? count : static_cast<int>(blanks.size());
    writeText(out, blanks.substr(0, static_cast<std::size_t>(chunk)));
    count -= chunk;
  }
}
}  // namespace

// Decimal digits of n, written at `out`; returns their count (the sign included).
std::size_t formatDecimal(char* out, std::int64_t n) {
  char* start = out;
  std::uint64_t v = static_cast<std::uint64_t>(n);
  if (n < 0) {
    *out++ = '-';
    // Negating the unsigned value also works for the lowest int64, whose magnitude has no signed
    // form; its 19 digits and sign make the 20 bytes callers reserve.
    v = 0 - v;
  }
  char digits[20];
  int count = 0;
  // Runs at least once, so 0 gives one digit.
  do {
    digits[count++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (count) *out++ = digits[--count];
  return static_cast<std::size_t>(out - start);
}

namespace {
void countLines(StandardOutput& out) {
  if (!out.countLines) return;
  const char* at = out.buffer.get() + out.linesCounted;
  const char* end = out.buffer.get() + out.used;
  while (const void* hit = at < end ? std::memchr(at, '\n', static_cast<std::size_t>(end - at)) : nullptr) {
    ++out.linesDone;
    at = static_cast<const char*>(hit) + 1;
  }
  // Marks the buffer as scanned, so a later call counts only newer bytes.
  out.linesCounted = out.used;
}

std::string asUtf8(StandardOutput& out, std::string_view bytes) {
  std::string text;
  appendCp866AsUtf8(text, bytes, true, out.pendingCr);
  return text;
}
}  // namespace

std::uint64_t outputLineNumber(StandardOutput& out) {
  countLines(out);
  return out.linesDone + 1;
}

std::uint64_t lastLineNumber(StandardOutput& out) {
  countLines(out);
  // An empty buffer says nothing about the last line, so the state saved by the last flush
  // decides.
  bool open = out.used ? out.buffer[out.used - 1] != '\n' : out.flushedLineOpen;
  return out.linesDone + (open ? 1 : 0);
}

namespace {
// The buffer's bytes are about to leave it: the events keep them.
void keepForEvents(StandardOutput& out) {
  if (out.events) out.events->flushedTrace.append(out.buffer.get(), out.used);
}
}  // namespace

std::string takeTraceForEvents(StandardOutput& out) {
  CompileEvents& events = *out.events;
  std::uint64_t flushed = events.flushedTrace.size();
  std::string text;
  if (events.traceDone < flushed) text.assign(events.flushedTrace, static_cast<std::size_t>(events.traceDone));
  // With 100 bytes flushed, 130 taken and 50 in the buffer, the first 30 are skipped and 20
  // returned; traceDone becomes 150.
  std::size_t inBuffer = events.traceDone > flushed ? static_cast<std::size_t>(events.traceDone - flushed) : 0;
  if (inBuffer < out.used) text.append(out.buffer.get() + inBuffer, out.used - inBuffer);
  events.traceDone = flushed + out.used;
  return text;
}

void flushOutput(StandardOutput& out) {
  if (out.capture) return;
  keepForEvents(out);
  countLines(out);
  int error = 0;
  // Dropped bytes still count in the totals below.
  if (out.discard) {
  } else if (out.utf8) {
    std::string text = asUtf8(out, {out.buffer.get(), out.used});
    error = writeFully(out.fd, text.data(), text.size());
  } else {
    error = writeFully(out.fd, out.buffer.get(), out.used);
  }
  if (out.used) out.flushedLineOpen = out.buffer[out.used - 1] != '\n';
  out.bytesDone += out.used;
  out.used = 0;
  out.linesCounted = 0;
  // Thrown only after the buffer is emptied, so a later flush does not write the same bytes again.
  if (error) failIo("cannot write standard output", error);
}

namespace {
void resizeOutputBuffer(StandardOutput& out, std::size_t room) {
  IoBuffer larger = allocateIoBuffer(room);
  if (out.used) std::memcpy(larger.get(), out.buffer.get(), out.used);
  out.buffer = std::move(larger);
  out.room = room;
}
}  // namespace

void makeOutputRoom(StandardOutput& out, std::size_t bytes) {
  if (out.capture) {
    // Captured output is never flushed, so the buffer at least doubles to keep copying rare.
    resizeOutputBuffer(out, std::max({out.room * 2, out.used + bytes, bufferSize}));
    return;
  }
  if (out.room < bufferSize) resizeOutputBuffer(out, bufferSize);
  if (out.used + bytes > out.room) flushOutput(out);
  // A piece larger than the whole buffer gets a bigger one after the flush.
  if (bytes > out.room) resizeOutputBuffer(out, bytes);
}

std::string takeCapturedOutput(StandardOutput& out) {
  keepForEvents(out);
  std::string bytes = out.utf8 ? asUtf8(out, {out.buffer.get(), out.used}) : std::string(out.buffer.get(), out.used);
  // The conversion holds back a final CR in case LF follows; here the text ends, so it is added.
  if (out.utf8 && out.pendingCr) bytes.push_back('\r');
  out.bytesDone += out.used;
  out.used = 0;
  out.linesCounted = 0;
  return bytes;
}

void writeNumber(StandardOutput& out, std::int64_t n) { commitOutput(out, formatDecimal(outputSpace(out, 20), n)); }

void writePadded(StandardOutput& out, std::string_view text, int width) {
  writePadding(out, width - static_cast<int>(text.size()));
  writeText(out, text);
}
