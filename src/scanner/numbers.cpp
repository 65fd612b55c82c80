// Number literals, converted on their exact decimal value (no binary floating point).
#include "scanner/numbers.h"

#include <string>

namespace {
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A real literal split into significant digits and a power of ten: value = digits * 10^power.
struct DecimalValue {
  std::string digits;  // without leading zeros; empty for zero
  int power = 0;
};

bool parseReal(std::string_view text, DecimalValue& out) {
  std::size_t i = 0;
  std::string digits;
  int fractionLength = 0;
  while (i < text.size() && isDigit(text[i])) digits.push_back(text[i++]);
  if (digits.empty()) return false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && isDigit(text[i])) {
      digits.push_back(text[i++]);
      ++fractionLength;
    }
  }
  int exponent = 0;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    while (i < text.size() && isDigit(text[i])) {
      exponent = exponent * 10 + (text[i++] - '0');
      if (exponent > 63) return false;
    }
    if (negative) exponent = -exponent;
  }
  if (i != text.size()) return false;
  std::size_t firstNonZero = digits.find_first_not_of('0');
  out.digits = firstNonZero == std::string::npos ? std::string() : digits.substr(firstNonZero);
  out.power = exponent - fractionLength;
  return true;
}

// Compares digits*10^power with 17*10^37 (1.7E38).
bool withinRealRange(const DecimalValue& v) {
  if (v.digits.empty()) return true;
  int leading = static_cast<int>(v.digits.size()) - 1 + v.power;  // position of the leading digit
  if (leading != 38) return leading < 38;
  std::string_view digits = v.digits;
  while (!digits.empty() && digits.back() == '0') digits.remove_suffix(1);
  return digits <= std::string_view("17");
}
}  // namespace

bool readsAsReal(std::string_view text) {
  DecimalValue value;
  return parseReal(text, value) && withinRealRange(value);
}

bool readsAsInteger(std::string_view text, std::int32_t& value) {
  if (text.empty()) return false;
  std::int64_t n = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    n = n * 10 + (c - '0');
    if (n > 2147483647) return false;
  }
  value = static_cast<std::int32_t>(n);
  return true;
}

bool realToFixed(std::string_view text, std::int32_t& fixed) {
  DecimalValue value;
  if (!parseReal(text, value) || !withinRealRange(value)) return false;
  if (value.digits.empty()) {
    fixed = 0;
    return true;
  }
  int leading = static_cast<int>(value.digits.size()) - 1 + value.power;
  if (leading >= 5) return false;              // 10^5 * 65536 is far beyond 32 bits
  if (value.digits.size() > 38) return false;  // cannot happen for a literal of 21 characters
  unsigned __int128 numerator = 0;
  for (char c : value.digits) numerator = numerator * 10 + static_cast<unsigned>(c - '0');
  numerator *= 65536;
  unsigned __int128 result;
  if (value.power >= 0) {
    for (int k = 0; k < value.power; ++k) numerator *= 10;
    result = numerator;
  } else {
    if (-value.power > 36) {
      result = 0;  // numerator < 10^27, so the quotient is below one half
    } else {
      unsigned __int128 denominator = 1;
      for (int k = 0; k < -value.power; ++k) denominator *= 10;
      result = (2 * numerator + denominator) / (2 * denominator);  // half away from zero
    }
  }
  if (result > 2147483647u) return false;
  fixed = static_cast<std::int32_t>(result);
  return true;
}
