/*
 * Scans text by position against one shared white space set, so words, trimmed lines and integers
 * agree on what separates them. Trim returns a view that is valid only as long as the caller's
 * text, while FirstWord and FirstLine return strings of their own.
 */
#include "text.h"

#include <limits>

#include "printable.h"

namespace wallprobe {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr std::size_t kMaxLineBytes = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string FirstWord(std::string_view text) {
  const auto begin = text.find_first_not_of(kWhiteSpace);
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_first_of(kWhiteSpace, begin);
  return std::string(text.substr(begin, end == std::string_view::npos ? end : end - begin));
}

std::string_view Trim(std::string_view text) {
  const auto begin = text.find_first_not_of(kWhiteSpace);
  if (begin == std::string_view::npos) return {};
  // A character other than white space exists here, so the backward search cannot fail.
  return text.substr(begin, text.find_last_not_of(kWhiteSpace) + 1 - begin);
}

Integer ReadInteger(std::string_view text) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

  std::size_t i = text.find_first_not_of(kWhiteSpace);
  if (i == std::string_view::npos) return {};
  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || !IsDigit(text[i])) return {};

  // Accumulated on the negative side, which holds every 64-bit magnitude.
  std::int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    const int digit = text[i] - '0';
    // Tests before multiplying, since signed overflow is undefined: at -922337203685477580 a digit
    // 8 still fits, giving exactly kMin, but 9 saturates. Later digits are still consumed, so
    // `end` passes them all.
    if (value < (kMin + digit) / 10) {
      saturated = true;
    } else if (!saturated) {
      value = value * 10 - digit;
    }
  }
  Integer integer{true, 0, i};
  if (negative) {
    integer.value = saturated ? kMin : value;
  } else {
    // Negating kMin would overflow, so +9223372036854775808 becomes kMax.
    integer.value = saturated || value == kMin ? kMax : -value;
  }
  return integer;
}

std::string FirstLine(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // The cut counts bytes before Printable runs, so it can split a multibyte character.
    if (!line.empty()) return jobtools::Printable(line.substr(0, kMaxLineBytes));
  }
  return {};
}

}  // namespace wallprobe
