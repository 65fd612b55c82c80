// Source reader: delivers the source file one byte at a time, reading it in blocks.
// `atEnd` becomes true in the very call that delivers the last byte of the file.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/files.h"

struct SourceReader {
  std::string fileName;         // the name given to openSource
  IoBuffer buffer = noIoBuffer();   // one block of the file
  std::size_t bufferCount = 0;  // bytes the last read delivered
  std::size_t bufferPos = 0;    // next byte to deliver; below bufferCount unless atEnd
  int fd = -1;                  // the open source file
  bool atEnd = true;            // the last byte of the file has been delivered
};
extern SourceReader source;

// Writes the open line, opens the file (or writes the two failure lines and stops)
// and reads the first block.
void openSource(std::string_view name);
void closeSource();             // releases the buffer and the file
void releaseSourceFile();       // closes the file only (end of a failed run)

// The bytes of the current block from the next one on, for taking a run of them in one
// piece; skipBufferedSource(n) then passes n of them, fewer than there are.
inline std::string_view bufferedSource() {
  return {source.buffer.get() + source.bufferPos, source.bufferCount - source.bufferPos};
}
inline void skipBufferedSource(std::size_t n) { source.bufferPos += n; }

[[noreturn]] void readPastEnd();
void refillSource();            // reads the next block once the buffer is used up

inline unsigned char nextChar() {
  if (source.atEnd) readPastEnd();
  auto c = static_cast<unsigned char>(source.buffer[source.bufferPos++]);
  if (source.bufferPos == source.bufferCount) refillSource();
  return c;
}

// Reads characters up to and including the first `stop`; false when the input ended first.
bool skipPast(char stop);
// Reads characters up to and including the first `first` directly followed by `second`;
// false when the input ended first.
bool skipPastPair(char first, char second);
