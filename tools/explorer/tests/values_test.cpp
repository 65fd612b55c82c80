// Tests of the value formatting: each type from its bytes as the run-time model lays them out.
#include "values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace explorer;

namespace {

TEST(Values, RealIsExact) {
  struct Case {
    std::int32_t raw;
    const char* text;
  };
  const Case cases[] = {
      {0, "0"}, {65536, "1"}, {98304, "1.5"}, {-32768, "-0.5"}, {-98304, "-1.5"},
      {6554, "0.100006103515625"},           // the nearest 16.16 value to 0.1
      {1, "0.0000152587890625"},             // the smallest step
      {INT32_MIN, "-32768"}, {INT32_MAX, "32767.9999847412109375"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatReal(c.raw), c.text) << c.raw;
}

TEST(Values, ScalarsAndStrings) {
  struct Case {
    const char* type;
    std::vector<std::uint8_t> bytes;
    const char* text;
  };
  const Case cases[] = {
      {"INTEGER", {0xFF, 0xFF}, "-1"},
      {"INTEGER", {0x00, 0x80}, "-32768"},
      {"INTEGER", {0xB0, 0x13}, "5040"},
      {"REAL", {0x00, 0x80, 0x01, 0x00}, "1.5"},
      {"CHAR", {'A'}, "'A' (65)"},
      {"CHAR", {13}, "#13 (13)"},
      {"CHAR", {0x86}, "'Ж' (134)"},
      {"CHAR", {'\''}, "'''' (39)"},
      {"BOOLEAN", {0}, "FALSE"},
      {"BOOLEAN", {1}, "TRUE"},
      {"BOOLEAN", {2}, "TRUE (2)"},
      {"BYTE", {255}, "255"},
      {"INTEGER", {0x01}, "?"},             // too few bytes
      {"QUATERNION", {1, 2, 3, 4}, "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatValue(c.type, c.bytes.data(), c.bytes.size()), c.text) << c.text;

  std::vector<std::uint8_t> text(256, 0xEE);   // bytes past the length are not shown
  text[0] = 6;
  const char chars[] = "a'b\r\nc";
  std::copy(chars, chars + 6, text.begin() + 1);
  EXPECT_EQ(formatValue("STRING", text.data(), text.size()), "'a''b'#13#10'c'");
  text[0] = 0;
  EXPECT_EQ(formatValue("STRING", text.data(), text.size()), "''");
}

TEST(Values, VariablesOfAFrame) {
  // The frame of BP-16 .. BP-1: A: ARRAY [1..2, 0..2] OF INTEGER at bp-16 (12 bytes), C: CHAR at
  // bp-4, then two bytes of I: INTEGER at bp-2.
  std::vector<std::uint8_t> frame = {1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0xFA, 0xFF, 'Z', 0, 7, 0};
  MapVariable a{"A", "ARRAY", -16, 12, "INTEGER", {{1, 2}, {0, 2}}};
  MapVariable c{"C", "CHAR", -4, 1, "", {}};
  MapVariable i{"I", "INTEGER", -2, 2, "", {}};
  EXPECT_EQ(formatVariable(a, frame), "[[1, 2, 3], [4, 5, -6]]");
  EXPECT_EQ(formatVariable(a, frame, 4), "[[1, 2, 3], [4, ...]]");
  EXPECT_EQ(formatVariable(c, frame), "'Z' (90)");
  EXPECT_EQ(formatVariable(i, frame), "7");
  MapVariable outside{"X", "INTEGER", -18, 2, "", {}};
  EXPECT_EQ(formatVariable(outside, frame), "?");
}

TEST(Values, InputTextToCp866) {
  EXPECT_EQ(utf8ToCp866("AZ\r"), "AZ\r");
  EXPECT_EQ(utf8ToCp866("Жя"), "\x86\xEF");
  EXPECT_EQ(utf8ToCp866("€"), "?");     // not in CP866
  EXPECT_EQ(utf8ToCp866("\xFF"), "?");  // not UTF-8
}

}  // namespace
