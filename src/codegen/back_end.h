// The code generator's part of one compilation: the code image with its call fix-ups,
// the program file, the code map, where each block's code starts, and the block being
// compiled. The compilation that owns it (expressions/compilation.h) passes it to every
// function of this folder; the tokens and the run's ground are reached through `front`
// and `run`.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codegen/code_map.h"
#include "scanner/front_end.h"
#include "support/files.h"
#include "support/run_state.h"

struct BlockRecord;

// The largest .COM program DOS loads: a 64 KiB segment less the 256-byte program prefix.
constexpr std::uint32_t maxProgramSize = 65280;
// Run-time addresses are file positions plus the 256 bytes of the program prefix.
constexpr std::uint16_t programOrigin = 256;

struct CallFixup {
  std::uint16_t position;  // output position of a call's 2-byte operand (1 for the head's jump)
  BlockRecord* target;     // the block the instruction goes to
};

// The file the program goes to: written to a temporary file beside it and renamed into
// place, so that no reader ever sees a mix of two runs (codegen/output_file.h).
struct ProgramFile {
  std::string path = "res.com";  // the target, as named
  ReplacedFile written;          // the file being written, once created
  bool inMemory = false;         // no file at all: the caller takes the bytes from the image
  bool placed = false;           // the program took the target's place as a file of its own
};

struct CodeImage {
  std::unique_ptr<std::uint8_t[]> bytes;  // room for the largest program; the first `size` bytes are the program
  std::uint16_t size = 0;                 // bytes in the program
  std::uint16_t position = 0;             // where the next byte goes
  std::vector<CallFixup> callFixups;      // oldest first; applied newest first
};

struct BackEnd {
  RunState& run;
  FrontEnd& front;
  CodeImage code{};
  ProgramFile file{};
  CodeMap map{};
  std::vector<std::int32_t> blockCode{};  // output position of each compiled block by its number; -1 until compiled
  BlockRecord* block = nullptr;           // the block whose code is being compiled (set through a BlockScope)
};

// The block being compiled, for as long as the scope lives; the enclosing one after it.
struct BlockScope {
  BackEnd& back;
  BlockRecord* outer;
  BlockScope(BackEnd& b, BlockRecord* inner) : back(b), outer(b.block) { b.block = inner; }
  ~BlockScope() { back.block = outer; }
  BlockScope(const BlockScope&) = delete;
  BlockScope& operator=(const BlockScope&) = delete;
};
