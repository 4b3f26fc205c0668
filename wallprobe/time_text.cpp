/*
 * Splits a count of seconds into two-digit fields by division and remainder, working on an
 * unsigned magnitude with the minus sign written separately.
 */
#include "time_text.h"

#include <cstdio>

namespace wallprobe {

namespace {

// The size of a signed value, correct for the most negative one too.
unsigned long long Magnitude(std::int64_t value) {
  const auto bits = static_cast<unsigned long long>(value);
  // Unsigned subtraction wraps, so the lowest value yields 2^63 where signed negation would
  // overflow.
  return value < 0 ? 0ULL - bits : bits;
}

}  // namespace

std::string FormatWallTime(std::int64_t seconds) {
  const unsigned long long total = Magnitude(seconds);
  char text[64];
  // 90061 seconds gives 25:01:01.
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu", seconds < 0 ? "-" : "", total / 3600,
                total % 3600 / 60, total % 60);
  return text;
}

std::string FormatDuration(std::int64_t seconds) {
  const unsigned long long total = Magnitude(seconds);
  char text[64];
  // 90061 seconds gives 01:01:01:01.
  std::snprintf(text, sizeof text, "%s%02llu:%02llu:%02llu:%02llu", seconds < 0 ? "-" : "", total / 86400,
                total % 86400 / 3600, total % 3600 / 60, total % 60);
  return text;
}

}  // namespace wallprobe
