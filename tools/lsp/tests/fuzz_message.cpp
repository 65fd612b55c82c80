// libFuzzer target of what the language server reads from its client: the input is a byte
// stream cut into pieces at places the first byte chooses, fed to the framing; every whole
// body is read as a message. The same bytes are also a document: its outline is made and a
// name looked up at every token. Nothing may crash, every frame is a body or an error, and
// every use resolves to a declaration of its own name.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "framing.h"
#include "message.h"
#include "outline.h"
#include "text.h"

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

  lsp::Outline outline = lsp::outlineOf(stream);
  for (const lsp::Use& use : outline.uses) {
    if (use.declaration < 0) continue;
    const lsp::Declaration& d = outline.declarations[static_cast<std::size_t>(use.declaration)];
    if (d.name != lsp::upperCase(stream.substr(use.offset, use.end - use.offset)) || d.offset > use.offset)
      __builtin_trap();
  }
  lsp::LineIndex lines = lsp::indexLines(stream);
  for (const lsp::OutlineToken& t : outline.tokens) {
    lsp::declarationAt(outline, t.offset);
    lsp::routineAt(outline, t.offset);
    if (lsp::offsetOf(stream, lines, lsp::positionOf(stream, lines, t.offset)) != t.offset) __builtin_trap();
  }
  return 0;
}
