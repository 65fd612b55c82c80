// values: the values of a program's data as a learner reads them, from their bytes and the
// type names of the code map: INTEGER as signed decimal, REAL as its exact 16.16 value, CHAR
// and STRING as quoted text with #N for control codes, BOOLEAN, BYTE, arrays element by element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codemap.h"

namespace explorer {

// The size in bytes of one value of a scalar type or STRING; 0 for an unknown name.
int typeSize(const std::string& type);

// One value of `type` from bytes[0..size); "?" when the bytes are too few.
std::string formatValue(const std::string& type, const std::uint8_t* bytes, std::size_t size);

// A 16.16 fixed-point value in decimal, exactly: 65536 -> "1", 98304 -> "1.5", -32768 -> "-0.5".
std::string formatReal(std::int32_t raw);

// A variable of a frame whose bytes are frame[0..L) for BP-L .. BP-1 (as comemu captures it).
// Arrays show up to `elementCap` elements, then "...".
std::string formatVariable(const MapVariable& variable, const std::vector<std::uint8_t>& frame,
                           int elementCap = 64);

// CP866 bytes as UTF-8, and back; characters outside CP866 become '?'.
std::string utf8ToCp866(const std::string& text);

}  // namespace explorer
