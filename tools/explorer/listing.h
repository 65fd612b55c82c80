// listing: the annotated listing of a compiled program, source and machine code interleaved:
// the source lines, each followed by the instructions compiled from it (address, bytes,
// disassembly), the constants as data with their values, and calls named by their target.
// The terminal command prints it; the server sends the same lines to the page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"
#include "events.h"

namespace explorer {

struct ListingLine {
  std::string kind;  // "label", "source", "code" or "data"
  int address = -1;  // code and data: the run-time address of the first byte
  std::vector<std::uint8_t> bytes;
  std::string text;       // the label, the source line, the disassembly, or type and value
  int line = 0;           // source: the line number
  bool repeated = false;  // source: shown again because the code went back to it
  int statement = -1;     // code: the innermost statement (index in codemap::Map::statements)
  int routine = -1;       // code: the routine id
  std::string region;     // code and data: "jump", "copyBytes", "constant", "code" or ""
};

// Builds the listing of `program` (its bytes start at address 0x100) with the map of its
// compilation and its source text (UTF-8). Bytes that no region of the map covers are
// disassembled as code of no routine. An instruction that holds one of the `open`
// placeholders (of a compilation that stopped before patching them) is shown as the
// placeholder it is, not as the jump or call its unpatched bytes would make.
std::vector<ListingLine> buildListing(const std::vector<std::uint8_t>& program, const codemap::Map& map,
                                      const std::string& source, const std::vector<OpenPlaceholder>& open = {});

// Bytes as the listing writes them: "e9 00 00".
std::string hexBytes(const std::uint8_t* bytes, std::size_t size);

// The listing as terminal text, one line each, LF line ends:
//   label   "<PUTC>: procedure, level 1"
//   source  "   17 | BEGIN"
//   code    "  0138   312  55                    push bp"   (hex address, decimal, bytes, text)
// Bytes beyond seven go on continuation lines; zeros after the last other byte, when they fill
// more than one row, on one line that counts them: "  0124   292  ... 249 bytes of 00".
std::string formatListing(const std::vector<ListingLine>& lines);

}  // namespace explorer
