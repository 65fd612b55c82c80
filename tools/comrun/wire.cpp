// The wire protocol between the processes of an isolated run: one frame format for all of
// it, a kind byte, a length of four bytes and that many bytes; numbers inside a frame are
// eight bytes, texts a number of bytes and the bytes, all low byte first.
#include "wire.h"
#include "child.h"
#include "machine.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace comemu {

namespace {

// Byte i of the value goes out i-th, so 0x1234 with a count of 4 becomes 34 12 00 00. Bits above
// the count are dropped, so the value has to fit.
void putLittleEndian(std::string& out, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

std::uint64_t readLittleEndian(const char* bytes, int count) {
  std::uint64_t value = 0;
  // Starts at the last byte, the highest one, and shifts it up as lower ones join. The cast to an
  // unsigned byte matters where char is signed: FF would otherwise widen to all ones and overwrite
  // the higher bytes.
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// Five bytes: an 'O' frame of 300 bytes starts 4F 2C 01 00 00. The length counts the payload
// alone, not the header.
std::string frameHeader(FrameKind kind, std::size_t size) {
  std::string header(1, static_cast<char>(kind));
  putLittleEndian(header, size, 4);
  return header;
}

}  // namespace

// A pipe or socket may take only part of the data, so it goes on from where the last write
// stopped. On failure some bytes may already be out, and error holds the reason; on success error
// is left as it was.
bool writeAll(int fd, const char* data, std::size_t size, int& error) {
  while (size > 0) {
    ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) {
      // A write that returns 0 sets no errno, so a stale value there would mislead; EIO stands in.
      error = done < 0 ? errno : EIO;
      return false;
    }
    data += done;
    size -= static_cast<std::size_t>(done);
  }
  return true;
}

// The end of the stream before size bytes counts as failure, even when some have arrived. A size
// of 0 succeeds without reading, which is how an empty payload passes.
bool readFully(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t got = read(fd, data, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    data += got;
    size -= static_cast<std::size_t>(got);
  }
  return true;
}

bool writeFrame(int fd, FrameKind kind, const std::string& payload, int& error) {
  std::string frame = frameHeader(kind, payload.size()) + payload;
  return writeAll(fd, frame.data(), frame.size(), error);
}

bool readFrame(int fd, FrameKind& kind, std::string& payload) {
  char header[frameHeaderSize];
  if (!readFully(fd, header, sizeof header)) return false;
  kind = static_cast<FrameKind>(header[0]);
  std::uint64_t size = readLittleEndian(header + 1, 4);
  // Checked before the payload is allocated, so a broken length cannot ask for up to 4 GB. The
  // payload stays unread, so the stream is no longer at a frame boundary after this.
  if (size > maxFrameSize) return false;
  payload.assign(size, '\0');
  return readFully(fd, payload.data(), payload.size());
}

// Expects used to be no larger than the buffer, since the subtractions are unsigned. With 12
// bytes, used 0 and a length of 4, the payload is bytes 5 to 8 and used becomes 9; the 3 bytes
// left are less than a header, so the next call returns false and changes nothing.
bool takeFrame(const std::string& buffer, std::size_t& used, FrameKind& kind, std::string& payload) {
  if (buffer.size() - used < frameHeaderSize) return false;
  std::uint64_t size = readLittleEndian(&buffer[used + 1], 4);
  if (buffer.size() - used - frameHeaderSize < size) return false;
  kind = static_cast<FrameKind>(buffer[used]);
  payload = buffer.substr(used + frameHeaderSize, size);
  used += frameHeaderSize + size;
  return true;
}

bool sendFrameWithDescriptor(int socket, FrameKind kind, const std::string& payload, int descriptor) {
  std::string frame = frameHeader(kind, payload.size()) + payload;
  char control[CMSG_SPACE(sizeof(int))] = {};
  // Only the header goes with the descriptor, to match the receiver, whose recvmsg asks for just
  // those bytes; the payload follows as plain data.
  iovec part{frame.data(), frameHeaderSize};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&message);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  // Copied bytewise, as CMSG_DATA need not be aligned for an int.
  std::memcpy(CMSG_DATA(c), &descriptor, sizeof descriptor);
  ssize_t sent;
  // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that could end the
  // process.
  do sent = sendmsg(socket, &message, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent <= 0) return false;
  // Starts at what sendmsg really took, which may be less than the whole header. The descriptor
  // went with those first bytes and must not be sent again.
  for (auto at = static_cast<std::size_t>(sent); at < frame.size();) {
    ssize_t done = send(socket, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    at += static_cast<std::size_t>(done);
  }
  return true;
}

int receiveFrameWithDescriptor(int socket, FrameKind& kind, std::string& payload) {
  char header[frameHeaderSize];
  char control[CMSG_SPACE(sizeof(int))];
  // Limited to the header, so that recvmsg takes no payload bytes, whose number is not yet known.
  iovec part{header, sizeof header};
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof control;
  ssize_t got;
  do got = recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  while (got < 0 && errno == EINTR);
  if (got <= 0) return -1;
  int fd = -1;
  for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS) std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
  // recvmsg may return part of the header: with 2 bytes received, the other 3 are read to header +
  // 2. A frame without a descriptor is refused here.
  bool ok = fd >= 0 && readFully(socket, header + got, sizeof header - static_cast<std::size_t>(got));
  std::uint64_t size = ok ? readLittleEndian(header + 1, 4) : 0;
  ok = ok && size <= maxFrameSize;
  if (ok) {
    kind = static_cast<FrameKind>(header[0]);
    payload.assign(size, '\0');
    ok = readFully(socket, payload.data(), payload.size());
  }
  if (ok) return fd;
  // The caller sees only -1 and could not close a descriptor that had arrived; on success it owns
  // the one returned.
  if (fd >= 0) close(fd);
  return -1;
}

