#include "fixed_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "snprintf_sweep.h"

namespace effreport {
namespace {

TEST(FixedFormat, RoundsTheExactBinaryValueHalfToEven) {
  // 0.125 is exact and a tie; 2.675 is stored a little below 2.675.
  EXPECT_EQ(FixedToString(0.125, 0, 2), "0.12");
  EXPECT_EQ(FixedToString(0.375, 0, 2), "0.38");
  EXPECT_EQ(FixedToString(2.675, 0, 2), "2.67");
  EXPECT_EQ(FixedToString(2.5, 0, 0), "2");
  EXPECT_EQ(FixedToString(3.5, 0, 0), "4");
  EXPECT_EQ(FixedToString(0.000015, 7, 5), "0.00002");
  EXPECT_EQ(FixedToString(99.995, 0, 2), "100.00");
}

TEST(FixedFormat, WidthIsAMinimumAndSignsAreKept) {
  EXPECT_EQ(FixedToString(1.5, 12, 2), "        1.50");
  EXPECT_EQ(FixedToString(123456789012.0, 7, 2), "123456789012.00");
  EXPECT_EQ(FixedToString(-0.0, 7, 5), "-0.00000");
  EXPECT_EQ(FixedToString(-0.001, 0, 2), "-0.00");
  EXPECT_EQ(FixedToString(HUGE_VAL, 12, 2), "         inf");
  EXPECT_EQ(FixedToString(-std::nan(""), 7, 5), "   -nan");
  EXPECT_EQ(FixedToString(1e300, 0, 2).size(), 304U);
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
