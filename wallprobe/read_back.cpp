/*
 * Reads a word or a decimal integer from the start of a text, after any white space; what follows
 * is ignored.
 */
#include "read_back.h"

#include <limits>

namespace wallprobe {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

}  // namespace

std::string FirstWord(std::string_view text) {
  const auto begin = text.find_first_not_of(kWhiteSpace);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_first_of(kWhiteSpace, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin));
}

std::optional<std::int64_t> ReadNumber(std::string_view text) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

  std::size_t i = text.find_first_not_of(kWhiteSpace);
  if (i == std::string_view::npos) return std::nullopt;
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  // A sign needs a digit right after it: "-" and "- 5" give nothing.
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;

  // Accumulated on the negative side, which holds every 64-bit magnitude.
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Division truncates toward zero, so this is the exact bound for value * 10 - digit >= kMin:
    // after 922337203685477580, a digit 8 still fits and a 9 saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
    } else if (!saturated) {
      value = value * 10 - digit;
    }
  }
  if (negative) return saturated ? kMin : value;
  // Without a minus, 9223372036854775808 ends as kMin, whose negation would overflow.
  if (saturated || value == kMin) return kMax;
  return -value;
}

}  // namespace wallprobe
