// CP866, the DOS Cyrillic code page in which every text of the compiler is written.
// The texts stay readable UTF-8 in the source; cp866() turns a literal into its
// CP866 bytes at compile time, and a letter outside the code page does not compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cp866_detail {

// Decodes one UTF-8 sequence at text[i] and returns its CP866 byte, advancing i.
// Returns -1 for a code point that CP866 does not have (or malformed UTF-8).
constexpr int encodeOne(std::u8string_view text, std::size_t& i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) { ++i; return c; }
  if ((c & 0xE0) != 0xC0 || i + 1 >= text.size()) return -1;
  unsigned char d = static_cast<unsigned char>(text[i + 1]);
  if ((d & 0xC0) != 0x80) return -1;
  unsigned code = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
  i += 2;
  if (code >= 0x410 && code <= 0x43F) return static_cast<int>(code - 0x410 + 0x80);  // А..п
  if (code >= 0x440 && code <= 0x44F) return static_cast<int>(code - 0x440 + 0xE0);  // р..я
  if (code == 0x401) return 0xF0;                                                       // Ё
  if (code == 0x451) return 0xF1;                                                       // ё
  return -1;
}

}  // namespace cp866_detail

// A compile-time CP866 text; converts to the string_view that output functions take.
template <std::size_t N>
struct Cp866Text {
  char bytes[N]{};
  std::size_t length = 0;
  constexpr operator std::string_view() const { return {bytes, length}; }
};

template <std::size_t N>
consteval Cp866Text<N> cp866(const char8_t (&literal)[N]) {
  Cp866Text<N> result;
  std::u8string_view text(literal, N - 1);
  std::size_t i = 0;
  while (i < text.size()) {
    int b = cp866_detail::encodeOne(text, i);
    if (b < 0) throw "letter outside CP866";  // not a constant expression: compile error
    result.bytes[result.length++] = static_cast<char>(b);
  }
  return result;
}

// The same conversion at run time (for tests that keep expectations as UTF-8);
// a character outside CP866 becomes '?'.
inline std::string encodeCp866(std::u8string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t before = i;
    int b = cp866_detail::encodeOne(text, i);
    if (b < 0) {
      if (i == before) ++i;
      out.push_back('?');
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  return out;
}
