// values: formatting of data values by type name.
#include "values.h"

#include "comemu.h"

#include <array>
#include <map>
#include <mutex>

namespace explorer {

namespace {

// Assembles little-endian bytes; the narrowing cast supplies the sign: B0 13 gives 0x13B0 = 5040,
// and FF FF gives -1. The four-byte case shifts unsigned values, so a high byte of 0x80 or more
// does not overflow a signed int.
std::int32_t readSigned(const std::uint8_t* b, std::size_t size) {
  if (size == 1) return static_cast<std::int8_t>(b[0]);
  if (size == 2) return static_cast<std::int16_t>(b[0] | b[1] << 8);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(b[0]) | static_cast<std::uint32_t>(b[1]) << 8 |
                                   static_cast<std::uint32_t>(b[2]) << 16 | static_cast<std::uint32_t>(b[3]) << 24);
}

// Characters in Pascal notation: printable runs quoted, control codes as #N: 'AB'#13#10.
std::string quoteText(const std::uint8_t* b, std::size_t size) {
  std::string out;
  bool open = false;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t c = b[i];
    if (c < 32 || c == 127) {
      // A control code stands outside the quotes, so an open run is closed first; the next
      // printable byte opens a new one.
      if (open) out += '\'';
      open = false;
      out += '#';
      out += std::to_string(c);
      continue;
    }
    if (!open) out += '\'';
    open = true;
    if (c == '\'') out += "''";
    else out += cp866ToUtf8(std::string(1, static_cast<char>(c)));
  }
  if (open) out += '\'';
  // Every byte adds something to the text, so only an empty input gets here with nothing; it shows
  // as an empty literal.
  if (out.empty()) out = "''";
  return out;
}

// One index of an array and all inner ones, row-major: [[1, 2], [3, 4]]. `budget` counts the
// elements still to be shown; after it runs out, "..." stands for the rest.
void formatDimension(const std::string& element, const std::uint8_t* bytes, const std::vector<long>& extent,
                     std::size_t dimension, long elementSize, int& budget, std::string& out) {
  // Bytes between neighbours in this dimension: the element size times all inner extents. For
  // [1..2, 0..2] OF INTEGER that is 3 * 2 = 6 for the outer index and 2 for the inner.
  long stride = elementSize;
  for (std::size_t d = dimension + 1; d < extent.size(); ++d) stride *= extent[d];
  out += '[';
  for (long i = 0; i < extent[dimension]; ++i) {
    if (i > 0) out += ", ";
    // The budget is shared by reference through the recursion, so an inner row that uses it up
    // also stops the outer loops. With a cap of 4, two rows of three give [[1, 2, 3], [4, ...]].
    if (budget <= 0) {
      out += "...";
      break;
    }
    if (dimension + 1 < extent.size()) {
      formatDimension(element, bytes + i * stride, extent, dimension + 1, elementSize, budget, out);
    } else {
      out += formatValue(element, bytes + i * stride, static_cast<std::size_t>(elementSize));
      --budget;
    }
  }
  out += ']';
}

}  // namespace

int typeSize(const std::string& type) {
  if (type == "INTEGER") return 2;
  if (type == "REAL") return 4;
  if (type == "CHAR" || type == "BOOLEAN" || type == "BYTE") return 1;
  // The length byte and up to 255 characters, so formatValue can follow any length byte without
  // leaving the checked 256 bytes.
  if (type == "STRING") return 256;
  return 0;
}

std::string formatReal(std::int32_t raw) {
  bool negative = raw < 0;
  // Negated as unsigned because INT32_MIN has no positive int32 counterpart; it becomes 2^31,
  // whose upper half is 32768.
  std::uint32_t magnitude = negative ? 0u - static_cast<std::uint32_t>(raw) : static_cast<std::uint32_t>(raw);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude >> 16);
  std::uint32_t fraction = magnitude & 0xFFFF;
  if (fraction != 0) {
    out += '.';
    // fraction / 65536 has at most 16 decimal digits; multiply by 10 until nothing is left
    std::uint64_t rest = fraction;
    // Each round moves one digit above bit 16 and keeps the remainder: 32768 * 10 = 327680, which
    // is digit 5, remainder 0.
    while (rest != 0) {
      rest *= 10;
      out += static_cast<char>('0' + (rest >> 16));
      rest &= 0xFFFF;
    }
  }
  return out;
}

std::string formatValue(const std::string& type, const std::uint8_t* bytes, std::size_t size) {
  int need = typeSize(type);
  if (need == 0 || size < static_cast<std::size_t>(need)) return "?";
  if (type == "INTEGER") return std::to_string(readSigned(bytes, 2));
  if (type == "REAL") return formatReal(readSigned(bytes, 4));
  if (type == "BYTE") return std::to_string(bytes[0]);
  if (type == "BOOLEAN") {
    if (bytes[0] == 0) return "FALSE";
    if (bytes[0] == 1) return "TRUE";
    return "TRUE (" + std::to_string(bytes[0]) + ")";   // bit 0 is what conditions test
  }
  if (type == "CHAR") return quoteText(bytes, 1) + " (" + std::to_string(bytes[0]) + ")";
  // STRING: the length byte, then the characters
  return quoteText(bytes + 1, bytes[0]);
}

std::string formatVariable(const MapVariable& v, const std::vector<std::uint8_t>& frame, int elementCap) {
  // With a 16-byte frame, offset -4 becomes index 12.
  long first = static_cast<long>(frame.size()) + v.offset;   // BP+offset as an index into frame
  if (first < 0 || v.size < 0 || first + v.size > static_cast<long>(frame.size())) return "?";
  const std::uint8_t* bytes = frame.data() + first;
  if (v.type != "ARRAY") return formatValue(v.type, bytes, static_cast<std::size_t>(v.size));

  int elementSize = typeSize(v.element);
  if (elementSize == 0 || v.bounds.empty()) return "?";
  std::vector<long> extent;
  long count = 1;
  for (auto [low, high] : v.bounds) {
    // Reversed bounds count as no elements.
    extent.push_back(high >= low ? high - low + 1L : 0L);
    count *= extent.back();
  }
  // formatDimension checks no bounds itself, so the whole array must fit the variable's size,
  // already known to lie inside the frame.
  if (count * elementSize > v.size) return "?";
  std::string out;
  int budget = elementCap;
  formatDimension(v.element, bytes, extent, 0, elementSize, budget, out);
  return out;
}

std::string utf8ToCp866(const std::string& text) {
  static std::map<std::string, char> table;
  static std::once_flag built;
  // Inverts cp866ToUtf8 for the upper half once, even with concurrent first calls; afterwards the
  // table is only read.
  std::call_once(built, [] {
    for (int c = 0x80; c < 0x100; ++c)
      table[cp866ToUtf8(std::string(1, static_cast<char>(c)))] = static_cast<char>(c);
  });
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence length; a stray continuation or invalid byte counts as 1
    // and becomes a single '?'.
    std::size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : lead >> 3 == 30 ? 4 : 1;
    if (length == 1) {
      out += lead < 0x80 ? static_cast<char>(lead) : '?';
      ++i;
      continue;
    }
    auto it = table.find(text.substr(i, length));
    out += it != table.end() ? it->second : '?';
    // Skips the whole sequence, so an unmapped character such as the three-byte euro sign yields
    // one '?'. A sequence cut off by the end of the text moves i past it, which ends the loop.
    i += length;
  }
  return out;
}

}  // namespace explorer
