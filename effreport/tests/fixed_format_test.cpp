#include "fixed_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "snprintf_sweep.h"

namespace effreport {
namespace {

template <int Decimals>
std::string Fixed(double value, int width) {
  std::array<char, kMaxFixedChars> text;
  return std::string(text.data(), FormatFixed<Decimals>(text.data(), value, width));
}

TEST(FixedFormat, RoundsTheExactBinaryValueHalfToEven) {
  // 0.125, 0.015625 and 0.046875 are exact and ties; 2.675 is stored a little below 2.675.
  EXPECT_EQ(Fixed<2>(0.125, 0), "0.12");
  EXPECT_EQ(Fixed<2>(0.375, 0), "0.38");
  EXPECT_EQ(Fixed<2>(2.675, 0), "2.67");
  EXPECT_EQ(Fixed<5>(0.015625, 0), "0.01562");
  EXPECT_EQ(Fixed<5>(0.046875, 0), "0.04688");
  EXPECT_EQ(Fixed<5>(0.000015, 7), "0.00002");
  EXPECT_EQ(Fixed<2>(99.995, 0), "100.00");
}

TEST(FixedFormat, WidthIsAMinimumAndSignsAreKept) {
  EXPECT_EQ(Fixed<2>(1.5, 12), "        1.50");
  EXPECT_EQ(Fixed<2>(123456789012.0, 7), "123456789012.00");
  EXPECT_EQ(Fixed<5>(-0.0, 7), "-0.00000");
  EXPECT_EQ(Fixed<2>(-0.001, 0), "-0.00");
  EXPECT_EQ(Fixed<2>(HUGE_VAL, 12), "         inf");
  EXPECT_EQ(Fixed<5>(-std::nan(""), 7), "   -nan");
  EXPECT_EQ(Fixed<2>(1e300, 0).size(), 304U);
}

// Every value prints byte for byte as snprintf prints it. The long sweep
// runs as a test of its own (label "slow").
TEST(FixedFormat, EqualsSnprintf) {
  const testing::SweepResult result = testing::SweepAgainstSnprintf(5000, 1);
  EXPECT_EQ(result.mismatches, 0U) << result.first_mismatch;
  EXPECT_GT(result.compared, 100000U);
}

}  // namespace
}  // namespace effreport
