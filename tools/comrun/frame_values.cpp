// Values of frame variables by their type names.
#include "frame_values.h"

#include "comemu.h"

#include <stdexcept>

namespace {

std::int32_t littleEndian(const std::uint8_t* b, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | b[i];
  if (size < 4 && (value >> (8 * size - 1)) & 1) value |= ~0u << (8 * size);
  return static_cast<std::int32_t>(value);
}

// Characters as Pascal writes them: printable runs quoted (CP866 shown as UTF-8), control
// codes as #N: 'AB'#13#10, and '' for none.
std::string quoted(const std::uint8_t* b, std::size_t size) {
  std::string out;
  bool open = false;
  for (std::size_t i = 0; i < size; ++i) {
    std::uint8_t c = b[i];
    if (c < 32 || c == 127) {
      if (open) out += '\'';
      open = false;
      out += '#' + std::to_string(c);
      continue;
    }
    if (!open) out += '\'';
    open = true;
    if (c == '\'') out += "''";
    else out += cp866ToUtf8(std::string(1, static_cast<char>(c)));
  }
  if (open) out += '\'';
  return out.empty() ? "''" : out;
}

// The indices an array may have; formatDimension goes one level deeper for each.
constexpr std::size_t maxDimensions = 8;

void formatDimension(const FrameVariable& v, const std::uint8_t* bytes, std::size_t dimension, long elementSize,
                     int& budget, std::string& out) {
  auto extent = [&](std::size_t d) {
    auto [low, high] = v.bounds[d];
    return high >= low ? long{high} - low + 1 : 0L;
  };
  long stride = elementSize;
  for (std::size_t d = dimension + 1; d < v.bounds.size(); ++d) stride *= extent(d);
  out += '[';
  for (long i = 0; i < extent(dimension); ++i) {
    if (i > 0) out += ", ";
    if (budget <= 0) {
      out += "...";
      break;
    }
    if (dimension + 1 < v.bounds.size()) {
      formatDimension(v, bytes + i * stride, dimension + 1, elementSize, budget, out);
    } else {
      out += formatFrameValue(v.element, bytes + i * stride, static_cast<std::size_t>(elementSize));
      --budget;
    }
  }
  out += ']';
}

}  // namespace

int frameTypeSize(const std::string& type) { return codemap::typeSize(type); }

std::string formatFixed1616(std::int32_t raw) {
  std::uint32_t magnitude = raw < 0 ? 0u - static_cast<std::uint32_t>(raw) : static_cast<std::uint32_t>(raw);
  std::string out = raw < 0 ? "-" : "";
  out += std::to_string(magnitude >> 16);
  std::uint32_t fraction = magnitude & 0xFFFF;
  if (fraction != 0) out += '.';
  while (fraction != 0) {  // fraction / 65536 ends after at most 16 decimals
    fraction *= 10;
    out += static_cast<char>('0' + (fraction >> 16));
    fraction &= 0xFFFF;
  }
  return out;
}

std::string formatFrameValue(const std::string& type, const std::uint8_t* bytes, std::size_t size) {
  int need = frameTypeSize(type);
  if (need == 0 || size < static_cast<std::size_t>(need)) return "?";
  if (type == "INTEGER") return std::to_string(littleEndian(bytes, 2));
  if (type == "REAL") return formatFixed1616(littleEndian(bytes, 4));
  if (type == "BYTE") return std::to_string(static_cast<std::int8_t>(bytes[0]));  // signed, as the program reads it
  if (type == "BOOLEAN") {                                                        // a condition tests bit 0
    std::string value = bytes[0] & 1 ? "TRUE" : "FALSE";
    return bytes[0] <= 1 ? value : value + " (" + std::to_string(bytes[0]) + ")";
  }
  if (type == "CHAR") return quoted(bytes, 1) + " (" + std::to_string(bytes[0]) + ")";
  return quoted(bytes + 1, bytes[0]);  // STRING: the length byte, then the characters
}

// Declared in comemu.h: one value of the main frame by its bp-N, for the tests of compiled programs.
std::int32_t frameValue(const ComRunResult& r, int n, int size) {
  if (size != 1 && size != 2 && size != 4)
    throw std::invalid_argument("frameValue: size must be 1, 2 or 4, not " + std::to_string(size));
  long first = static_cast<long>(r.frame.size()) - n;  // index of the byte at BP-n
  if (n <= 0 || first < 0 || first + size > static_cast<long>(r.frame.size()))
    throw std::out_of_range("frameValue: bp-" + std::to_string(n) + " with " + std::to_string(size) +
                            " bytes lies outside the main frame of " + std::to_string(r.frame.size()) + " bytes");
  return littleEndian(r.frame.data() + first, static_cast<std::size_t>(size));
}

std::string frameTypeName(const FrameVariable& v) {
  if (v.type != "ARRAY") return v.type;
  std::string text = "ARRAY [";
  for (std::size_t i = 0; i < v.bounds.size(); ++i)
    text += (i > 0 ? ", " : "") + std::to_string(v.bounds[i].first) + "=" + std::to_string(v.bounds[i].second);

  return text + "] OF " + v.element;
}

std::string formatFrameVariable(const FrameVariable& v, const std::vector<std::uint8_t>& frame, int elementCap) {
  return formatVariableAt(v, frame, static_cast<long>(frame.size()), elementCap);  // BP is just past the frame
}

std::string formatVariableAt(const FrameVariable& v, const std::vector<std::uint8_t>& memory, long bp, int elementCap) {
  long first = bp + v.offset;  // BP+offset as an index into memory
  if (first < 0 || v.size <= 0 || first + v.size > static_cast<long>(memory.size())) return "?";
  const std::uint8_t* bytes = memory.data() + first;
  if (v.type != "ARRAY") return formatFrameValue(v.type, bytes, static_cast<std::size_t>(v.size));
  long elementSize = frameTypeSize(v.element);
  if (elementSize == 0 || v.bounds.empty() || v.bounds.size() > maxDimensions) return "?";
  long bytesOfAll = elementSize;  // checked after each factor, so that no product can overflow
  for (auto [low, high] : v.bounds) {
    if (high < low) return "?";
    bytesOfAll *= long{high} - low + 1;
    if (bytesOfAll > v.size) return "?";
  }
  std::string out;
  int budget = elementCap;
  formatDimension(v, bytes, 0, elementSize, budget, out);
  return out;
}
