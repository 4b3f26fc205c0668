#include "number_scan.h"

#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace effreport {
namespace {

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Powers of ten that a double holds exactly.
constexpr std::array<double, 23> kExactPow10 = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::size_t SkipBlanks(std::string_view text, std::size_t i) {
  while (i < text.size() && IsBlank(text[i])) ++i;
  return i;
}

// Runs strtod over text[start, end) copied into a NUL-terminated buffer.
// `consumed` receives the number of characters strtod used.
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

// The parts of a decimal real as ScanDecimalPrefix defines it.
struct DecimalParts {
  std::size_t begin = 0;       // first character of the number (its sign)
  std::size_t end = 0;         // one past its last character; 0: no number
  bool negative = false;
  std::uint64_t mantissa = 0;  // the significant digits, if they fit
  bool mantissaFits = true;    // false: more than 19 significant digits
  long exponent10 = 0;         // value = mantissa * 10^exponent10
};

DecimalParts ScanDecimalParts(std::string_view text) {
  DecimalParts parts;
  std::size_t i = SkipBlanks(text, 0);
  parts.begin = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    parts.negative = text[i] == '-';
    ++i;
  }
  int significant = 0;
  bool anyDigit = false;
  auto takeDigit = [&](char c, bool fraction) {
    anyDigit = true;
    if (significant == 0 && c == '0') {
      if (fraction) --parts.exponent10;
      return;
    }
    if (significant < 19) {
      parts.mantissa = parts.mantissa * 10 + static_cast<std::uint64_t>(c - '0');
      ++significant;
      if (fraction) --parts.exponent10;
    } else {
      parts.mantissaFits = false;
    }
  };
  while (i < text.size() && IsDigit(text[i])) takeDigit(text[i++], false);
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) takeDigit(text[i++], true);
  }
  if (!anyDigit) return DecimalParts{};
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t j = i + 1;
    bool negativeExponent = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) {
      negativeExponent = text[j] == '-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      long exponent = 0;
      while (j < text.size() && IsDigit(text[j])) {
        if (exponent < 100000) exponent = exponent * 10 + (text[j] - '0');
        ++j;
      }
      parts.exponent10 += negativeExponent ? -exponent : exponent;
      i = j;
    }
  }
  parts.end = i;
  return parts;
}

double DecimalValue(std::string_view text, const DecimalParts& parts) {
  // Both operands exact, so the one IEEE rounding of the product or the
  // quotient is the correctly rounded value of the decimal text.
  if (parts.mantissaFits && parts.mantissa <= (std::uint64_t{1} << 53) && parts.exponent10 >= -22 &&
      parts.exponent10 <= 22) {
    double value = static_cast<double>(parts.mantissa);
    if (parts.exponent10 >= 0) {
      value *= kExactPow10[static_cast<std::size_t>(parts.exponent10)];
    } else {
      value /= kExactPow10[static_cast<std::size_t>(-parts.exponent10)];
    }
    return parts.negative ? -value : value;
  }
  std::size_t consumed = 0;
  return StrtodCopy(text, parts.begin, parts.end, consumed);
}

}  // namespace

ScannedInt ScanIntPrefix(std::string_view text) {
  std::size_t i = SkipBlanks(text, 0);
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i >= text.size() || !IsDigit(text[i])) return {};
  constexpr long long kLimit = static_cast<long long>(INT_MAX) + 1;
  long long magnitude = 0;
  while (i < text.size() && IsDigit(text[i])) {
    if (magnitude <= kLimit) magnitude = magnitude * 10 + (text[i] - '0');
    ++i;
  }
  const long long value = negative ? -magnitude : magnitude;
  if (value > INT_MAX) return {INT_MAX, i, true};
  if (value < INT_MIN) return {INT_MIN, i, true};
  return {static_cast<int>(value), i, false};
}

ScannedReal ScanDecimalPrefix(std::string_view text) {
  const DecimalParts parts = ScanDecimalParts(text);
  if (parts.end == 0) return {};
  return {DecimalValue(text, parts), parts.end};
}

ScannedReal ScanRealPrefix(std::string_view text) {
  const DecimalParts parts = ScanDecimalParts(text);
  std::size_t i = parts.begin;
  if (parts.end != 0 && i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const bool hexPrefix =
      i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
  if (parts.end != 0 && !hexPrefix) return {DecimalValue(text, parts), parts.end};
  // Hexadecimal, inf, nan or nothing at all: strtod itself decides.
  const std::size_t start = SkipBlanks(text, 0);
  std::size_t consumed = 0;
  const double value = StrtodCopy(text, start, text.size(), consumed);
  if (consumed == 0) return {};
  return {value, start + consumed};
}

}  // namespace effreport
