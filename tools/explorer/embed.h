// embed: files built into the program: the page's own files and the example programs.
#pragma once

#include <cstddef>

namespace explorer {

struct EmbeddedFile {
  const char* name;  // the file name without its folder
  const unsigned char* data;
  std::size_t size;
};

extern const EmbeddedFile pageFiles[];  // page/*: index.html, explorer.js, explorer.css
extern const std::size_t pageFilesCount;
extern const EmbeddedFile exampleFiles[];  // examples/*.pas, sorted by name
extern const std::size_t exampleFilesCount;

}  // namespace explorer
