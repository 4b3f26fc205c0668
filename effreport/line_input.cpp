/*
 * Slides unread bytes to the buffer's front before reading more, or steps back over taken ones.
 */
#include "line_input.h"

namespace effreport {

void Refill(Input& in) {
  const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
  std::memmove(in.buffer.get(), in.begin, available);
  in.begin = in.buffer.get();
  in.end = in.begin + available;
  const std::size_t got = in.read(in.end, kInputBlock - available);
  if (got == kReadFailed) {
    in.failed = true;
    in.at_end = true;
    return;
  }
  if (got == 0) in.at_end = true;
  in.end += got;
  // The cached position went stale when the bytes moved.
  in.nul = nullptr;
}

void Rewind(Input& in, const char* at) {
  // Rebuilt from the offset because `at` points to const.
  in.begin = in.buffer.get() + (at - in.buffer.get());
  in.nul = nullptr;
}

}  // namespace effreport
