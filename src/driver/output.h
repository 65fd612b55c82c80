// Standard output of the compiler: one buffer, flushed to the descriptor when it fills
// and at the end of the run. Every line ends with CR LF.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct StandardOutput {
  std::string buffer;     // bytes not yet written
  int fd = 1;             // where the buffer goes
  bool capture = false;   // keep everything in the buffer (in-process runs)
};
extern StandardOutput standardOutput;

void flushOutput();                                  // writes the buffer; a failure is an I/O failure
inline void writeText(std::string_view text) {
  standardOutput.buffer.append(text);
  if (standardOutput.buffer.size() >= (1u << 16) && !standardOutput.capture) flushOutput();
}
inline void writeChar(char c) { writeText(std::string_view(&c, 1)); }
void writeNumber(std::int64_t n);
void writePadded(std::string_view text, int width);  // right-aligned in width columns
void writePaddedNumber(std::int64_t n, int width);
inline void writeLineEnd() { writeText("\r\n"); }
inline void writeLine(std::string_view text) { writeText(text); writeLineEnd(); }
