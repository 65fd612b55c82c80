// The code map as JSON (docs/map.md): the record of codegen/code_map.h with the token
// ranges turned into source places, written once the run has stopped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codegen/code_map.h"

struct MapStop {
  bool stopped = false;  // the compilation ended with an error
  int line = 0;
  int column = 0;
  std::string message;  // UTF-8
};

// The code map of one compilation as a record of its own, outliving the compilation:
// the map with every call's target resolved to its routine, and what turns the token
// numbers of the map into places (the source text and the offset of every token).
struct CodeMapRecord {
  std::string sourceName;  // as the diagnostics name it
  std::string sourceText;  // CP866
  unsigned programSize = 0;
  CodeMap map;
  std::vector<std::uint64_t> tokenOffsets;  // of every token, by its index
  MapStop stop;
};

// The document of the record.
std::string codeMapJson(const CodeMapRecord& record);
