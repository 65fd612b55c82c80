// Source reader: delivers the source one byte at a time, reading it in blocks. The source
// is a file, standard input ("-"), or a text in memory (in-process runs and UTF-8
// sources, converted to CP866 before the scan). `atEnd` becomes true in the very call
// that delivers the last byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/files.h"

struct SourceReader {
  std::string fileName;            // the name given to openSource
  IoBuffer buffer = noIoBuffer();  // one block of the file
  const char* data = nullptr;      // the current block: the buffer, or the text in memory
  std::size_t bufferCount = 0;     // bytes in the current block
  std::size_t bufferPos = 0;       // next byte to deliver; below bufferCount unless atEnd
  std::uint64_t blockStart = 0;    // source offset of the current block's first byte
  int fd = -1;                     // the open source file
  bool ownsFd = true;              // fd is ours to close (not standard input)
  bool atEnd = true;               // the last byte of the file has been delivered
  bool inMemory = false;           // the source is `text`
  bool keepText = false;           // every block read is appended to `text`, for diagnostics
  bool opened = false;             // the file was opened (or the text given)
  bool readFailed = false;         // a read of the file failed
  bool endWithLineEnd = false;     // a last line without its line end gets one (compiler mode)
  bool lineEnded = true;           // the last byte read so far is a line feed, or none was read
  std::string text;                // the source in memory, or the bytes read so far when kept
};

struct RunState;

// How the source comes in; set before openSource.
struct SourceRequest {
  bool fromText = false;  // compile `text` instead of reading the named file
  std::string text;       // CP866 bytes
  bool keepText = false;  // keep what is read (compiler mode)
  // Read a source whose last line has no line end as if it had one: the scan then sees the
  // last word whole. Compiler mode; the default run reads the bytes as they are.
  bool endWithLineEnd = false;
};

// Writes the open line, opens the file (or writes the two failure lines and stops)
// and reads the first block. The name "-" is standard input.
void openSource(RunState& run, SourceReader& source, std::string_view name, SourceRequest request);
void releaseSourceFile(SourceReader& source);  // closes the file (the end of every run)
// The whole source, read right after openSource (a UTF-8 source is converted whole).
std::string readWholeSource(SourceReader& source);
// Serves `text` as the source from its first byte on.
void replaceSource(SourceReader& source, std::string text);

// The offset in the source of the next byte to deliver (of the byte just delivered, less one).
inline std::uint64_t sourceOffset(const SourceReader& source) { return source.blockStart + source.bufferPos; }

// The bytes of the current block from the next one on, for taking a run of them in one
// piece; skipBufferedSource(n) then passes n of them, fewer than there are.
inline std::string_view bufferedSource(const SourceReader& source) {
  return {source.data + source.bufferPos, source.bufferCount - source.bufferPos};
}
inline void skipBufferedSource(SourceReader& source, std::size_t n) { source.bufferPos += n; }

[[noreturn]] void readPastEnd(RunState& run);
void refillSource(SourceReader& source);  // reads the next block once the current one is used up

inline unsigned char nextChar(SourceReader& source, RunState& run) {
  if (source.atEnd) readPastEnd(run);
  auto c = static_cast<unsigned char>(source.data[source.bufferPos++]);
  if (source.bufferPos == source.bufferCount) refillSource(source);
  return c;
}

// Reads characters up to and including the first `stop`; false when the input ended first.
bool skipPast(SourceReader& source, char stop);
// Reads characters up to and including the first `first` directly followed by `second`;
// false when the input ended first.
bool skipPastPair(SourceReader& source, char first, char second);
