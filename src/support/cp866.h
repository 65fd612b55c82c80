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
  if (c < 0x80) {
    ++i;
    return c;
  }
  if ((c & 0xE0) != 0xC0 || i + 1 >= text.size()) return -1;
  unsigned char d = static_cast<unsigned char>(text[i + 1]);
  if ((d & 0xC0) != 0x80) return -1;
  unsigned code = ((c & 0x1Fu) << 6) | (d & 0x3Fu);
  i += 2;
  if (code >= 0x410 && code <= 0x43F) return static_cast<int>(code - 0x410 + 0x80);  // А..п
  if (code >= 0x440 && code <= 0x44F) return static_cast<int>(code - 0x440 + 0xE0);  // р..я
  if (code == 0x401) return 0xF0;                                                    // Ё
  if (code == 0x451) return 0xF1;                                                    // ё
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

// The whole code page, both ways, for sources and texts in UTF-8 (--utf8).
namespace cp866_detail {
// The code points of the bytes 80h..FFh; the bytes below 80h are ASCII.
inline constexpr char16_t upperHalf[128] = {
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C,
    0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429,
    0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436,
    0x0437, 0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F, 0x0401, 0x0451, 0x0404, 0x0454, 0x0407,
    0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x2116, 0x00A4, 0x25A0, 0x00A0,
};
}  // namespace cp866_detail

// Appends the UTF-8 form of CP866 text. With `lineFeeds`, each CR LF becomes LF; a CR at
// the end of the text is held in `pendingCr` until the next piece shows what follows it.
void appendCp866AsUtf8(std::string& out, std::string_view text, bool lineFeeds, bool& pendingCr);
inline std::string cp866AsUtf8(std::string_view text) {
  std::string out;
  bool pendingCr = false;
  appendCp866AsUtf8(out, text, false, pendingCr);
  return out;
}

// A UTF-8 text as CP866, one byte per character. On a character that CP866 lacks, or on
// bytes that are not UTF-8, returns false with the offset of the character in `text`.
bool utf8AsCp866(std::string_view text, std::string& out, std::size_t& badOffset);
// The same, a character CP866 lacks (or a byte that is not UTF-8) written as '?': for a
// name that only needs to read right, such as a file name in a UTF-8 trace.
std::string utf8AsCp866Replacing(std::string_view text);

// The code point of the UTF-8 character at text[i], advancing i past it; -1 (i unchanged)
// for bytes that are not UTF-8.
long decodeUtf8(std::string_view text, std::size_t& i);
