// The code map as JSON (docs/map.md): the record of codegen/code_map.h with the token
// ranges turned into source places, written once the run has stopped.
#pragma once

#include <string>
#include <string_view>

struct MapStop {
  bool stopped = false;  // the compilation ended with an error
  int line = 0;
  int column = 0;
  std::string message;  // UTF-8
};

// The document for the source `sourceName`, whose CP866 text is `sourceText`, and the
// program of `programSize` bytes.
std::string codeMapJson(std::string_view sourceName, std::string_view sourceText, unsigned programSize,
                        const MapStop& stop);