void putNumber(std::string& out, std::uint64_t value) { putLittleEndian(out, value, 8); }

void putText(std::string& out, const std::string& text) {
  putNumber(out, text.size());
  out += text;
}

// Fields carry no names or tags: their order is the format. A field added or moved here must
// change in decodeResult at the same place.
std::string encodeResult(const ComRunResult& r) {
  std::string out;
  putNumber(out, static_cast<std::uint64_t>(r.stop));
  // A negative code survives the trip: -1 widens to 64 one bits, and the cast back to int in
  // decodeResult yields -1 again.
  putNumber(out, static_cast<std::uint64_t>(r.exitCode));
  putText(out, r.message);
  putNumber(out, r.stopCs);
  putNumber(out, r.stopIp);
  putNumber(out, r.frameFound);
  putNumber(out, r.frameSize);
  putNumber(out, r.frameBuilt);
  putText(out, std::string(r.frame.begin(), r.frame.end()));
  putNumber(out, r.executed);
  putText(out, r.registers);
  putNumber(out, r.recent.size());
  for (const std::string& line : r.recent) putText(out, line);
  putNumber(out, r.steps.size());
  for (const ComStep& step : r.steps) {
    putNumber(out, step.at);
    putNumber(out, step.ip);
    putNumber(out, static_cast<std::uint64_t>(step.kind));
    putNumber(out, static_cast<std::uint64_t>(static_cast<std::int64_t>(step.depth)));
  }
  putNumber(out, r.stepsCut);
  const ComState& s = r.state;
  putNumber(out, s.captured);
  for (std::uint32_t value : {s.eax, s.ebx, s.ecx, s.edx, s.esi, s.edi, s.ebp, s.esp, s.eip, s.eflags})
    putNumber(out, value);
  for (std::uint16_t value : {s.cs, s.ds, s.es, s.ss, s.fs, s.gs}) putNumber(out, value);
  putText(out, std::string(s.next.begin(), s.next.end()));
  putText(out, s.nextText);
  putText(out, std::string(s.stack.begin(), s.stack.end()));
  return out;
}

// A missing number reads as 0 and clears ok, which nothing here sets again, so a decoder can read
// many fields and check ok once at the end.
std::uint64_t getNumber(Reader& r) {
  if (r.at + 8 > r.in.size()) {
    r.ok = false;
    return 0;
  }
  std::uint64_t value = readLittleEndian(r.in.data() + r.at, 8);
  r.at += 8;
  return value;
}

std::string getText(Reader& r) {
  std::uint64_t size = getNumber(r);
  // Compared with the bytes left rather than added to the position, so a huge length cannot
  // overflow the sum.
  if (!r.ok || size > r.in.size() - r.at) {
    r.ok = false;
    return "";
  }
  std::string text = r.in.substr(r.at, size);
  r.at += size;
  return text;
}

