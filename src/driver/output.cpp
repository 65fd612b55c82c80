// Standard output through one buffer.
#include "driver/output.h"

#include <cerrno>
#include <charconv>
#include <unistd.h>

#include "driver/fatal.h"

// Gathers output in one shared buffer and writes it out in a loop, because write may accept only
// part of the bytes. While capture is set, a flush leaves the buffer as it is.
StandardOutput standardOutput;

void flushOutput() {
  if (standardOutput.capture) return;
  std::string& b = standardOutput.buffer;
  std::size_t done = 0;
  while (done < b.size()) {
    ssize_t n = ::write(standardOutput.fd, b.data() + done, b.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved before other calls can change it, and clearing keeps a later flush from
      // sending these bytes again.
      int error = errno;
      b.clear();
      failIo("cannot write standard output", error);
    }
    done += static_cast<std::size_t>(n);
  }
  b.clear();
}

void writeNumber(std::int64_t n) {
  // The longest value, -9223372036854775808, needs 20 characters, so to_chars cannot run out of
  // room.
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  writeText(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void writePadded(std::string_view text, int width) {
  // Text of width or more characters gets no spaces and is written whole.
  for (int i = static_cast<int>(text.size()); i < width; ++i) writeChar(' ');
  writeText(text);
}

void writePaddedNumber(std::int64_t n, int width) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, n);
  writePadded(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)), width);
}
