// cp866: UTF-8 to CP866 through the inverse of comemu's table.
#include "cp866.h"

#include "comemu.h"

#include <map>
#include <mutex>

namespace explorer {

std::string utf8ToCp866(const std::string& text) {
  static std::map<std::string, char> table;
  static std::once_flag built;
  std::call_once(built, [] {
    for (int c = 0x80; c < 0x100; ++c) table[cp866ToUtf8(std::string(1, static_cast<char>(c)))] = static_cast<char>(c);
  });
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
    if (length == 1) {
      out += lead < 0x80 ? static_cast<char>(lead) : '?';
      ++i;
      continue;
    }
    auto it = table.find(text.substr(i, length));
    out += it != table.end() ? it->second : '?';
    i += length;
  }
  return out;
}

}  // namespace explorer
