// framing: the Content-Length framing of the language server's messages. A FrameReader is
// fed the bytes of standard input as they come and hands out each message body whole, or a
// framing error. Every size is bounded: a header line, the number of header lines and the
// length of a body; a body over the limit is skipped, never stored, so the stream stays in
// step and the server goes on. So is the body of a refused header that still gave a valid
// Content-Length; after one that gave none, where its body ends is unknown, and the reader
// passes over everything up to the next "Content-Length:" header.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

constexpr std::size_t maxHeaderLine = 1024;             // bytes of one header line
constexpr std::size_t maxHeaderLines = 32;              // header lines of one message
constexpr std::size_t maxBodySize = 64u * 1024 * 1024;  // bytes of one message body

struct Frame {
  bool ok = false;    // body holds a whole message; otherwise `error` says what was wrong
  std::string body;   // the message's JSON text
  std::string error;  // a framing error, for the protocol's error answer
};

struct FrameReader {
  enum class State { header, body, skip } state = State::header;
  std::string line;             // the header line read so far
  bool lineTooLong = false;     // the current header line passed maxHeaderLine
  std::size_t headerLines = 0;  // lines of the current header
  bool haveLength = false;      // a valid Content-Length was seen
  bool badHeader = false;       // a header line could not be read
  std::size_t length = 0;       // the announced body length
  std::size_t remaining = 0;    // body or skipped bytes still to come
  std::string body;             // the body read so far
  std::string headerError;      // why the current header is refused
  bool resync = false;          // looking for the next Content-Length after a header without one
};

// Takes the next bytes of the stream; appends every frame they complete to `frames`.
void feedFrames(FrameReader& reader, std::string_view bytes, std::vector<Frame>& frames);

// The framed form of a message body: its header and the body.
std::string frameMessage(std::string_view body);

}  // namespace lsp
