// Standard output of the compiler: one buffer, flushed to the descriptor when it fills
// and at the end of the run. Every line ends with CR LF.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "support/events.h"
#include "support/files.h"

struct StandardOutput {
  IoBuffer buffer = noIoBuffer();  // holds `used` bytes not yet written
  std::size_t room = 0;            // the buffer's size
  std::size_t used = 0;
  int fd = 1;                       // where the buffer goes
  bool capture = false;             // keep everything in the buffer (in-process runs)
  bool discard = false;             // write nothing (the quiet compiler mode)
  bool utf8 = false;                // written as UTF-8 with LF line ends instead of CP866 with CR LF
  bool pendingCr = false;           // UTF-8: a CR ended the last piece written
  std::uint64_t linesDone = 0;      // line ends in the bytes already written or dropped
  std::size_t linesCounted = 0;     // bytes of the buffer whose line ends linesDone includes
  bool countLines = false;          // keep the line numbers (for the code map); off, they cost a scan per flush
  bool flushedLineOpen = false;     // the bytes written so far end inside a line
  std::uint64_t bytesDone = 0;      // bytes written or dropped before the buffer's
  CompileEvents* events = nullptr;  // keeps what leaves the buffer, when events are wanted
};
void flushOutput(StandardOutput& out);                        // writes the buffer; a failure is an I/O failure
void makeOutputRoom(StandardOutput& out, std::size_t bytes);  // room for `bytes` more: flushes, or grows the buffer
std::string takeCapturedOutput(StandardOutput& out);  // the captured bytes (as UTF-8 when set); the buffer is emptied
std::uint64_t outputLineNumber(StandardOutput& out);  // the 1-based number of the line being written
std::uint64_t lastLineNumber(StandardOutput& out);    // the number of the last line with a byte written; 0 for none
// The trace written since the events last took it, as written; the events then have it all.
std::string takeTraceForEvents(StandardOutput& out);
inline std::uint64_t outputBytes(const StandardOutput& out) { return out.bytesDone + out.used; }

inline void writeText(StandardOutput& out, std::string_view text) {
  if (out.used + text.size() > out.room) makeOutputRoom(out, text.size());
  std::memcpy(out.buffer.get() + out.used, text.data(), text.size());
  out.used += text.size();
}
inline void writeChar(StandardOutput& out, char c) {
  if (out.used == out.room) makeOutputRoom(out, 1);
  out.buffer[out.used++] = c;
}
// Room for up to `bytes` bytes written in place at the end of the buffer; commitOutput
// then takes the ones actually written.
inline char* outputSpace(StandardOutput& out, std::size_t bytes) {
  if (out.used + bytes > out.room) makeOutputRoom(out, bytes);
  return out.buffer.get() + out.used;
}
inline void commitOutput(StandardOutput& out, std::size_t bytes) { out.used += bytes; }

std::size_t formatDecimal(char* out, std::int64_t n);  // digits of n at out (at most 20); their count
void writeNumber(StandardOutput& out, std::int64_t n);
inline std::string_view decimalText(char (&digits)[24], std::int64_t n) { return {digits, formatDecimal(digits, n)}; }
void writePadded(StandardOutput& out, std::string_view text, int width);  // right-aligned in width columns
inline void writeLineEnd(StandardOutput& out) { writeText(out, "\r\n"); }
inline void writeLine(StandardOutput& out, std::string_view text) {
  writeText(out, text);
  writeLineEnd(out);
}
