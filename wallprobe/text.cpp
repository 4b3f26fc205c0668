#include "text.h"

#include <limits>

namespace wallprobe {

namespace {

constexpr std::string_view kWhiteSpace = " \t\n\v\f\r";

constexpr std::size_t kMaxLineBytes = 200;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// How many bytes the valid UTF-8 sequence at the start of `text` has; 0 when
// it does not begin with one (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate, a code point above U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char second_min = 0x80;
  unsigned char second_max = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) second_min = 0xa0;  // no overlong form
    if (lead == 0xed) second_max = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) second_min = 0x90;  // no overlong form
    if (lead == 0xf4) second_max = 0x8f;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < second_min || byte(1) > second_max) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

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
    integer.value = saturated || value == kMin ? kMax : -value;
  }
  return integer;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string printable;
  for (const char c : text) {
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

std::string JsonString(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string json = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    std::size_t length = 1;
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (c == '\n') {
      json += "\\n";
    } else if (c == '\t') {
      json += "\\t";
    } else if (c == '\r') {
      json += "\\r";
    } else if (byte < 0x20) {
      json += "\\u00";
      json += kHex[byte >> 4];
      json += kHex[byte & 15];
    } else if (byte < 0x80) {
      json += c;
    } else {
      length = Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        length = 1;
        json += "\\ufffd";
      } else {
        json += text.substr(i, length);
      }
    }
    i += length;
  }
  json += '"';
  return json;
}

std::string FirstLine(std::string_view text) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!line.empty()) return Printable(line.substr(0, kMaxLineBytes));
  }
  return {};
}

}  // namespace wallprobe
