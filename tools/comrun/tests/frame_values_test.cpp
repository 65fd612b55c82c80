// The values of frame variables as comrun's --frame and the explorer show them.
#include "frame_values.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(FrameValues, ScalarsByType) {
  struct {
    const char* type;
    std::vector<std::uint8_t> bytes;
    const char* text;
  } cases[] = {
      {"INTEGER", {0xFF, 0x7F}, "32767"},
      {"INTEGER", {0x00, 0x80}, "-32768"},
      {"REAL", {0x00, 0x00, 0x01, 0x00}, "1"},
      {"REAL", {0x00, 0x80, 0xFF, 0xFF}, "-0.5"},
      {"REAL", {0x01, 0x00, 0x00, 0x00}, "0.0000152587890625"},  // 1/65536, every digit
      {"REAL", {0x00, 0x00, 0x00, 0x80}, "-32768"},              // the most negative
      {"REAL", {0xFF, 0xFF, 0xFF, 0x7F}, "32767.9999847412109375"},
      {"CHAR", {'A'}, "'A' (65)"},
      {"CHAR", {'\''}, "'''' (39)"},
      {"CHAR", {13}, "#13 (13)"},
      {"CHAR", {0x8F}, "'П' (143)"},  // CP866
      {"BOOLEAN", {0}, "FALSE"},
      {"BOOLEAN", {1}, "TRUE"},
      {"BOOLEAN", {2}, "FALSE (2)"},  // a condition tests bit 0
      {"BOOLEAN", {255}, "TRUE (255)"},
      {"BYTE", {127}, "127"},
      {"BYTE", {200}, "-56"},  // read signed, as the program reads it
      {"BYTE", {255}, "-1"},
      {"STRING", std::vector<std::uint8_t>(256, 0), "''"},
      {"INTEGER", {0x01}, "?"},  // too few bytes
      {"SET", {0x01}, "?"},      // no such type
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatFrameValue(c.type, c.bytes.data(), c.bytes.size()), c.text) << c.type << " " << c.text;
  std::vector<std::uint8_t> text(256, 0);
  const char chars[] = {4, 'a', 13, 10, 'b'};  // length 4: a CR LF b
  std::copy(chars, chars + 5, text.begin());
  EXPECT_EQ(formatFrameValue("STRING", text.data(), text.size()), "'a'#13#10'b'");
}

TEST(FrameValues, VariablesInTheFrameAndArraysWithinReason) {
  // A frame of 10 bytes: BP-10 .. BP-1.
  std::vector<std::uint8_t> frame = {1, 0, 2, 0, 3, 0, 4, 0, 0x2A, 0};
  FrameVariable number{"N", "INTEGER", -2, 2, "", {}};
  FrameVariable row{"V", "ARRAY", -10, 8, "INTEGER", {{1, 4}}};
  FrameVariable grid{"G", "ARRAY", -10, 8, "INTEGER", {{0, 1}, {5, 6}}};
  FrameVariable outside{"X", "INTEGER", -12, 2, "", {}};
  FrameVariable tooSmall{"T", "ARRAY", -10, 4, "INTEGER", {{1, 4}}};
  EXPECT_EQ(formatFrameVariable(number, frame), "42");
  EXPECT_EQ(formatFrameVariable(row, frame), "[1, 2, 3, 4]");
  EXPECT_EQ(formatFrameVariable(row, frame, 2), "[1, 2, ...]");
  EXPECT_EQ(formatFrameVariable(grid, frame), "[[1, 2], [3, 4]]");  // the last index varies fastest
  EXPECT_EQ(formatFrameVariable(grid, frame, 3), "[[1, 2], [3, ...]]");
  EXPECT_EQ(formatFrameVariable(outside, frame), "?");
  EXPECT_EQ(formatFrameVariable(tooSmall, frame), "?");
  // bounds whose element count overflows a multiplication, many indices, bounds the wrong way
  // round: "?", never bytes outside the frame
  FrameVariable overflowing{"S", "ARRAY", -10, 8, "STRING", {{INT32_MIN, INT32_MAX}, {INT32_MIN, INT32_MAX}, {0, 63}}};
  FrameVariable deep{"D", "ARRAY", -10, 8, "CHAR", std::vector<std::pair<int, int>>(150000, {0, 0})};
  FrameVariable backwards{"B", "ARRAY", -10, 8, "CHAR", {{5, 1}}};
  for (const FrameVariable& v : {overflowing, deep, backwards}) EXPECT_EQ(formatFrameVariable(v, frame), "?") << v.name;
  // a parameter above BP, read from memory with BP inside it
  std::vector<std::uint8_t> memory = {0, 0, 0, 0, 0, 0, 7, 0};
  FrameVariable parameter{"K", "INTEGER", 6, 2, "", {}};
  EXPECT_EQ(formatVariableAt(parameter, memory, 0), "7");
  EXPECT_EQ(formatVariableAt(parameter, memory, 2), "?");
  EXPECT_EQ(frameTypeName(grid), "ARRAY [0=1, 5=6] OF INTEGER");
  EXPECT_EQ(frameTypeName(number), "INTEGER");
}

}  // namespace
