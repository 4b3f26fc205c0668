#include "shortest_double.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "row_format.h"

namespace effreport {
namespace {

using Uint128 = unsigned __int128;

// Below 2^-36, |value| * 10^k below needs a k whose 5^k overflows 64 bits.
constexpr int kLowestExponent = -36;
constexpr int kHighestExponent = 52;

constexpr auto kPowersOf5 = [] {
  std::array<std::uint64_t, 28> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 5;
  return powers;
}();

constexpr auto kPowersOf10 = [] {
  std::array<std::uint64_t, 18> powers{};
  powers[0] = 1;
  for (std::size_t i = 1; i < powers.size(); ++i) powers[i] = powers[i - 1] * 10;
  return powers;
}();

// The number of decimal digits of n > 0.
int DigitCount(std::uint64_t n) {
  const int estimate = (std::bit_width(n) * 1233) >> 12;  // floor(bits * log10(2))
  return estimate + (n >= kPowersOf10[static_cast<std::size_t>(estimate)] ? 1 : 0);
}

}  // namespace

char* WriteShortest(char* const start, const double value) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // floor(log2 |value|) for a normal value.
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
  if (exponent < kLowestExponent || exponent > kHighestExponent ||
      std::endian::native != std::endian::little) {
    return std::to_chars(start, start + kMaxShortestChars, value).ptr;
  }
  const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);

  // The value's neighbours are 2^(exponent - 52) away (half that below
  // the lowest mantissa of a binade); k, from 0 to 27, makes that gap
  // times 10^k at least 1 and below 10. Then |value| * 10^k, below 10^17,
  // is mantissa * 5^k * 2^(k + exponent - 52), written exactly as
  // scaled / 2^shift (shift from 2 to 63), and the half gaps as
  // 2 * 5^k / 2^shift (5^k below the lowest mantissa). A decimal reads back
  // as `value` when it is nearer to it than to them, or as near with an
  // even mantissa.
  const int k = -(((exponent - 52) * 78913) >> 18);  // ceil((52 - exponent) * log10(2))
  const int shift = 54 - k - exponent;
  const std::uint64_t five = kPowersOf5[static_cast<std::size_t>(k)];
  const Uint128 scaled = static_cast<Uint128>(mantissa << 2) * five;
  // Each of these below 2^64: the value's whole part and fraction, and
  // the half gaps to the neighbours (below 2^63 and 2^64).
  const std::uint64_t whole = static_cast<std::uint64_t>(scaled >> shift);
  const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
  const std::uint64_t fraction = static_cast<std::uint64_t>(scaled) & mask;
  const std::uint64_t gap_below = mantissa == std::uint64_t{1} << 52 ? five : 2 * five;
  const std::uint64_t gap_above = 2 * five;
  const bool bounds_read_back = (mantissa & 1) == 0;
  // The whole numbers in the range that reads back: at least one, but
  // maybe none below the lowest mantissa of a binade, where the range is
  // narrower.
  const std::uint64_t low_fraction = (fraction - (gap_below & mask)) & mask;
  const std::uint64_t low = whole - (gap_below >> shift) - (fraction < (gap_below & mask) ? 1 : 0) +
                            (low_fraction != 0 || !bounds_read_back ? 1 : 0);
  const std::uint64_t high_sum = fraction + (gap_above & mask);  // below 2^64: each part below 2^63
  const std::uint64_t high = whole + (gap_above >> shift) + (high_sum >> shift) -
                             ((high_sum & mask) == 0 && !bounds_read_back ? 1 : 0);
  if (low > high) return std::to_chars(start, start + kMaxShortestChars, value).ptr;
  // The range is narrower than ten: it holds one multiple of ten at most.
  // When it does, that one has the fewest digits once its zeros go; else
  // the nearest whole number to the value in the range, ties to even.
  int removed = 0;
  std::uint64_t digits = high / 10;
  if (digits * 10 >= low) {
    removed = 1;
    while (digits % 10 == 0) {
      digits /= 10;
      ++removed;
    }
  } else {
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    digits = whole + (fraction > half || (fraction == half && (whole & 1) != 0) ? 1 : 0);
    if (digits < low) digits = low;
    if (digits > high) digits = high;
  }

  // The value is digits * 10^power, digits below 10^17 with `count` digits.
  const int count = DigitCount(digits);
  const int power = removed - k;
  const int science_exponent = count - 1 + power;  // from -12 to 16
  const int science_length = count + (count > 1 ? 1 : 0) + 4;
  const int fixed_length = power >= 0 ? count + power : (-power < count ? count + 1 : 2 - power);
  const bool science = science_length < fixed_length;
  if (!science && power > 0) return std::to_chars(start, start + kMaxShortestChars, value).ptr;

  // All seventeen places, zero-padded; the digits start at `first`. The
  // bytes after them are copied along, and overwritten or left behind.
  std::array<char, 48> text;
  using format_detail::EightDigitValues;
  using format_detail::kAsciiZeros;
  const std::uint64_t lead = digits / 10000000000000000;
  const std::uint64_t rest16 = digits - lead * 10000000000000000;
  const std::uint64_t high8 = EightDigitValues(static_cast<std::uint32_t>(rest16 / 100000000)) + kAsciiZeros;
  const std::uint64_t low8 = EightDigitValues(static_cast<std::uint32_t>(rest16 % 100000000)) + kAsciiZeros;
  text[0] = static_cast<char>('0' + lead);
  std::memcpy(text.data() + 1, &high8, 8);
  std::memcpy(text.data() + 9, &low8, 8);
  const char* const first = text.data() + 17 - count;

  char* out = start;
  if ((bits >> 63) != 0) *out++ = '-';
  if (science) {
    // d.ddde-XX: each copy may run past what it is meant for; the next
    // store puts that right.
    *out++ = first[0];
    if (count > 1) {
      *out++ = '.';
      std::memcpy(out, first + 1, 16);
      out += count - 1;
    }
    const int magnitude = science_exponent < 0 ? -science_exponent : science_exponent;
    out[0] = 'e';
    out[1] = science_exponent < 0 ? '-' : '+';
    out[2] = static_cast<char>('0' + magnitude / 10);
    out[3] = static_cast<char>('0' + magnitude % 10);
    return out + 4;
  }
  if (power == 0) {
    std::memcpy(out, first, 24);
    return out + count;
  }
  const int before_point = count + power;
  if (before_point > 0) {
    std::memcpy(out, first, 16);
    out[before_point] = '.';
    std::memcpy(out + before_point + 1, first + before_point, 16);
    return out + count + 1;
  }
  // 0.000ddd: at most three zeros after the point, or science is shorter.
  std::memset(out, '0', 8);
  out[1] = '.';
  std::memcpy(out + 2 - before_point, first, 24);
  return out + 2 - power;
}

}  // namespace effreport