// On false, r may already be partly filled and should not be used.
bool decodeResult(const std::string& in, ComRunResult& r) {
  Reader reader{in, 0, true};
  std::uint64_t stop = getNumber(reader);
  if (stop > static_cast<std::uint64_t>(ComStop::interrupted)) return false;
  r.stop = static_cast<ComStop>(stop);
  r.exitCode = static_cast<int>(getNumber(reader));
  r.message = getText(reader);
  r.stopCs = static_cast<std::uint16_t>(getNumber(reader));
  r.stopIp = static_cast<std::uint16_t>(getNumber(reader));
  r.frameFound = getNumber(reader) != 0;
  r.frameSize = static_cast<std::uint16_t>(getNumber(reader));
  r.frameBuilt = getNumber(reader) != 0;
  std::string frame = getText(reader);
  r.frame.assign(frame.begin(), frame.end());
  r.executed = getNumber(reader);
  r.registers = getText(reader);
  std::uint64_t recent = getNumber(reader);
  for (std::uint64_t i = 0; reader.ok && i < recent && i < recentCount; ++i) r.recent.push_back(getText(reader));
  std::uint64_t steps = getNumber(reader);
  // A step is four numbers, 32 bytes, so 100 bytes left allow at most 3. Checking before the
  // resize keeps a broken count from allocating memory that the frame could not fill.
  if (!reader.ok || steps > (in.size() - reader.at) / 32) return false;
  r.steps.resize(steps);
  for (ComStep& step : r.steps) {
    step.at = getNumber(reader);
    step.ip = static_cast<std::uint16_t>(getNumber(reader));
    step.kind = static_cast<ComStepKind>(std::min<std::uint64_t>(getNumber(reader), 2));
    step.depth = static_cast<int>(static_cast<std::int64_t>(getNumber(reader)));
  }
  r.stepsCut = getNumber(reader) != 0;
  ComState& s = r.state;
  s.captured = getNumber(reader) != 0;
  for (std::uint32_t* value : {&s.eax, &s.ebx, &s.ecx, &s.edx, &s.esi, &s.edi, &s.ebp, &s.esp, &s.eip, &s.eflags})
    *value = static_cast<std::uint32_t>(getNumber(reader));
  for (std::uint16_t* value : {&s.cs, &s.ds, &s.es, &s.ss, &s.fs, &s.gs})
    *value = static_cast<std::uint16_t>(getNumber(reader));
  std::string next = getText(reader);
  s.next.assign(next.begin(), next.end());
  s.nextText = getText(reader);
  std::string stack = getText(reader);
  s.stack.assign(stack.begin(), stack.end());
  return reader.ok;
}

std::string encodeRequest(const std::vector<std::uint8_t>& image, const ComRunOptions& options) {
  std::string out;
  putNumber(out, options.memoryLimit);
  putNumber(out, options.instructionLimit);
  putText(out, options.input);
  putNumber(out, options.timeLimitMs);
  putNumber(out, options.cpuLimitMs);
  // The writer and the keyboard descriptor mean something only in the caller's process, so just
  // whether each is there is sent.
  putNumber(out, options.traceWriter != nullptr);
  putNumber(out, options.keyboard >= 0);
  putNumber(out, options.watch.size());
  for (const ComWatchPoint& w : options.watch) {
    putNumber(out, w.ip);
    putNumber(out, static_cast<std::uint64_t>(w.kind));
  }
  putNumber(out, options.stepLimit);
  putNumber(out, options.pauseAt);
  putNumber(out, options.captureState);
  putText(out, std::string(image.begin(), image.end()));
  return out;
}

// Reads the fields in the order encodeRequest puts them. On false, options and image may be partly
// changed.
bool decodeRequest(const std::string& in, std::vector<std::uint8_t>& image, ComRunOptions& options) {
  Reader reader{in, 0, true};
  options.memoryLimit = getNumber(reader);
  options.instructionLimit = getNumber(reader);
  options.input = getText(reader);
  options.timeLimitMs = static_cast<std::uint32_t>(getNumber(reader));
  options.cpuLimitMs = static_cast<std::uint32_t>(getNumber(reader));
  if (getNumber(reader) != 0)
    options.traceWriter = [](const char*, std::size_t) { return true; };  // only its presence counts
  // The caller's descriptor number is replaced by the fixed one used in the child.
  options.keyboard = getNumber(reader) != 0 ? keyboardDescriptor : -1;
  std::uint64_t watch = getNumber(reader);
  // A watch point is two numbers, 16 bytes; the count is bounded by the bytes left before the
  // resize, as for the steps of a result.
  if (!reader.ok || watch > (in.size() - reader.at) / 16) return false;
  options.watch.resize(watch);
  for (ComWatchPoint& w : options.watch) {
    w.ip = static_cast<std::uint16_t>(getNumber(reader));
    w.kind = static_cast<ComStepKind>(std::min<std::uint64_t>(getNumber(reader), 2));
  }
  options.stepLimit = getNumber(reader);
  options.pauseAt = getNumber(reader);
  options.captureState = getNumber(reader) != 0;
  std::string bytes = getText(reader);
  image.assign(bytes.begin(), bytes.end());
  return reader.ok;
}

}  // namespace comemu
