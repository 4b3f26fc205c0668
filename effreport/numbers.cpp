#include "numbers.h"

#include <bit>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace effreport {
namespace {

using numbers_detail::kExactPow10;

// Runs strtod over text[start, end) copied into a NUL-terminated buffer and
// sets `consumed` to the number of characters it used.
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

// A decimal real of RealSyntax::kDecimal, located and, when its digits
// allow, converted without strtod.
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

// Reads `Count` integer components and then one real, separated by ":", in
// the manner of sscanf: stops at the first mismatch, leaving the rest as
// they were. The character at `colon_at` (npos: none) reads as ":"; as no
// number runs through a ":", each number is read from the text up to it.
template <std::size_t Count>
void ReadComponents(std::string_view text, std::size_t colon_at, int (&integers)[Count], double& seconds) {
  auto is_colon = [&](std::size_t i) { return i == colon_at || text[i] == ':'; };
  auto number_text = [&](std::size_t i) {
    return text.substr(i, (i <= colon_at ? colon_at : text.size()) - i);
  };
  std::size_t pos = 0;
  for (std::size_t k = 0; k < Count; ++k) {
    if (k > 0) {
      if (pos >= text.size() || !is_colon(pos)) return;
      ++pos;
    }
    const ScannedInt scanned = ScanInt(number_text(pos));
    if (scanned.length == 0) return;
    integers[k] = scanned.value;
    pos += scanned.length;
  }
  if (pos >= text.size() || !is_colon(pos)) return;
  ++pos;
  const ScannedReal scanned = ScanReal(number_text(pos), RealSyntax::kStrtod);
  if (scanned.length != 0) seconds = scanned.value;
}

}  // namespace

namespace numbers_detail {

ScannedInt ScanIntGeneral(std::string_view text) {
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

std::optional<double> SizeKBGeneral(std::string_view text, const SizeRules& rules) {
  if (rules.search) {
    for (const SizeUnit& unit : rules.units) {
      const std::size_t cut = text.find(unit.suffix);
      if (cut != std::string_view::npos) {
        return ScanReal(text.substr(0, cut), RealSyntax::kDecimal).value * unit.factor;
      }
    }
    return std::nullopt;
  }
  // Digits, and a fraction of at least one digit after a ".".
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    const std::size_t point = i++;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == point + 1) return std::nullopt;
  }
  const std::optional<double> factor = UnitFactor(text.substr(i), rules);
  if (!factor) return std::nullopt;
  return ScanReal(text.substr(0, i), RealSyntax::kDecimal).value * *factor;
}

double LenientHours(std::string_view text, DurationField field) {
  double seconds = 0.0;
  const std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    int parts[3] = {0, 0, 0};
    ReadComponents(text, dash, parts, seconds);
    return ToHours(parts[0], parts[1], parts[2], seconds);
  }
  if (field == DurationField::kTotalCpu && text.find('.') != std::string_view::npos) {
    int minutes[1] = {0};
    ReadComponents(text, std::string_view::npos, minutes, seconds);
    return ToHours(0, 0, minutes[0], seconds);
  }
  int parts[2] = {0, 0};
  ReadComponents(text, std::string_view::npos, parts, seconds);
  return ToHours(0, parts[0], parts[1], seconds);
}

}  // namespace numbers_detail

ScannedReal ScanReal(std::string_view text, RealSyntax syntax) {
  ScannedReal result;
  if (numbers_detail::ScanPlainDecimal(text, result)) return result;
  const Decimal d = LocateDecimal(text);
  if (d.end != 0) {
    std::size_t i = d.begin;
    if (text[i] == '+' || text[i] == '-') ++i;
    const bool hex_prefix =
        i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (syntax == RealSyntax::kDecimal || !hex_prefix) return {DecimalValue(text, d), d.end};
  } else if (syntax == RealSyntax::kDecimal) {
    return {};
  }
  // Hexadecimal, inf, nan or nothing at all: strtod itself decides.
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  std::size_t consumed = 0;
  const double value = StrtodCopy(text, start, text.size(), consumed);
  if (consumed == 0) return {};
  return {value, start + consumed};
}

StartParts SplitStart(std::string_view start) {
  using numbers_detail::HasShape;
  using numbers_detail::LoadWord;
  using numbers_detail::MakeShape;
  // The usual "2026-12-16 19:37:02" and "2026-12-16T19:37:02" at a glance: a
  // date of digits and "-", then a blank (the first), or a "T" after a digit
  // and a time with no blank.
  const char* const p = start.data();
  if (start.size() == 19 && HasShape(LoadWord(p), MakeShape("dddd-dd-")) && IsDigit(p[8]) && IsDigit(p[9]) &&
      (p[10] == ' ' || (p[10] == 'T' && HasShape(LoadWord(p + 11), MakeShape("dd:dd:dd"))))) {
    return {start.substr(0, 10), start.substr(11)};
  }
  std::size_t cut = start.find(' ');
  for (std::size_t t = start.find('T'); cut == std::string_view::npos && t != std::string_view::npos;
       t = start.find('T', t + 1)) {
    if (t > 0 && IsDigit(start[t - 1])) cut = t;
  }
  if (cut == std::string_view::npos) return {start, {}};
  return {start.substr(0, cut), start.substr(cut + 1)};
}

}  // namespace effreport
