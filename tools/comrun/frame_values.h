// frame_values: the values of a program's variables as a learner reads them, from their
// bytes and the type names of the compiler's code map: INTEGER (also WORD) as signed decimal,
// REAL as its exact 16.16 value, CHAR as the quoted character and its code, STRING as quoted
// text, both with #N for control codes, BOOLEAN as the program reads it (bit 0 decides: FALSE or
// TRUE, with the byte shown when it is neither 0 nor 1), BYTE as signed decimal (-128..127),
// arrays element by element. comrun's --frame and the explorer's frame show the same text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codemap.h"

// A variable of a frame as the code map gives it.
using FrameVariable = codemap::Variable;

// The size of one value of a scalar type or STRING (256: the length byte and 255
// characters); 0 for a name that is neither.
int frameTypeSize(const std::string& type);

// A 16.16 fixed-point value in decimal, exactly: 65536 -> "1", 98304 -> "1.5", -32768 -> "-0.5".
std::string formatFixed1616(std::int32_t raw);

// One value of a scalar type or STRING from bytes[0..size); "?" when the bytes are too few.
//   INTEGER -2, REAL 1.5, CHAR 'Z' (90) or #13 (13), BOOLEAN TRUE (and "FALSE (2)",
//   "TRUE (3)" for a byte other than 0 and 1), BYTE -56, STRING 'Hello'#13#10.
std::string formatFrameValue(const std::string& type, const std::uint8_t* bytes, std::size_t size);

// The type as a declaration writes it: "INTEGER", "ARRAY [1=3, 0=1] OF CHAR".
std::string frameTypeName(const FrameVariable& variable);

// The value of a variable of a frame whose bytes are frame[0..L) for BP-L .. BP-1 (as comemu
// captures the main frame); arrays as [1, 2, 3], nested for more indices, the first
// `elementCap` elements and then "...". "?" when the variable lies outside the frame, or its
// bounds and element type do not fit in its size (whatever numbers they hold).
std::string formatFrameVariable(const FrameVariable& variable, const std::vector<std::uint8_t>& frame,
                                int elementCap = 64);

// The value of a variable (or parameter) of a frame whose BP is `bp`, from `memory`, whose
// byte i is the one at offset i (a stack segment, say): the bytes at bp + offset; formatted
// and bounded as formatFrameVariable does.
std::string formatVariableAt(const FrameVariable& variable, const std::vector<std::uint8_t>& memory, long bp,
                             int elementCap = 64);
