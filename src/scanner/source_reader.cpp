// Source reader: the buffered reading of the source file.
#include "scanner/source_reader.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/cp866.h"
#include "support/fatal.h"
#include "support/files.h"
#include "support/output.h"
#include "support/run_state.h"

namespace {
// Delivers the source in blocks, from a file descriptor or a text in memory, behind the same few
// position fields. openSource or replaceSource sets up the first block, and a block that is used
// up is replaced at once by refillSource. That keeps bufferPos below bufferCount until atEnd, a
// rule the readers rely on. The skip functions search a block at a time instead of byte by byte.
constexpr std::size_t blockSize = 1 << 17;

void reportMissingFile(RunState& run, std::string_view name) {
  writeText(run.out, cp866(u8"Файл "));
  writeText(run.out, run.out.utf8 ? utf8AsCp866Replacing(name) : std::string(name));
  writeLine(run.out, cp866(u8" не найден."));
  fatal(run, Stop::sourceMissing);
}
}  // namespace

void openSource(RunState& run, SourceReader& source, std::string_view name, SourceRequest request) {
  source.fileName = std::string(name);
  source.keepText = request.keepText;
  // Must be set before replaceSource or refillSource runs, as both read it.
  source.endWithLineEnd = request.endWithLineEnd;
  writeText(run.out, cp866(u8"Открываем файл :"));
  writeLine(run.out, run.out.utf8 ? utf8AsCp866Replacing(name) : std::string(name));  // a UTF-8 trace: the name as read
  if (request.fromText) {
    source.opened = true;
    replaceSource(source, std::move(request.text));
    return;
  }
  int fd = 0;
  if (name == "-") {
    source.ownsFd = false;
  } else {
    fd = openFile(source.fileName.c_str(), O_RDONLY);
    if (fd < 0) reportMissingFile(run, name);
  }
  struct stat info {};
  // A directory can be opened read-only, so it is turned away here. source.fd is not set yet,
  // hence the direct close.
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    if (source.ownsFd) ::close(fd);
    reportMissingFile(run, name);
  }
  source.fd = fd;
  source.opened = true;
  source.buffer = allocateIoBuffer(blockSize);
  source.atEnd = false;
  refillSource(source);
}

void refillSource(SourceReader& source) {
  // Adds the size of the outgoing block before it is overwritten: after one full block of 131,072
  // bytes the next starts at offset 131,072.
  source.blockStart += source.bufferCount;
  source.bufferPos = 0;
  if (source.inMemory) {  // the whole text is one block
    // data is null only until the first call, so the second call finds no more bytes and sets
    // atEnd.
    bool first = source.blockStart == 0 && source.data == nullptr;
    source.data = source.text.data();
    source.bufferCount = first ? source.text.size() : 0;
    source.atEnd = source.bufferCount == 0;
    return;
  }
  source.data = source.buffer.get();
  for (;;) {
    ssize_t n = ::read(source.fd, source.buffer.get(), blockSize);
    if (n < 0) {
      if (errno == EINTR) continue;
      source.bufferCount = 0;
      source.readFailed = true;
      failIo("cannot read " + source.fileName, errno);
    }
    // Happens once at most, since the added byte sets lineEnded and the next empty read ends the
    // source. An empty file gets none, as lineEnded starts true.
    if (n == 0 && !source.lineEnded && source.endWithLineEnd) {  // the line end the file lacks
      source.buffer[0] = '\n';
      n = 1;
    }
    if (n > 0) source.lineEnded = source.buffer[static_cast<std::size_t>(n) - 1] == '\n';
    source.bufferCount = static_cast<std::size_t>(n);
    source.atEnd = n == 0;
    if (source.keepText) source.text.append(source.buffer.get(), source.bufferCount);
    return;
  }
}

std::string readWholeSource(SourceReader& source) {
  std::string whole(source.data + source.bufferPos, source.bufferCount - source.bufferPos);
  // The blocks still to come go only into `whole`, not into source.text as well.
  source.keepText = false;
  while (!source.atEnd) {
    source.bufferPos = source.bufferCount;
    refillSource(source);
    whole.append(source.data, source.bufferCount);
  }
  return whole;
}

void replaceSource(SourceReader& source, std::string text) {
  source.inMemory = true;
  source.text = std::move(text);
  if (source.endWithLineEnd && !source.text.empty() && source.text.back() != '\n') source.text += '\n';
  source.blockStart = 0;
  source.bufferCount = 0;
  source.bufferPos = 0;
  source.data = nullptr;
  source.atEnd = false;
  refillSource(source);
}

void readPastEnd(RunState& run) { fatal(run, Stop::readPastEnd); }

bool skipPast(SourceReader& source, char stop) {
  while (!source.atEnd) {
    const char* from = source.data + source.bufferPos;
    const void* hit = std::memchr(from, stop, source.bufferCount - source.bufferPos);
    if (hit) {
      source.bufferPos = static_cast<std::size_t>(static_cast<const char*>(hit) - source.data) + 1;
      // Refills at once when `stop` was the block's last byte, so atEnd is right when this
      // returns.
      if (source.bufferPos == source.bufferCount) refillSource(source);
      return true;
    }
    refillSource(source);
  }
  return false;
}

bool skipPastPair(SourceReader& source, char first, char second) {
  bool previousIsFirst = false;  // the character read last, when it lies in an earlier block
  while (!source.atEnd) {
    const char* data = source.data;
    std::size_t from = source.bufferPos;
    const void* hit = std::memchr(data + from, second, source.bufferCount - from);
    if (!hit) {
      // Remembers a '*' that ends this block, in case the ')' is the first byte of the next.
      previousIsFirst = data[source.bufferCount - 1] == first;
      refillSource(source);
      continue;
    }
    std::size_t at = static_cast<std::size_t>(static_cast<const char*>(hit) - data);
    // A `first` read before the call does not count: in "(*)" the search starts at ')', finds
    // nothing before it, and the comment stays open.
    bool preceded = at > from ? data[at - 1] == first : previousIsFirst;
    source.bufferPos = at + 1;
    if (source.bufferPos == source.bufferCount) refillSource(source);
    if (preceded) return true;
    previousIsFirst = false;
  }
  return false;
}

void releaseSourceFile(SourceReader& source) {
  if (source.fd >= 0 && source.ownsFd) ::close(source.fd);
  // Makes a second call do nothing.
  source.fd = -1;
}
