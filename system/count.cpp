/*
 * Builds the value digit by digit, giving up at the first bad character.
 */
#include "count.h"

#include <limits>

namespace jobtools {

std::optional<std::int64_t> ReadCount(std::string_view text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580, a 7
    // passes and an 8 is refused.
    if (value > (kMax - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace jobtools
