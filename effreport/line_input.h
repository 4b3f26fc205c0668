// The listing's input: read a block at a time into one buffer that is
// reused, and cut into lines there; nothing is allocated per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace effreport {

// Fills up to `capacity` bytes at `buffer` and returns how many it filled;
// 0 means the end of the input, kReadFailed a read error.
using ReadInput = std::function<std::size_t(char* buffer, std::size_t capacity)>;
constexpr std::size_t kReadFailed = static_cast<std::size_t>(-1);

// The buffer's size: the longest whole line read is one byte shorter.
constexpr std::size_t kInputBlock = 256 * 1024;

// The bytes read and not yet taken are [begin, end).
struct Input {
  const ReadInput& read;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kInputBlock);
  char* begin = buffer.get();
  char* end = buffer.get();
  bool at_end = false;
  bool failed = false;  // a read failed; at_end is set too
  // For NextLine, the first NUL byte in [begin, end), or end when there is
  // none: looked for once per block and after each NUL, not once per line;
  // nullptr until looked for.
  const char* nul = nullptr;
};

// Moves what is left of the block to the buffer's start and reads more
// after it; at the end of the input, or after a failed read, sets at_end.
void Refill(Input& in);

// Takes the bytes from `at` on again, where a line taken before began; they
// are still in the buffer as long as no Refill came between.
void Rewind(Input& in, const char* at);

enum class LineRead { kLine, kEnd, kTooLong };

struct Line {
  std::string_view bytes;                    // its line feed included, if it has one
  std::size_t nul = std::string_view::npos;  // where its first NUL byte is, if it has one
  bool line_feed = false;
};

// The next line: its bytes up to and including its line feed; when none
// comes within `limit` bytes, with `cut` the first `limit` bytes, without
// it kTooLong; the last line may lack a line feed. A line that a failed
// read cut short is not taken. The line's bytes stay valid up to the next
// read.
inline LineRead NextLine(Input& in, std::size_t limit, bool cut, Line& line) {
  for (;;) {
    if (in.nul == nullptr) {
      const void* nul = std::memchr(in.begin, '\0', static_cast<std::size_t>(in.end - in.begin));
      in.nul = nul != nullptr ? static_cast<const char*>(nul) : in.end;
    }
    const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
    const char* line_feed =
        static_cast<const char*>(std::memchr(in.begin, '\n', available < limit ? available : limit));
    std::size_t length = 0;
    if (line_feed != nullptr) {
      length = static_cast<std::size_t>(line_feed - in.begin) + 1;
    } else if (cut && available >= limit) {
      length = limit;
    } else if (in.at_end) {
      if (available == 0 || in.failed) return LineRead::kEnd;
      length = available;
    } else if (available >= limit) {
      return LineRead::kTooLong;
    } else {
      Refill(in);
      continue;
    }
    line.bytes = std::string_view(in.begin, length);
    line.nul =
        in.nul < in.begin + length ? static_cast<std::size_t>(in.nul - in.begin) : std::string_view::npos;
    line.line_feed = line_feed != nullptr;
    in.begin += length;
    if (in.nul < in.begin) in.nul = nullptr;
    return LineRead::kLine;
  }
}

// A line without its line end, "\n" or "\r\n".
inline std::string_view Stripped(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace effreport
