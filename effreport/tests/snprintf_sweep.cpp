#include "snprintf_sweep.h"

#include <array>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "fixed_format.h"

namespace effreport::testing {
namespace {

struct Sweep {
  std::mt19937_64 random;
  SweepResult result;

  void Check(double value, int width, int decimals) {
    std::array<char, kMaxFixedChars + 1> expected;
    const int n = std::snprintf(expected.data(), expected.size(), "%*.*f", width, decimals, value);
    std::array<char, kMaxFixedChars> got;
    char* end =
        decimals == 2 ? FormatFixed<2>(got.data(), value, width) : FormatFixed<5>(got.data(), value, width);
    ++result.compared;
    if (std::string_view(got.data(), static_cast<std::size_t>(end - got.data())) ==
        std::string_view(expected.data(), static_cast<std::size_t>(n))) {
      return;
    }
    if (result.mismatches++ == 0) {
      std::array<char, 64> exact;
      std::snprintf(exact.data(), exact.size(), "%a", value);
      result.first_mismatch = std::string(exact.data()) + " width " + std::to_string(width) + " decimals " +
                              std::to_string(decimals) + ": got |" + std::string(got.data(), end) +
                              "| expected |" + std::string(expected.data(), static_cast<std::size_t>(n)) +
                              "|";
    }
  }

  int RandomDecimals() { return random() % 2 == 0 ? 2 : 5; }

  // The report's two forms, and then any other width.
  void CheckForms(double value) {
    Check(value, 12, 2);
    Check(value, 7, 5);
    std::uniform_int_distribution<int> width(0, kMaxFixedWidth);
    Check(value, width(random), RandomDecimals());
    Check(-value, 0, RandomDecimals());
  }

  double RandomBits() { return std::bit_cast<double>(random()); }

  // Uniform in the magnitude's exponent, over the range the fast path covers.
  double RandomMagnitude() {
    std::uniform_real_distribution<double> exponent(-12, 20);
    std::uniform_real_distribution<double> unit(1, 10);
    return unit(random) * std::pow(10.0, std::floor(exponent(random)));
  }

  // k / 10^p and k / 2^q: exact ties and their nearest neighbours.
  double RandomTie() {
    std::uniform_int_distribution<std::int64_t> k(0, 100000000);
    std::uniform_int_distribution<int> q(1, 12);
    double value = static_cast<double>(k(random)) / std::exp2(q(random));
    switch (random() % 3) {
      case 0:
        return value;
      case 1:
        return std::nextafter(value, 0.0);
      default:
        return std::nextafter(value, HUGE_VAL);
    }
  }

  double RandomDecimal() {
    std::uniform_int_distribution<std::int64_t> k(0, 99999999999);
    std::uniform_int_distribution<int> p(0, 9);
    return static_cast<double>(k(random)) / std::pow(10.0, p(random));
  }

  // 10^k, half-units below it, and a few ulps around both.
  double NearPowerOfTen() {
    std::uniform_int_distribution<int> k(-10, 22);
    std::uniform_int_distribution<int> steps(-3, 3);
    double value = std::pow(10.0, k(random));
    if (random() % 2 == 0) value -= 0.5 * std::pow(10.0, -RandomDecimals());
    for (int s = steps(random); s != 0; s += s > 0 ? -1 : 1) {
      value = std::nextafter(value, s > 0 ? HUGE_VAL : 0.0);
    }
    return value;
  }
};

}  // namespace

SweepResult SweepAgainstSnprintf(std::uint64_t count, std::uint64_t seed) {
  Sweep sweep{std::mt19937_64(seed), {}};
  constexpr double kMin = std::numeric_limits<double>::denorm_min();
  const std::vector<double> fixed = {0.0,
                                     -0.0,
                                     kMin,
                                     -kMin,
                                     DBL_MIN,
                                     std::nextafter(DBL_MIN, 0.0),
                                     DBL_MAX,
                                     -DBL_MAX,
                                     HUGE_VAL,
                                     -HUGE_VAL,
                                     std::nan(""),
                                     -std::nan(""),
                                     0.125,
                                     2.675,
                                     0.005,
                                     1.005,
                                     0.000005,
                                     0.000015,
                                     0.5,
                                     1.5,
                                     2.5,
                                     9.995,
                                     99.995,
                                     999999.995,
                                     9007199254740991.0,
                                     9007199254740992.0,
                                     9007199254740993.0,
                                     18446744073709551615.0};
  for (double value : fixed) {
    for (int decimals : {2, 5}) {
      for (int width : {0, 1, 7, 12, 16, 40, kMaxFixedWidth}) {
        sweep.Check(value, width, decimals);
        sweep.Check(-value, width, decimals);
      }
    }
  }
  // Both sides of each precision's limit of the integer path.
  for (int decimals : {2, 5}) {
    double limit = std::pow(10.0, 19 - decimals);
    for (int s = 0; s < 64; ++s) {
      sweep.Check(limit, 0, decimals);
      sweep.Check(-limit, 0, decimals);
      sweep.Check(limit - 0.5 * std::pow(10.0, -decimals), 0, decimals);
      limit = std::nextafter(limit, 0.0);
    }
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    sweep.CheckForms(sweep.RandomBits());
    sweep.CheckForms(sweep.RandomMagnitude());
    sweep.CheckForms(sweep.RandomTie());
    sweep.CheckForms(sweep.RandomDecimal());
    sweep.CheckForms(sweep.NearPowerOfTen());
  }
  return sweep.result;
}

}  // namespace effreport::testing
