#include "number_scan.h"

#include <climits>
#include <cstdlib>
#include <string>

namespace effreport {
namespace {

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// Runs strtod over text[start, end) copied into a NUL-terminated buffer.
// Returns the number of characters strtod used in `consumed`.
double StrtodCopy(std::string_view text, std::size_t start, std::size_t end, std::size_t& consumed) {
  const std::size_t n = end - start;
  std::array<char, 512> small;
  std::string large;
  char* copy = small.data();
  if (n >= small.size()) {
    large.assign(text.data() + start, n);
    copy = large.data();
  } else {
    text.copy(copy, n, start);
    copy[n] = '\0';
  }
  char* stop = nullptr;
  const double value = std::strtod(copy, &stop);
  consumed = static_cast<std::size_t>(stop - copy);
  return value;
}

// A decimal real as ScanDecimalPrefix defines it, located and, when its
// digits allow, converted without strtod.
struct Decimal {
  std::size_t begin = 0;  // its first character (the sign, if any)
  std::size_t end = 0;    // one past its last character; 0: no number
  bool negative = false;
  bool digits_fit = true;  // at most 19 digits, held in `digits`
  std::uint64_t digits = 0;
  int exponent10 = 0;  // value = digits * 10^exponent10
};

Decimal LocateDecimal(std::string_view text) {
  Decimal d;
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base;
  while (p < end && IsBlank(*p)) ++p;
  d.begin = static_cast<std::size_t>(p - base);
  if (p < end && (*p == '+' || *p == '-')) {
    d.negative = *p == '-';
    ++p;
  }
  const char* const first_digit = p;
  std::uint64_t digits = 0;
  while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  std::size_t count = static_cast<std::size_t>(p - first_digit);
  int exponent = 0;
  if (p < end && *p == '.') {
    const char* const first_fraction = ++p;
    while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const std::size_t fraction = static_cast<std::size_t>(p - first_fraction);
    count += fraction;
    exponent = -static_cast<int>(fraction);
  }
  if (count == 0) return Decimal{};
  if (p < end && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    bool negative_exponent = false;
    if (q < end && (*q == '+' || *q == '-')) {
      negative_exponent = *q == '-';
      ++q;
    }
    if (q < end && IsDigit(*q)) {
      int written = 0;
      while (q < end && IsDigit(*q)) {
        if (written < 100000) written = written * 10 + (*q - '0');
        ++q;
      }
      exponent += negative_exponent ? -written : written;
      p = q;
    }
  }
  d.end = static_cast<std::size_t>(p - base);
  d.digits_fit = count <= 19;
  d.digits = digits;
  d.exponent10 = exponent;
  return d;
}

double DecimalValue(std::string_view text, const Decimal& d) {
  // Both operands exact, so the one IEEE rounding of the product or the
  // quotient is the correctly rounded value of the decimal text.
  if (d.digits_fit && d.digits <= (std::uint64_t{1} << 53) && d.exponent10 >= -22 && d.exponent10 <= 22) {
    double value = static_cast<double>(d.digits);
    if (d.exponent10 >= 0) {
      value *= kExactPow10[static_cast<std::size_t>(d.exponent10)];
    } else {
      value /= kExactPow10[static_cast<std::size_t>(-d.exponent10)];
    }
    return d.negative ? -value : value;
  }
  std::size_t consumed = 0;
  return StrtodCopy(text, d.begin, d.end, consumed);
}

}  // namespace

ScannedInt ScanIntPrefixSlowPath(std::string_view text) {
  const char* const base = text.data();
  const char* const end = base + text.size();
  const char* p = base;
  while (p < end && IsBlank(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  if (p == end || !IsDigit(*p)) return {};
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (p < end && IsDigit(*p)) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  const std::size_t length = static_cast<std::size_t>(p - base);
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return {INT_MAX, length, true};
  if (value < INT_MIN) return {INT_MIN, length, true};
  return {static_cast<int>(value), length, false};
}

ScannedReal ScanDecimalPrefixSlowPath(std::string_view text) {
  const Decimal d = LocateDecimal(text);
  if (d.end == 0) return {};
  return {DecimalValue(text, d), d.end};
}

ScannedReal ScanRealPrefixSlowPath(std::string_view text) {
  const Decimal d = LocateDecimal(text);
  if (d.end != 0) {
    std::size_t i = d.begin;
    if (text[i] == '+' || text[i] == '-') ++i;
    const bool hex_prefix =
        i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (!hex_prefix) return {DecimalValue(text, d), d.end};
  }
  // Hexadecimal, inf, nan or nothing at all: strtod itself decides.
  const std::size_t start = SkipBlanks(text, 0);
  std::size_t consumed = 0;
  const double value = StrtodCopy(text, start, text.size(), consumed);
  if (consumed == 0) return {};
  return {value, start + consumed};
}

}  // namespace effreport
