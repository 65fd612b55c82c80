// Number literals: the forms the scanner accepts and their exact conversions.
#pragma once

#include <cstdint>
#include <string_view>

// Digits, optionally "." and digits, optionally E or e, a sign and digits; the exponent
// within -63..63 and the value at most 1.7E38, decided on the exact decimal value.
bool readsAsReal(std::string_view text);
// Digits only, at most 2147483647.
bool readsAsInteger(std::string_view text, std::int32_t& value);
// The value times 65536, rounded half away from zero, when it is a real number and the
// result fits a signed 32-bit number.
bool realToFixed(std::string_view text, std::int32_t& fixed);
