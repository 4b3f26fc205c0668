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

// A decimal integer as a "%d" conversion reads it: blanks, optional sign,
// one or more digits. A value outside the range of int saturates at
// INT_MAX or INT_MIN (strtol's rule applied to int).
ScannedInt ScanIntPrefix(std::string_view text);

// A real as strtod reads it in the C locale: blanks, then a decimal number
// (sign, digits, fraction, exponent), a hexadecimal one ("0x1.8p3"), or
// "inf", "infinity", "nan", "nan(...)" in any case.
ScannedReal ScanRealPrefix(std::string_view text);

// The longest leading decimal real: blanks, optional sign, digits with an
// optional fraction (at least one digit in all), optional exponent ("e" or
// "E", optional sign, at least one digit). Hexadecimal numbers and the words
// inf and nan are not read: "0x10" gives 0 with length 1.
ScannedReal ScanDecimalPrefix(std::string_view text);

}  // namespace effreport
