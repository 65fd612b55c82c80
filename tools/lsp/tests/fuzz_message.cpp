// libFuzzer target of the language server's message reading: the input is a byte stream cut
// into pieces at places the first byte chooses, fed to the framing; every whole body is read
// as a message. Nothing may crash, and every frame is either a body or an error.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framing.h"
#include "message.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 64;
  std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
  lsp::FrameReader reader;
  std::vector<lsp::Frame> frames;
  for (std::size_t i = 0; i < stream.size(); i += piece)
    lsp::feedFrames(reader, stream.substr(i, std::min(piece, stream.size() - i)), frames);
  for (const lsp::Frame& frame : frames) {
    if (!frame.ok) {
      if (frame.error.empty()) __builtin_trap();
      continue;
    }
    lsp::Message m = lsp::parseMessage(frame.body);
    if (!m.ok && m.errorCode == 0) __builtin_trap();
  }
  lsp::parseMessage(stream);
  return 0;
}
