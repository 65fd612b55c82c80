// The code page both ways, for --utf8.
#include "support/cp866.h"

#include <array>

namespace {
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

long decodeUtf8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = byte(i);
  int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
  if (extra < 0 || i + static_cast<std::size_t>(extra) >= text.size() + (extra == 0 ? 1 : 0)) return -1;
  long code = extra == 0 ? c : c & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    if ((byte(i + static_cast<std::size_t>(k)) & 0xC0) != 0x80) return -1;
    code = (code << 6) | (byte(i + static_cast<std::size_t>(k)) & 0x3F);
  }
  constexpr long smallest[] = {0, 0x80, 0x800, 0x10000};
  if (code < smallest[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  i += static_cast<std::size_t>(extra) + 1;
  return code;
}

namespace {
// The CP866 byte of a code point, or -1.
int cp866Byte(long code) {
  if (code < 0x80) return static_cast<int>(code);
  for (int b = 0; b < 128; ++b)
    if (cp866_detail::upperHalf[b] == code) return 0x80 + b;
  return -1;
}
}  // namespace

void appendCp866AsUtf8(std::string& out, std::string_view text, bool lineFeeds, bool& pendingCr) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!pendingCr) {  // a run of ASCII other than CR goes out at once
      std::size_t plain = i;
      while (plain < text.size()) {
        auto c = static_cast<unsigned char>(text[plain]);
        if (c >= 0x80 || (c == '\r' && lineFeeds)) break;
        ++plain;
      }
      out.append(text, i, plain - i);
      i = plain;
      if (i == text.size()) break;
    }
    char ch = text[i];
    auto b = static_cast<unsigned char>(ch);
    if (lineFeeds) {
      if (pendingCr) {
        pendingCr = false;
        if (b != '\n') out.push_back('\r');
      }
      if (b == '\r') {
        pendingCr = true;
        continue;
      }
    }
    if (b < 0x80) out.push_back(ch);
    else appendUtf8(out, cp866_detail::upperHalf[b - 0x80]);
  }
}

bool utf8AsCp866(std::string_view text, std::string& out, std::size_t& badOffset) {
  out.clear();
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    long code = decodeUtf8(text, i);
    int b = code < 0 ? -1 : cp866Byte(code);
    if (b < 0) {
      badOffset = at;
      return false;
    }
    out.push_back(static_cast<char>(b));
  }
  return true;
}
