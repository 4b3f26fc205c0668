#include "fixed_format.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace effreport {
namespace {

using Uint128 = unsigned __int128;

constexpr std::array<std::uint64_t, kMaxFixedDecimals + 1> kPow10 = {
    1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL, 100000000ULL, 1000000000ULL};

// Magnitudes below these keep value * 10^decimals under 1e19 < 2^64.
constexpr std::array<double, kMaxFixedDecimals + 1> kFastLimit = {
    1e19, 1e18, 1e17, 1e16, 1e15, 1e14, 1e13, 1e12, 1e11, 1e10};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the decimal digits of `n` ending just before `end`, at least
// `minDigits` of them (zero-padded); returns the first digit's address.
char* WriteDigitsBackward(char* end, std::uint64_t n, int minDigits) {
  char* p = end;
  while (n >= 100) {
    const std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (n >= 10) {
    const std::size_t pair = static_cast<std::size_t>(n) * 2;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  } else {
    *--p = static_cast<char>('0' + n);
  }
  while (end - p < minDigits) *--p = '0';
  return p;
}

char* FormatWithSnprintf(char* out, double value, int width, int decimals) {
  std::array<char, kMaxFixedChars + 1> text;
  const int n = std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
  std::memcpy(out, text.data(), static_cast<std::size_t>(n));
  return out + n;
}

}  // namespace

char* FormatFixed(char* out, double value, int width, int decimals) {
  const double magnitude = value < 0 ? -value : value;
  // Also false for NaN.
  if (!(magnitude < kFastLimit[static_cast<std::size_t>(decimals)])) {
    return FormatWithSnprintf(out, value, width, decimals);
  }
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biasedExponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // value = mantissa * 2^exponent
  if (biasedExponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biasedExponent - 1075;
  }

  // scaled = value * 10^decimals, exactly, then rounded to an integer.
  const Uint128 scaled = static_cast<Uint128>(mantissa) * kPow10[static_cast<std::size_t>(decimals)];
  std::uint64_t rounded = 0;
  if (exponent >= 0) {
    rounded = static_cast<std::uint64_t>(scaled << exponent);
  } else if (exponent > -100) {
    // scaled < 2^83, so beyond a shift of 84 it is below one half and the
    // result is 0; the branch keeps shifts within 128 bits.
    const int shift = -exponent;
    const Uint128 quotient = scaled >> shift;
    const Uint128 remainder = scaled - (quotient << shift);
    const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
    rounded = static_cast<std::uint64_t>(quotient);
    if (remainder > half || (remainder == half && (rounded & 1) != 0)) ++rounded;
  }

  std::array<char, 32> digits;
  char* const end = digits.data() + digits.size();
  char* first = WriteDigitsBackward(end, rounded, decimals + 1);
  const int length = static_cast<int>(end - first) + (decimals > 0 ? 1 : 0) + (negative ? 1 : 0);
  for (int pad = width - length; pad > 0; --pad) *out++ = ' ';
  if (negative) *out++ = '-';
  const std::size_t integerDigits = static_cast<std::size_t>(end - first - decimals);
  std::memcpy(out, first, integerDigits);
  out += integerDigits;
  if (decimals > 0) {
    *out++ = '.';
    std::memcpy(out, first + integerDigits, static_cast<std::size_t>(decimals));
    out += decimals;
  }
  return out;
}

std::string FixedToString(double value, int width, int decimals) {
  std::array<char, kMaxFixedChars> text;
  char* end = FormatFixed(text.data(), value, width, decimals);
  return std::string(text.data(), end);
}

}  // namespace effreport
