// Number literals: which texts are numbers, which are Integers, and their 16.16 values.
#include "scanner/numbers.h"

#include <gtest/gtest.h>

namespace {
// Checks the number conversions against tables of literals chosen on both sides of each limit:
// accepted forms, exponent range, largest value and the rounding of halves. Each table row is run
// through the function under test, and the literal is printed on failure to identify the row.
struct RealCase {
  const char* text;
  bool isReal;
};

TEST(Numbers, readsRealFormsAndLimits) {
  // The exponent and the value are limited separately: 1E63 has a permitted exponent but too large
  // a value. 17E37, 1.7E38 and 170000000E30 are the same number, so trailing zeros must not affect
  // the comparison with the limit.
  const RealCase cases[] = {
      {"5", true},
      {"5.", true},
      {"007", true},
      {"1e5", true},
      {"1E+5", true},
      {"1.25E-3", true},
      {"2E", false},
      {"1..2", false},
      {"1.2.3", false},
      {"1E+", false},
      {"1E38", true},
      {"1E39", false},
      {"1E63", false},
      {"1E-63", true},
      {"1E-64", false},
      {"0.000000000000000000000000001E63", true},  // 1E36: the exponent alone is within its limit
      {"0.000000000000000000000000001E64", false},
      {"1E-0063", true},
      {"1.7E38", true},
      {"1.70000001E38", false},
      {"17E37", true},
      {"170000000E30", true},
      {"1.8E38", false},
      {"0.17E39", true},
      {"0.171E39", false},
      {"0E63", true},
      {"1e+5x", false},
  };
  for (const RealCase& c : cases) EXPECT_EQ(readsAsReal(c.text), c.isReal) << c.text;
}

TEST(Numbers, integersAreDigitsWithinThirtyOneBits) {
  std::int32_t value = -1;
  EXPECT_TRUE(readsAsInteger("2147483647", value));
  EXPECT_EQ(value, 2147483647);
  // Twenty digits are accepted because the limit applies to the value, not to the length.
  EXPECT_TRUE(readsAsInteger("00000000000000000007", value));
  EXPECT_EQ(value, 7);
  EXPECT_FALSE(readsAsInteger("2147483648", value));
  EXPECT_FALSE(readsAsInteger("5.", value));
  EXPECT_FALSE(readsAsInteger("1E2", value));
}

struct FixedCase {
  const char* text;
  bool converts;
  std::int32_t fixed;
};

TEST(Numbers, realsBecomeSixteenDotSixteenRoundedHalfAwayFromZero) {
  // The halves are exact: 0.00000762939453125 * 65536 is 0.5 and rounds to 1, while dropping its
  // last digit gives 0.
  const FixedCase cases[] = {
      {"1.5", true, 0x18000},
      {"0.5", true, 0x8000},
      {"0.00000762939453125", true, 1},  // exactly 0.5 / 65536: the half rounds up
      {"0.0000076293945312", true, 0},   // just below the half
      {"0.0000228881835937", true, 1},   // just below 1.5 / 65536
      {"0.00002288818359375", true, 2},  // exactly 1.5 / 65536
      {"32767.99998474121", true, 0x7FFFFFFF},
      {"32768", false, 0},  // 2^31 does not fit
      {"1E5", false, 0},
      {"1E-63", true, 0},
      {"1.7E38", false, 0},
  };
  for (const FixedCase& c : cases) {
    // Reset for each row to a value that no row expects, so a conversion that reports success
    // without storing a result is noticed.
    std::int32_t fixed = -1;
    EXPECT_EQ(realToFixed(c.text, fixed), c.converts) << c.text;
    if (c.converts) {
      EXPECT_EQ(fixed, c.fixed) << c.text;
    }
  }
}
}  // namespace
