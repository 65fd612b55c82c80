// json_text: JSON strings and members written as text.
#include "json_text.h"

#include <charconv>
#include <cstddef>

namespace explorer {

void appendString(std::string& out, std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  // written through a pointer into a buffer that holds the longest form of a piece of the text
  // (6 bytes for a control character), appended a piece at a time
  constexpr std::size_t piece = 1024;
  char buffer[6 * piece + 8];
  out += '"';
  const auto* at = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* end = at + text.size();
  while (at < end) {
    // A sequence may run past stop but not past end; the next piece then starts after it.
    const unsigned char* stop = end - at > static_cast<std::ptrdiff_t>(piece) ? at + piece : end;
    char* to = buffer;
    while (at < stop) {
      unsigned char c = *at;
      if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
        *to++ = static_cast<char>(c);
        ++at;
        continue;
      }
      if (c >= 0x80) {
        // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so 2 bytes; a stray 0x80
        // matches nothing and gives 0.
        std::size_t length = c >> 5 == 6 ? 2 : c >> 4 == 14 ? 3 : c >> 3 == 30 ? 4 : 0;
        // This test must precede the loop, which would otherwise read beyond the text when a
        // sequence is cut short.
        bool valid = length > 0 && length <= static_cast<std::size_t>(end - at);
        for (std::size_t k = 1; valid && k < length; ++k) valid = (at[k] & 0xC0) == 0x80;
        if (valid) {
          for (std::size_t k = 0; k < length; ++k) *to++ = static_cast<char>(at[k]);
          at += length;
        } else {
          for (char b : {'\xEF', '\xBF', '\xBD'}) *to++ = b;
          // Only one byte is skipped, so the next is examined afresh: E2 41 becomes U+FFFD and
          // then A.
          ++at;
        }
        continue;
      }
      *to++ = '\\';
      if (c == '"' || c == '\\') {
        *to++ = static_cast<char>(c);
      } else if (c == '\n') {
        *to++ = 'n';
      } else if (c == '\r') {
        *to++ = 'r';
      } else if (c == '\t') {
        *to++ = 't';
      } else {
        for (char b : {'u', '0', '0', digits[c >> 4], digits[c & 15]}) *to++ = b;
      }
      ++at;
    }
    out.append(buffer, static_cast<std::size_t>(to - buffer));
  }
  out += '"';
}

void appendKey(std::string& out, const char* name) {
  // The last character written decides the comma, so no state is kept. A string value ending in a
  // brace does no harm, as its closing quote comes last. The name is copied unescaped and must
  // need no escaping.
  if (!out.empty() && out.back() != '{' && out.back() != '[') out += ',';
  out += '"';
  out += name;
  out += "\":";
}

void appendNumber(std::string& out, const char* name, long value) {
  appendKey(out, name);
  // The longest 64-bit value takes 20 characters with its sign, so to_chars has room and its ptr
  // marks the end.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

void appendFlag(std::string& out, const char* name, bool value) {
  appendKey(out, name);
  out += value ? "true" : "false";
}

void appendText(std::string& out, const char* name, std::string_view text) {
  appendKey(out, name);
  appendString(out, text);
}

}  // namespace explorer
