// Bit masks of separator characters over 64-byte chunks of a line, so that
// fields and words are found without a branch per character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace effreport {

struct SeparatorMasks {
  // Bit i stands for line[offset + i]; bits past the end of the line are set.
  std::uint64_t fieldSeparators = 0;  // blank, tab, carriage return, line feed
  std::uint64_t wordSeparators = 0;   // the same and vertical tab, form feed
};

namespace detail {

struct BlockMasks {
  std::uint32_t field;
  std::uint32_t word;
};

// The 16 bytes at `p`.
inline BlockMasks ClassifyBlock(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i field = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))));
  const __m128i extra = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\v')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\f')));
  const auto fieldMask = static_cast<std::uint32_t>(_mm_movemask_epi8(field));
  return {fieldMask, fieldMask | static_cast<std::uint32_t>(_mm_movemask_epi8(extra))};
#else
  BlockMasks masks{0, 0};
  for (int i = 0; i < 16; ++i) {
    const char c = p[i];
    const bool field = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    masks.field |= static_cast<std::uint32_t>(field) << i;
    masks.word |= static_cast<std::uint32_t>(field || c == '\v' || c == '\f') << i;
  }
  return masks;
#endif
}

}  // namespace detail

// Masks for line[offset, offset + 64); offset < line.size(). Reads nothing
// outside the line.
inline SeparatorMasks ClassifyChunk(std::string_view line, std::size_t offset) {
  const std::size_t left = line.size() - offset;
  const std::size_t n = left < 64 ? left : 64;
  const char* p = line.data() + offset;
  std::uint64_t field = 0;
  std::uint64_t word = 0;
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const detail::BlockMasks b = detail::ClassifyBlock(p + i);
    field |= static_cast<std::uint64_t>(b.field) << i;
    word |= static_cast<std::uint64_t>(b.word) << i;
  }
  if (i < n) {
    // The last bytes of the line: the 16 bytes that end with them when the
    // line is that long, else a zero-filled copy.
    const std::size_t rest = n - i;
    detail::BlockMasks b;
    if (line.size() >= 16) {
      b = detail::ClassifyBlock(line.data() + line.size() - 16);
      b.field >>= 16 - rest;
      b.word >>= 16 - rest;
    } else {
      char copy[16] = {};
      std::memcpy(copy, p + i, rest);
      b = detail::ClassifyBlock(copy);
    }
    const std::uint32_t keep = (std::uint32_t{1} << rest) - 1;
    field |= static_cast<std::uint64_t>(b.field & keep) << i;
    word |= static_cast<std::uint64_t>(b.word & keep) << i;
  }
  const std::uint64_t past = n == 64 ? 0 : ~std::uint64_t{0} << n;
  return {field | past, word | past};
}

}  // namespace effreport
