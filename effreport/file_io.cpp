#include "file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace effreport {

std::size_t ReadSome(int fd, char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
}

bool IsSameRegularFile(const char* input, const char* output) {
  struct stat in {};
  struct stat out {};
  if (::stat(input, &in) != 0 || ::stat(output, &out) != 0) return false;
  return S_ISREG(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

}  // namespace effreport
