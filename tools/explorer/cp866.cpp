// cp866: UTF-8 to CP866 through the compiler's own table in support/cp866.h.
#include "cp866.h"

#include "support/cp866.h"

#include <string_view>

namespace explorer {

std::string utf8ToCp866(const std::string& text) {
  std::string out, piece;
  std::string_view rest = text;
  for (std::size_t bad = 0; !utf8AsCp866(rest, piece, bad);) {
    std::size_t unused = 0;
    utf8AsCp866(rest.substr(0, bad), piece, unused);  // the text before the character converts
    out += piece;
    out += '?';
    // the character: its first byte and the continuation bytes after it
    std::size_t next = bad + 1;
    while (next < rest.size() && (static_cast<unsigned char>(rest[next]) & 0xC0) == 0x80) ++next;
    rest.remove_prefix(next);
  }
  return out + piece;
}

}  // namespace explorer
