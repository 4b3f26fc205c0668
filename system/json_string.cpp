#include "json_string.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace jobtools {
namespace {

// The length of the valid UTF-8 sequence at the start of `text` (not
// empty), or 0 when it does not start with one: a stray continuation byte,
// a sequence cut short, an overlong form, a surrogate, a code point above
// U+10FFFF.
std::size_t Utf8Length(std::string_view text) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;   // no overlong form
    if (lead == 0xed) high = 0x9f;  // no surrogate
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;   // no overlong form
    if (lead == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

// True for the bytes a JSON string holds as they are: ASCII from the blank
// on, but '"' and '\\'.
constexpr bool IsPlain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

// IsPlain of each byte, looked up.
constexpr auto kPlain = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0; c < plain.size(); ++c) plain[c] = IsPlain(static_cast<unsigned char>(c));
  return plain;
}();

// IsPlain for each of the eight bytes of `word`, at once.
bool AllPlain(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
  // Once no byte is 0x80 or above, adding 0x60 sets a byte's high bit
  // exactly when it is 0x20 or above, and no carry crosses bytes.
  const auto has_zero = [](std::uint64_t w) { return ((w - kOnes) & ~w & kHighs) != 0; };
  return (word & kHighs) == 0 && ((word + 0x60 * kOnes) & kHighs) == kHighs &&
         !has_zero(word ^ ('"' * kOnes)) && !has_zero(word ^ ('\\' * kOnes));
}

char* Put(char* out, std::string_view text) { return std::copy(text.begin(), text.end(), out); }

}  // namespace

char* WriteJsonChars(char* out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* at = text.data();
  const char* const end = at + text.size();
  // The usual text, plain, eight bytes at a time; from the first word that
  // is not, byte by byte.
  for (std::uint64_t word; end - at >= 8; at += 8, out += 8) {
    std::memcpy(&word, at, 8);
    if (!AllPlain(word)) break;
    std::memcpy(out, &word, 8);
  }
  while (at != end) {
    const auto c = static_cast<unsigned char>(*at);
    std::size_t length = 1;
    if (kPlain[c]) {
      *out++ = static_cast<char>(c);
    } else if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else if (c == '\n') {
      out = Put(out, "\\n");
    } else if (c == '\t') {
      out = Put(out, "\\t");
    } else if (c == '\r') {
      out = Put(out, "\\r");
    } else if (c < 0x20) {
      out = Put(out, "\\u00");
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 15];
    } else {
      const std::string_view rest(at, static_cast<std::size_t>(end - at));
      length = Utf8Length(rest);
      if (length == 0) {
        out = Put(out, "\\ufffd");
        length = 1;
      } else {
        out = Put(out, rest.substr(0, length));
      }
    }
    at += length;
  }
  return out;
}

void AppendJsonString(std::string_view text, std::string* out) {
  const std::size_t size = out->size();
  out->resize(size + 2 + JsonCharsMaxChars(text.size()));
  char* end = out->data() + size;
  *end++ = '"';
  end = WriteJsonChars(end, text);
  *end++ = '"';
  out->resize(static_cast<std::size_t>(end - out->data()));
}

}  // namespace jobtools
