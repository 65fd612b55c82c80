// The code page both ways, for --utf8.
#include "support/cp866.h"

#include <array>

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

namespace {
// The UTF-8 form of each byte: its length and its bytes.
struct Utf8Form {
  unsigned char length;
  char bytes[3];
};

constexpr std::array<Utf8Form, 256> byteForms() {
  std::array<Utf8Form, 256> forms{};
  for (std::size_t b = 0; b < 256; ++b) {
    char32_t c = b < 0x80 ? static_cast<char32_t>(b) : cp866_detail::upperHalf[b - 0x80];
    Utf8Form& f = forms[b];
    if (c < 0x80) {
      f = {1, {static_cast<char>(c), 0, 0}};
    } else if (c < 0x800) {
      f = {2, {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F)), 0}};
    } else {
      f = {3,
           {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
            static_cast<char>(0x80 | (c & 0x3F))}};
    }
  }
  return forms;
}
constexpr std::array<Utf8Form, 256> utf8Forms = byteForms();
}  // namespace

void appendCp866AsUtf8(std::string& out, std::string_view text, bool lineFeeds, bool& pendingCr) {
  // room for the longest form of every byte (none takes more than 3), and for the 3 bytes
  // written of the last one whatever its length; the string is cut to what was written
  std::size_t high = 0;
  for (char ch : text) high += static_cast<unsigned char>(ch) >> 7;
  std::size_t start = out.size();
  out.resize(start + text.size() + 2 * high + 3);
  char* to = out.data() + start;
  const char* at = text.data();
  const char* end = at + text.size();
  if (pendingCr && at < end) {  // the CR that ended the piece before
    pendingCr = false;
    if (*at != '\n') *to++ = '\r';
  }
  for (; at < end; ++at) {
    auto b = static_cast<unsigned char>(*at);
    if (b == '\r' && lineFeeds) {
      if (at + 1 == end) {  // what follows comes with the next piece
        pendingCr = true;
        break;
      }
      if (at[1] == '\n') continue;  // the LF alone goes out
    }
    const Utf8Form& f = utf8Forms[b];
    to[0] = f.bytes[0];
    to[1] = f.bytes[1];
    to[2] = f.bytes[2];
    to += f.length;
  }
  out.resize(static_cast<std::size_t>(to - out.data()));
}

namespace {
// UTF-8 to CP866 into `out`. At a character CP866 lacks, or a byte that is not UTF-8,
// `atBad(offset)` says whether to go on, with '?' for it (a byte that is not UTF-8 counts one).
template <class AtBad>
bool convertUtf8(std::string_view text, std::string& out, AtBad atBad) {
  out.reserve(out.size() + text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    long code = decodeUtf8(text, i);
    int b = code < 0 ? -1 : cp866Byte(code);
    if (b < 0) {
      if (!atBad(at)) return false;
      if (code < 0) i = at + 1;
      b = '?';
    }
    out.push_back(static_cast<char>(b));
  }
  return true;
}
}  // namespace

bool utf8AsCp866(std::string_view text, std::string& out, std::size_t& badOffset) {
  out.clear();
  return convertUtf8(text, out, [&badOffset](std::size_t at) {
    badOffset = at;
    return false;
  });
}

std::string utf8AsCp866Replacing(std::string_view text) {
  std::string out;
  convertUtf8(text, out, [](std::size_t) { return true; });
  return out;
}
