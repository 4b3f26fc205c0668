// Blank runs of a few bytes written without a library call.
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

}  // namespace effreport
