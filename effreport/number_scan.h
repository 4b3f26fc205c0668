// Leading-number scanners for the accounting fields.
//
// All scanners read from the start of `text`, skip leading white space
// (blank, tab, line feed, vertical tab, form feed, carriage return) and
// report how many characters the number took, 0 when there is none. None of
// them needs `text` to be NUL-terminated. The common short forms are read
// inline; long or unusual numbers go to strtod in the C locale (this
// program never changes the locale).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace effreport {

struct ScannedInt {
  int value = 0;
  std::size_t length = 0;  // 0: no integer at the start of the text
  bool saturated = false;  // the digits named a value beyond int's range
};

struct ScannedReal {
  double value = 0.0;
  std::size_t length = 0;  // 0: no number at the start of the text
};

// True for the six C-locale white-space characters.
constexpr bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// The out-of-line slow paths of the inline scanners of the same name below:
// any text those do not read at once.
ScannedInt ScanIntPrefixSlowPath(std::string_view text);
ScannedReal ScanRealPrefixSlowPath(std::string_view text);
ScannedReal ScanDecimalPrefixSlowPath(std::string_view text);

// Powers of ten that a double holds exactly.
inline constexpr std::array<double, 23> kExactPow10 = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                       1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                       1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The common form of a number in the listing, read inline: digits with an
// optional fraction, at most 15 digits in all, followed by the end of the
// text or a character that cannot continue a number. Returns false, having
// read nothing, for any other text.
inline bool ScanPlainDecimal(std::string_view text, ScannedReal& result) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* p = begin;
  if (p == end || !IsDigit(*p)) return false;
  std::uint64_t digits = 0;  // wraps only beyond 19 digits, refused below
  while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  std::size_t count = static_cast<std::size_t>(p - begin);
  std::size_t fraction = 0;
  if (p < end && *p == '.') {
    const char* const first = ++p;
    while (p < end && IsDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    fraction = static_cast<std::size_t>(p - first);
    count += fraction;
  }
  if (count > 15) return false;
  if (p < end && (*p == 'e' || *p == 'E' || *p == 'x' || *p == 'X')) return false;
  // Both operands exact (digits < 10^15 < 2^53), so the one rounding of the
  // division gives the correctly rounded value, as strtod does.
  result = {static_cast<double>(digits) / kExactPow10[fraction], static_cast<std::size_t>(p - begin)};
  return true;
}

// A decimal integer as a "%d" conversion reads it: blanks, optional sign,
// one or more digits. A value outside the range of int saturates at
// INT_MAX or INT_MIN (strtol's rule applied to int).
inline ScannedInt ScanIntPrefix(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  if (n != 0 && IsDigit(p[0])) {
    // Up to nine digits cannot leave int's range.
    std::uint32_t value = static_cast<std::uint32_t>(p[0] - '0');
    std::size_t i = 1;
    while (i < n && i < 9 && IsDigit(p[i])) value = value * 10 + static_cast<std::uint32_t>(p[i++] - '0');
    if (i == n || !IsDigit(p[i])) return {static_cast<int>(value), i, false};
  }
  return ScanIntPrefixSlowPath(text);
}

// A real as strtod reads it in the C locale: blanks, then a decimal number
// (sign, digits, fraction, exponent), a hexadecimal one ("0x1.8p3"), or
// "inf", "infinity", "nan", "nan(...)" in any case.
inline ScannedReal ScanRealPrefix(std::string_view text) {
  ScannedReal result;
  if (ScanPlainDecimal(text, result)) return result;
  return ScanRealPrefixSlowPath(text);
}

// The longest leading decimal real: blanks, optional sign, digits with an
// optional fraction (at least one digit in all), optional exponent ("e" or
// "E", optional sign, at least one digit). Hexadecimal numbers and the words
// inf and nan are not read: "0x10" gives 0 with length 1.
inline ScannedReal ScanDecimalPrefix(std::string_view text) {
  ScannedReal result;
  if (ScanPlainDecimal(text, result)) return result;
  return ScanDecimalPrefixSlowPath(text);
}

}  // namespace effreport
