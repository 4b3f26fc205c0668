#include "snprintf_sweep.h"

#include <array>
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string_view>
#include <vector>

#include "row_format.h"

namespace effreport::testing {
namespace {

// The fixed-point forms of the row and of the summaries' lines.
struct Form {
  int width;
  int decimals;
  char* (*format)(char*, double);
};

constexpr Form kForms[] = {
    {12, 2, FormatFixed<12, 2>}, {13, 2, FormatFixed<13, 2>}, {10, 2, FormatFixed<10, 2>},
    {16, 2, FormatFixed<16, 2>}, {15, 2, FormatFixed<15, 2>}, {7, 5, FormatFixed<7, 5>},
    {18, 2, FormatFixed<18, 2>}, {14, 2, FormatFixed<14, 2>}, {11, 5, FormatFixed<11, 5>},
    {12, 5, FormatFixed<12, 5>}, {13, 5, FormatFixed<13, 5>}, {9, 2, FormatFixed<9, 2>},
    {8, 5, FormatFixed<8, 5>},
};

constexpr std::size_t kRoom = kMaxFixedChars + kFormatSpill;

struct Sweep {
  std::mt19937_64 random;
  SweepResult result;

  // Counts one comparison; `what` names the case when it is the first
  // mismatch.
  template <class Describe>
  void Compare(std::string_view got, std::string_view expected, Describe what) {
    ++result.compared;
    if (got == expected || result.mismatches++ != 0) return;
    result.first_mismatch =
        what() + ": got |" + std::string(got) + "| expected |" + std::string(expected) + "|";
  }

  void Check(double value, const Form& form) {
    std::array<char, kRoom> expected;
    const int n = std::snprintf(expected.data(), expected.size(), "%*.*f", form.width, form.decimals, value);
    std::array<char, kRoom> got;
    const char* end = form.format(got.data(), value);
    Compare(std::string_view(got.data(), static_cast<std::size_t>(end - got.data())),
            std::string_view(expected.data(), static_cast<std::size_t>(n)), [&] {
              std::array<char, 64> exact;
              std::snprintf(exact.data(), exact.size(), "%a", value);
              return std::string(exact.data()) + " width " + std::to_string(form.width) + " decimals " +
                     std::to_string(form.decimals);
            });
  }

  void CheckInt(int value) {
    std::array<char, 32> expected;
    const int n = std::snprintf(expected.data(), expected.size(), "%9d", value);
    std::array<char, 11 + kFormatSpill> got;
    const char* end = FormatInt<9>(got.data(), value);
    Compare(std::string_view(got.data(), static_cast<std::size_t>(end - got.data())),
            std::string_view(expected.data(), static_cast<std::size_t>(n)),
            [&] { return std::to_string(value) + " width 9"; });
  }

  const Form& RandomForm() { return kForms[random() % std::size(kForms)]; }

  // Every form of the row, and the negated value in one of them.
  void CheckForms(double value) {
    for (const Form& form : kForms) Check(value, form);
    Check(-value, RandomForm());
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
    if (random() % 2 == 0) value -= 0.5 * std::pow(10.0, random() % 2 == 0 ? -2 : -5);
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
    for (const Form& form : kForms) {
      sweep.Check(value, form);
      sweep.Check(-value, form);
    }
  }
  // Both sides of 10^k where the digits of the integer part grow from 8 to
  // 9 and from 16 to 17, and where the inline path ends.
  for (int k = 7; k <= 20; ++k) {
    double limit = std::pow(10.0, k);
    for (int s = 0; s < 64; ++s) {
      for (const Form& form : kForms) {
        sweep.Check(limit, form);
        sweep.Check(-limit, form);
        sweep.Check(limit - 0.5 * std::pow(10.0, -form.decimals), form);
      }
      limit = std::nextafter(limit, 0.0);
    }
  }
  for (const int value : {0, 1, -1, 9, 10, 99, 100, -100, 99999999, 100000000, 999999999, -999999999, INT_MAX,
                          INT_MIN, INT_MIN + 1}) {
    sweep.CheckInt(value);
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    sweep.CheckInt(static_cast<int>(static_cast<std::uint32_t>(sweep.random())));
    sweep.CheckInt(static_cast<int>(sweep.random() % 2000000) - 1000000);
    sweep.CheckForms(sweep.RandomBits());
    sweep.CheckForms(sweep.RandomMagnitude());
    sweep.CheckForms(sweep.RandomTie());
    sweep.CheckForms(sweep.RandomDecimal());
    sweep.CheckForms(sweep.NearPowerOfTen());
  }
  return sweep.result;
}

}  // namespace effreport::testing
