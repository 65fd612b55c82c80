// libFuzzer target of the code-map reader and the frame formatter: the input is the text of a
// map, as comrun's --map or a run request may bring it. A map that is read is indexed, checked
// against a program of its own size, looked up at every address, and each of its variables is
// formatted from a frame that holds bytes 0, 1, 2, ... Whatever the reader accepts, nothing may
// read outside the frame (AddressSanitizer) or overflow (UndefinedBehaviorSanitizer).
#include "codemap.h"
#include "frame_values.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  codemap::Limits limits;
  limits.textBytes = 1 << 20;
  codemap::Map map;
  try {
    map = codemap::read(std::string_view(reinterpret_cast<const char*>(data), size), limits);
  } catch (const codemap::Error&) {
    return 0;
  }
  static const std::vector<std::uint8_t> frame = [] {
    std::vector<std::uint8_t> bytes(4096);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return bytes;
  }();
  bool fits = codemap::mismatch(map, static_cast<std::size_t>(map.size)).empty();
  for (int address = codemap::firstAddress - 1; address <= codemap::endAddress; address += 7) {
    int line = codemap::sourceLineAt(map, address);
    if (line < 0) std::abort();
    codemap::placeText(map, address);
  }
  for (const codemap::Routine& routine : map.routines)
    for (const auto* variables : {&routine.variables, &routine.parameters})
      for (const FrameVariable& v : *variables) {
        std::string value = formatFrameVariable(v, frame, 16);
        frameTypeName(v);
        // a main variable of a map that fits its program lies in its frame, which is here
        if (fits && routine.kind == "program" && routine.frameSize <= 4096 && value == "?") std::abort();
      }
  return 0;
}
