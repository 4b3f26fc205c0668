#include "fixed_format.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "blank_fill.h"
#include "cpu_dispatch.h"

namespace effreport {
namespace {

using Uint128 = unsigned __int128;

constexpr std::array<std::uint64_t, 20> kPow10 = {1ULL,
                                                  10ULL,
                                                  100ULL,
                                                  1000ULL,
                                                  10000ULL,
                                                  100000ULL,
                                                  1000000ULL,
                                                  10000000ULL,
                                                  100000000ULL,
                                                  1000000000ULL,
                                                  10000000000ULL,
                                                  100000000000ULL,
                                                  1000000000000ULL,
                                                  10000000000000ULL,
                                                  100000000000000ULL,
                                                  1000000000000000ULL,
                                                  10000000000000000ULL,
                                                  100000000000000000ULL,
                                                  1000000000000000000ULL,
                                                  10000000000000000000ULL};

constexpr std::array<std::uint64_t, 6> kPow5 = {1, 5, 25, 125, 625, 3125};

// Magnitudes below this keep value * 10^Decimals under 1e19 < 2^64.
template <int Decimals>
constexpr double kFastLimit = 1e19 / static_cast<double>(kPow10[Decimals]);

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Number of decimal digits of n, 1 for 0.
int DigitCount(std::uint64_t n) {
  n |= 1;  // moves no number across a power of ten, and 0 to 1
  // floor(log10(2) * bit length) is the count or one more than it.
  const int bits = 64 - std::countl_zero(n);
  const int guess = (bits * 1233) >> 12;
  return guess + 1 - (n < kPow10[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Writes exactly `count` digits of n (the low ones, zero-padded) ending
// just before `end`; returns the address of the first.
char* PutDigitsBackward(char* end, std::uint64_t n, int count) {
  char* p = end;
  for (; count >= 2; count -= 2) {
    const std::size_t pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    p -= 2;
    std::memcpy(p, kDigitPairs + pair, 2);
  }
  if (count == 1) *--p = static_cast<char>('0' + n % 10);
  return p;
}

char* FormatWithSnprintf(char* out, double value, int width, int decimals) {
  std::array<char, kMaxFixedChars + 1> text;
  const int n = std::snprintf(text.data(), text.size(), "%*.*f", width, decimals, value);
  std::memcpy(out, text.data(), static_cast<std::size_t>(n));
  return out + n;
}

// value * 10^Decimals rounded to nearest, ties to even, for finite values
// below kFastLimit<Decimals> in magnitude.
template <int Decimals>
std::uint64_t ScaleAndRound(std::uint64_t bits) {
  const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << 52) - 1);
  int exponent = -1074;  // |value| = mantissa * 2^exponent
  if (biased_exponent != 0) {
    mantissa |= std::uint64_t{1} << 52;
    exponent = biased_exponent - 1075;
  }
  if (exponent >= 0) return (mantissa << exponent) * kPow10[Decimals];
  const int shift = -exponent;
  if constexpr (Decimals <= 2) {
    // mantissa * 10^Decimals < 2^60 fits 64 bits: one path for all. A
    // shift beyond 63 reads as 63, which also rounds to 0 (the remainder,
    // below 2^60, stays under one half, 2^62).
    const int down = shift < 63 ? shift : 63;
    const std::uint64_t scaled = mantissa * kPow10[Decimals];
    const std::uint64_t truncated = scaled >> down;
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << down) - 1);
    const std::uint64_t half = std::uint64_t{1} << (down - 1);
    const std::uint64_t up = static_cast<std::uint64_t>(remainder > half) |
                             (static_cast<std::uint64_t>(remainder == half) & truncated);
    return truncated + (up & 1);
  }
  if (shift <= 52) {
    // value >= 1: an exact integer part and a fraction of `shift` bits.
    // fraction * 10^D = fractionBits * 5^D / 2^(shift - D), and
    // fractionBits * 5^D stays below 2^64 for D <= 5.
    const std::uint64_t integer_part = mantissa >> shift;
    const std::uint64_t fraction_bits = mantissa & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t scaled = fraction_bits * kPow5[Decimals];
    if (shift <= Decimals) return integer_part * kPow10[Decimals] + (scaled << (Decimals - shift));
    const int down = shift - Decimals;
    const std::uint64_t truncated = integer_part * kPow10[Decimals] + (scaled >> down);
    const std::uint64_t remainder = scaled & ((std::uint64_t{1} << down) - 1);
    const std::uint64_t half = std::uint64_t{1} << (down - 1);
    // Branch-free: the comparisons are data-dependent and unpredictable.
    const std::uint64_t up = static_cast<std::uint64_t>(remainder > half) |
                             (static_cast<std::uint64_t>(remainder == half) & truncated);
    return truncated + (up & 1);
  }
  // scaled < 2^83: from a shift of 84 on it is below one half.
  if (shift >= 84) return 0;
  const Uint128 scaled = static_cast<Uint128>(mantissa) * kPow10[Decimals];
  const Uint128 quotient = scaled >> shift;
  const Uint128 remainder = scaled - (quotient << shift);
  const Uint128 half = static_cast<Uint128>(1) << (shift - 1);
  const std::uint64_t rounded = static_cast<std::uint64_t>(quotient);
  const std::uint64_t up = static_cast<std::uint64_t>(remainder > half) |
                           (static_cast<std::uint64_t>(remainder == half) & rounded);
  return rounded + (up & 1);
}

// The eight decimal digits of n < 10^8, zero-padded, one per byte (values
// 0 to 9, not yet ASCII) in memory order (first digit at the lowest
// address) on a little-endian machine, without a division loop.
[[gnu::always_inline]] inline std::uint64_t EightDigitValues(std::uint32_t n) {
  const std::uint64_t high4 = n / 10000;
  const std::uint64_t low4 = n % 10000;
  const std::uint64_t fours = high4 | (low4 << 32);
  const std::uint64_t high2 = ((fours * 10486) >> 20) & ((std::uint64_t{0x7f} << 32) | 0x7f);
  const std::uint64_t twos = ((fours - 100 * high2) << 16) + high2;
  const std::uint64_t high1 = ((twos * 103) >> 10) & 0x000f000f000f000fULL;
  return ((twos - 10 * high1) << 8) + high1;
}

constexpr std::uint64_t kAsciiZeros = 0x3030303030303030ULL;
constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;

// Any value: the digits written from the right, the blanks in front.
template <int Decimals>
[[gnu::noinline]] char* FormatAnyLength(char* out, bool negative, std::uint64_t integer_part,
                                        std::uint64_t fraction, int width) {
  const int integer_digits = DigitCount(integer_part);
  const int length = integer_digits + Decimals + 1 + (negative ? 1 : 0);
  const int field = width > length ? width : length;
  FillBlanks(out, static_cast<std::size_t>(field - length));
  char* const end = out + field;
  char* p = PutDigitsBackward(end, fraction, Decimals);
  *--p = '.';
  p = PutDigitsBackward(p, integer_part, integer_digits);
  if (negative) *--p = '-';
  return end;
}

template <int Decimals>
char* FormatFast(char* out, double value, int width) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t rounded = ScaleAndRound<Decimals>(bits);
  const std::uint64_t integer_part = rounded / kPow10[Decimals];
  const std::uint64_t fraction = rounded % kPow10[Decimals];

