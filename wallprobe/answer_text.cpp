/*
 * Turns the raw text that a query's commands leave behind into words, numbers, quotable lines and
 * a verdict on the scheduler's answer. ReadSchedAnswer walks the text line by line, takes the
 * first word of each with FirstWord and tests it with IsDateTime; FirstLine walks lines the same
 * way and passes the one it picks through Printable. No state is kept between calls, and unusable
 * input comes back as an empty string, nullopt, false or kNone.
 */
#include "answer_text.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace wallprobe {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

// Allocation failures that say the request could not be judged, not that it
// does not fit: the controller cannot be reached or answered badly, or a name
// in the request (or the caller's account) is unknown to it.
constexpr std::string_view kNotJudged[] = {
    "Unable to contact slurm controller",
    "Socket timed out on send/recv operation",
    "Zero Bytes were transmitted or received",
    "Communication connection failure",
    "Protocol authentication error",
    "Slurm backup controller in standby mode",
    "Invalid node name specified",
    "Invalid partition name specified",
    "Invalid account or account/partition combination specified",
    "Invalid qos specification",
    "Invalid user id",
};

// Counted before Printable escapes anything, so a quoted line can reach 800 characters when every
// byte becomes \xHH.
constexpr std::size_t kMaxLineBytes = 200;

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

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
  if (i == text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;

  // Accumulated on the negative side, which holds every 64-bit magnitude.
  std::int64_t value = 0;
  // Stays set once the limit is passed: value stops changing then, and a later small digit could
  // pass the test below again.
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Division truncates toward zero, so this tells exactly whether value * 10 - digit would fall
    // below kMin. For digit 8 the bound is -922337203685477580, and a value equal to it goes on to
    // give kMin; for digit 9 the bound is -922337203685477579, and the same value saturates.
    if (value < (kMin + digit) / 10) {
      saturated = true;
    } else if (!saturated) {
      value = value * 10 - digit;
    }
  }
  if (negative) return saturated ? kMin : value;
  // kMin has no positive counterpart, so 9223372036854775808 without a minus sign gives kMax here
  // instead of overflowing in the negation below.
  if (saturated || value == kMin) return kMax;
  return -value;
}

bool IsDateTime(std::string_view word) {
  // The fixed part after the year: -MM-DDThh:mm:ss.
  constexpr std::string_view kShape = "-00-00T00:00:00";
  if (word.size() < 4 + kShape.size()) return false;
  // Whatever precedes the fixed 15 characters is the year: 2024-05-01T08:30:00 has 19, which
  // leaves 4. The size test above keeps the subtraction from wrapping.
  const std::size_t year_digits = word.size() - kShape.size();
  if (!IsDigits(word.substr(0, year_digits))) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char c = word[year_digits + i];
    // A '0' in the shape stands for any digit, and every other character for itself.
    if (kShape[i] == '0' ? (c < '0' || c > '9') : c != kShape[i]) return false;
  }
  return true;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; the cast keeps the range tests and
    // the kHex index right.
    const auto byte = static_cast<unsigned char>(c);
    if (kWhiteSpace.find(c) != std::string_view::npos) {
      printable += ' ';
    } else if (byte < 0x20 || byte >= 0x7f) {
      printable += "\\x";
      printable += kHex[byte >> 4];
      printable += kHex[byte & 15];
    } else {
      printable += c;
    }
  }
  return printable;
}

std::string FirstLine(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const auto begin = line.find_first_not_of(kWhiteSpace);
    if (begin == std::string_view::npos) continue;
    const auto last = line.find_last_not_of(kWhiteSpace);
    // The cut comes before the escaping, so an \xHH sequence is never split.
    return Printable(line.substr(begin, std::min(last + 1 - begin, kMaxLineBytes)));
  }
  return {};
}

SchedAnswer ReadSchedAnswer(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    std::string word = FirstWord(line);
    if (word.find("allocation") != std::string::npos) {
      for (const std::string_view reason : kNotJudged) {
        // The reason may stand anywhere in the line, while the failure itself is recognised by the
        // first word alone.
        if (line.find(reason) != std::string_view::npos) return {AnswerKind::kNotJudged, {}};
      }
      return {AnswerKind::kNotPlaced, {}};
    }
    if (IsDateTime(word)) return {AnswerKind::kStart, std::move(word)};
  }
  return {};
}

}  // namespace wallprobe
