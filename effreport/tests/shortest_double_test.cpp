/*
 * Checks WriteShortest against std::to_chars by comparing text, so sign, notation and digit count
 * must agree as well as the number. Each value goes through Shortest and Reference, and a failure
 * prints it in hexfloat. The first test takes chosen edge values with both signs; the second draws
 * from one generator with a fixed seed.
 */
#include "shortest_double.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

namespace effreport {
namespace {

// std::to_chars is the reference: WriteShortest must write its text.
std::string Reference(double value) {
  // Ample for the shortest form of a double, at most 24 characters as in -2.2250738585072014e-308,
  // so the error code needs no check.
  std::array<char, 64> text;
  return {text.data(), std::to_chars(text.data(), text.data() + text.size(), value).ptr};
}

std::string Shortest(double value) {
  // WriteShortest is told no capacity: kShortestRoom has to cover everything it writes.
  std::array<char, kShortestRoom> text;
  return {text.data(), WriteShortest(text.data(), value)};
}

TEST(ShortestDouble, EdgesOfEachNotationAndRange) {
  // to_chars takes the shorter notation, and fixed on a tie: 0.001 and 1e-03 are both five
  // characters, so 0.001 stays fixed, while 0.0001 becomes 1e-04.
  const double cases[] = {0.5,
                          0.1,
                          0.2,
                          0.3,
                          1.0 / 3,
                          2.0 / 3,
                          0.001,
                          0.0001,
                          0.00012,
                          1e-5,
                          1.5e-5,
                          123.456,
                          0.125,
                          2.675,
                          12345678.9,
                          1e15 + 0.5,
                          4503599627370495.5,
                          9007199254740991.0,
                          1e16,
                          1e17,
                          5e-324,
                          1e-300,
                          1e300,
                          std::ldexp(1.0, -36),
                          std::nextafter(std::ldexp(1.0, -36), 0.0),
                          std::ldexp(1.0, 53),
                          std::nextafter(std::ldexp(1.0, 53), 0.0),
                          std::ldexp(1.0, -20),
                          std::ldexp(1.0, 10),
                          1.7976931348623157e308,
                          std::numeric_limits<double>::denorm_min(),
                          2.2250738585072014e-308,
                          0.0,
                          -0.0,
                          9.5,
                          0.95,
                          0.095,
                          99.99999999999999,
                          5e-5,
                          3600.0 / 7,
                          1.0 / 3600,
                          7.0 / 3600,
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  for (const double value : cases) {
    // Comparing strings tells -0 from 0 and lets NaN, which never equals itself, be checked.
    EXPECT_EQ(Shortest(value), Reference(value)) << std::hexfloat << value;
    EXPECT_EQ(Shortest(-value), Reference(-value)) << std::hexfloat << -value;
  }
}

// Every binade of the inline path and just outside it: random mantissas,
// the lowest and highest of each (where the gap below halves), and the
// figures the report makes, quotients of whole numbers.
TEST(ShortestDouble, MatchesToCharsAcrossTheInlinePath) {
  std::mt19937_64 random(20261218);
  for (int exponent = -40; exponent <= 56; ++exponent) {
    // The exponent field sits above the 52 mantissa bits: -40 is stored as 983. The sign bit stays
    // clear.
    const std::uint64_t biased = static_cast<std::uint64_t>(exponent + 1023) << 52;
    for (const std::uint64_t mantissa : {std::uint64_t{0}, std::uint64_t{1}, (std::uint64_t{1} << 52) - 1}) {
      const double value = std::bit_cast<double>(biased | mantissa);
      // ASSERT ends the test at the first mismatch; a systematic error could otherwise report
      // nearly two million values.
      ASSERT_EQ(Shortest(value), Reference(value)) << std::hexfloat << value;
    }
    for (int i = 0; i < 20000; ++i) {
      // The mask keeps the random bits out of the exponent and sign, so the value stays in its
      // binade.
      const double value = std::bit_cast<double>(biased | (random() & ((std::uint64_t{1} << 52) - 1)));
      ASSERT_EQ(Shortest(value), Reference(value)) << std::hexfloat << value;
    }
  }
  for (int i = 0; i < 300000; ++i) {
    // Adding 1 keeps the divisor from being zero.
    const double value =
        static_cast<double>(random() % 100000000) / static_cast<double>(1 + random() % 100000);
    ASSERT_EQ(Shortest(value), Reference(value)) << std::hexfloat << value;
  }
  // Decimals of few digits, where the fewest digits are far fewer than 17.
  for (int i = 0; i < 300000; ++i) {
    // 123456 over 10^3 gives 123.456; the numerator has at most six digits.
    const double value =
        static_cast<double>(random() % 1000000) / std::pow(10.0, static_cast<int>(random() % 16));
    ASSERT_EQ(Shortest(value), Reference(value)) << std::hexfloat << value;
  }
}

}  // namespace
}  // namespace effreport