  if (std::endian::native != std::endian::little || integer_part >= 100000000) {
    return FormatAnyLength<Decimals>(out, negative, integer_part, fraction, width);
  }
  // The usual case: an integer part of at most eight digits, converted in
  // one step. Its leading zeros are the low zero bytes; the last digit
  // stays even when it is 0.
  const std::uint64_t digit_values = EightDigitValues(static_cast<std::uint32_t>(integer_part));
  const int leading_zeros = std::countr_zero(digit_values | (std::uint64_t{1} << 56)) / 8;
  const int length = 8 - leading_zeros + Decimals + 1 + (negative ? 1 : 0);
  const int field = width > length ? width : length;
  if (field > 16) return FormatAnyLength<Decimals>(out, negative, integer_part, fraction, width);

  // Built right-aligned, ending at `end`, over blanks, and copied out as one
  // 16-byte block (which may take blanks from after `end`).
  char scratch[32];
  FillBlanks(scratch, sizeof scratch);
  char* const end = scratch + 16;
  char* const point = end - (Decimals + 1);
  if constexpr (Decimals == 2) {
    std::memcpy(end - 2, kDigitPairs + 2 * fraction, 2);
  } else {
    const std::uint64_t fraction_digits =
        EightDigitValues(static_cast<std::uint32_t>(fraction)) + kAsciiZeros;
    std::memcpy(end - 8, &fraction_digits, 8);  // only the last Decimals of them stay
  }
  // Leading zeros become blanks.
  const std::uint64_t leading = (std::uint64_t{1} << (8 * leading_zeros)) - 1;
  const std::uint64_t digits = (digit_values + kAsciiZeros) & ~(leading & (kAsciiZeros ^ kEightBlanks));
  std::memcpy(point - 8, &digits, 8);
  *point = '.';
  if (negative) point[leading_zeros - 9] = '-';
  std::memcpy(out, end - field, 16);
  return out + field;
}

}  // namespace

template <int Decimals>
EFFREPORT_HOT char* FormatFixed(char* out, double value, int width) {
  // Also false for NaN.
  if (!(std::fabs(value) < kFastLimit<Decimals>)) return FormatWithSnprintf(out, value, width, Decimals);
  return FormatFast<Decimals>(out, value, width);
}

template char* FormatFixed<2>(char*, double, int);
template char* FormatFixed<5>(char*, double, int);

}  // namespace effreport
