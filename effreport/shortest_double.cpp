#include "shortest_double.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <utility>

#include "digits.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

constexpr std::uint64_t kTenTo16 = 10000000000000000;

#if defined(__SSE2__)
// The eight decimal digits of n < 10^8 in 16-bit lanes (values 0 to 9), the
// first in the lowest: n split into two halves of four digits, each
// copied to four lanes and divided there by 1000, 100, 10 and 1 (each a
// product's high half, times a power of two's: exact below 10^4), less ten
// times the lane before.
__m128i EightDigitLanes(std::uint32_t n) {
  const __m128i value = _mm_cvtsi32_si128(static_cast<int>(n));
  // 0xd1b71759 is 2^45 / 10^4 rounded up: n / 10^4 for any n below 10^8.
  const __m128i high = _mm_srli_epi64(_mm_mul_epu32(value, _mm_set1_epi32(static_cast<int>(0xd1b71759))), 45);
  const __m128i low = _mm_sub_epi32(value, _mm_mul_epu32(high, _mm_set1_epi32(10000)));
  // Four times each half (room for the products' precision), each in four
  // lanes: [h, h, h, h, l, l, l, l].
  const __m128i halves = _mm_slli_epi64(_mm_unpacklo_epi16(high, low), 2);
  const __m128i twice = _mm_unpacklo_epi16(halves, halves);
  const __m128i spread = _mm_unpacklo_epi32(twice, twice);
  // 2^23 / 1000, 2^19 / 100, 2^17 / 10 rounded up, and 2^15; then the
  // shifts that make their quotients: [a, ab, abc, abcd, e, ef, efg, efgh].
  const __m128i scaled =
      _mm_mulhi_epu16(spread, _mm_setr_epi16(8389, 5243, 13108, static_cast<std::int16_t>(32768), 8389, 5243,
                                             13108, static_cast<std::int16_t>(32768)));
  const __m128i prefixes =
      _mm_mulhi_epu16(scaled, _mm_setr_epi16(1 << 7, 1 << 11, 1 << 13, static_cast<std::int16_t>(1 << 15),
                                             1 << 7, 1 << 11, 1 << 13, static_cast<std::int16_t>(1 << 15)));
  const __m128i tens = _mm_slli_epi64(_mm_mullo_epi16(prefixes, _mm_set1_epi16(10)), 16);
  return _mm_sub_epi16(prefixes, tens);
}
#endif

// Writes the sixteen decimal digits of n < 10^16, zero-padded, at `out`:
// both halves at once with SSE2, else each by the table's conversion.
void StoreSixteenDigits(char* out, std::uint64_t n) {
  const auto high = static_cast<std::uint32_t>(n / 100000000);
  const auto low = static_cast<std::uint32_t>(n % 100000000);
#if defined(__SSE2__)
  const __m128i digits = _mm_packus_epi16(EightDigitLanes(high), EightDigitLanes(low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_add_epi8(digits, _mm_set1_epi8('0')));
#else
  const std::uint64_t words[] = {EightDigitValues(high) + kAsciiZeros, EightDigitValues(low) + kAsciiZeros};
  std::memcpy(out, words, sizeof words);
#endif
}

// The runs of zeros a number's end is cut by.
constexpr std::pair<std::uint64_t, int> kZeroRuns[] = {{100000000, 8}, {10000, 4}, {100, 2}, {10, 1}};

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
  int count = 0;
  std::uint64_t digits = high / 10;
  if (digits * 10 >= low) {
    removed = 1;
    if (digits % 10 == 0) {
      // Its zeros, at most fifteen: eight, four, two, one at a time.
      for (const auto& [unit, zeros] : kZeroRuns) {
        if (digits % unit == 0) {
          digits /= unit;
          removed += zeros;
        }
      }
    }
    // high has 16 or 17 digits, like the value; each one removed is gone.
    count = (high >= kTenTo16 ? 17 : 16) - removed;
  } else {
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    digits = whole + (fraction > half || (fraction == half && (whole & 1) != 0) ? 1 : 0);
    if (digits < low) digits = low;
    if (digits > high) digits = high;
    // Near the value, at least 2^52 and below 10^17: 16 or 17 digits.
    count = digits >= kTenTo16 ? 17 : 16;
  }

  // The value is digits * 10^power, digits below 10^17 with `count` digits.
  const int power = removed - k;
  const int science_exponent = count - 1 + power;  // from -12 to 16
  const int science_length = count + (count > 1 ? 1 : 0) + 4;
  const int fixed_length = power >= 0 ? count + power : (-power < count ? count + 1 : 2 - power);
  const bool science = science_length < fixed_length;
  if (!science && power > 0) return std::to_chars(start, start + kMaxShortestChars, value).ptr;

  // All seventeen places, zero-padded; the digits start at `first`. The
  // bytes after them are copied along, and overwritten or left behind.
  std::array<char, 48> text;
  const std::uint64_t lead = digits / kTenTo16;
  text[0] = static_cast<char>('0' + lead);
  StoreSixteenDigits(text.data() + 1, digits - lead * kTenTo16);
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
