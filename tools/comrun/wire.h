// wire: the protocol between the processes of an isolated run (wire.cpp): the caller, the
// zygote, a run's supervisor and its runner (or a child forked from the caller) exchange
// frames, all of one format: a kind byte, a length of four bytes (low byte first), and that
// many bytes.
#pragma once

#include "comemu.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace comemu {

enum class FrameKind : char {
  request = 'Q',  // caller to zygote: a run (encodeRequest), with the write end of its report pipe
  started = 'P',  // zygote to caller: the run's process group (a number; 0 when it could not start)
  output = 'O',   // runner to caller: bytes the program wrote
  trace = 'T',    // runner to caller: whole lines of the trace
  result = 'R',   // runner to caller: the run's ComRunResult (encodeResult)
  status = 'X',   // supervisor to caller: the runner's wait status (a number)
};

constexpr std::size_t frameHeaderSize = 5;
constexpr std::size_t maxFrameSize = 64u << 20;  // larger lengths are refused as broken frames

bool writeAll(int fd, const char* data, std::size_t size, int& error);
bool readFully(int fd, char* data, std::size_t size);

bool writeFrame(int fd, FrameKind kind, const std::string& payload, int& error);
// Reads one frame, waiting for it; false at the end of the stream or at a broken frame.
bool readFrame(int fd, FrameKind& kind, std::string& payload);
// Takes the next complete frame from buffer[used..), advancing `used`; false when there is none yet.
bool takeFrame(const std::string& buffer, std::size_t& used, FrameKind& kind, std::string& payload);
// A frame on a Unix socket, with a descriptor passed along; the receiver gets the descriptor
// (close-on-exec) or -1 at the end of the socket or a broken frame.
bool sendFrameWithDescriptor(int socket, FrameKind kind, const std::string& payload, int descriptor);
int receiveFrameWithDescriptor(int socket, FrameKind& kind, std::string& payload);

// Numbers and texts inside a frame.
void putNumber(std::string& out, std::uint64_t value);
void putText(std::string& out, const std::string& text);
struct Reader {
  const std::string& in;
  std::size_t at;
  bool ok;  // false once something was missing
};
std::uint64_t getNumber(Reader& r);
std::string getText(Reader& r);

// A run's result, and the run a child is asked for: the options that matter there (the memory
// limit among them) and the image.
std::string encodeResult(const ComRunResult& r);
bool decodeResult(const std::string& in, ComRunResult& r);
std::string encodeRequest(const std::vector<std::uint8_t>& image, const ComRunOptions& options);
bool decodeRequest(const std::string& in, std::vector<std::uint8_t>& image, ComRunOptions& options);

}  // namespace comemu
