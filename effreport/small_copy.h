// Copies and blank fills of a few bytes without a library call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace effreport {

// Writes `count` blanks at `out`, and may write blanks up to 7 bytes past
// them: the caller's buffer must have that room.
inline void FillBlanks(char* out, std::size_t count) {
  constexpr std::uint64_t kEightBlanks = 0x2020202020202020ULL;
  for (std::size_t i = 0; i < count; i += 8) std::memcpy(out + i, &kEightBlanks, 8);
}

// memcpy for short texts: fixed-size moves that overlap instead of a call.
inline void CopyShort(char* out, const char* in, std::size_t n) {
  if (n >= 8 && n <= 16) {
    std::uint64_t head;
    std::uint64_t tail;
    std::memcpy(&head, in, 8);
    std::memcpy(&tail, in + n - 8, 8);
    std::memcpy(out, &head, 8);
    std::memcpy(out + n - 8, &tail, 8);
  } else if (n > 16) {
    std::memcpy(out, in, n);
  } else if (n >= 4) {
    std::uint32_t head;
    std::uint32_t tail;
    std::memcpy(&head, in, 4);
    std::memcpy(&tail, in + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = in[i];
  }
}

}  // namespace effreport
