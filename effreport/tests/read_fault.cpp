// Preloaded (LD_PRELOAD) into the effreport binary by the fault tests:
// reads from descriptors above 2 fail with EIO once READ_FAULT_AFTER bytes
// have been read from them, as a disk that fails in the middle of a file.

// <unistd.h> is left out: with _FORTIFY_SOURCE it defines read inline.
#include <dlfcn.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>

// It must bear libc's name to stand in for it.
extern "C" ssize_t read(int fd, void* buffer, size_t count) {  // NOLINT(readability-identifier-naming)
  using ReadFunction = ssize_t (*)(int, void*, size_t);
  static const auto real_read = reinterpret_cast<ReadFunction>(dlsym(RTLD_NEXT, "read"));
  static const char* const limit_text = std::getenv("READ_FAULT_AFTER");
  static const size_t limit = limit_text != nullptr ? std::strtoul(limit_text, nullptr, 10) : 0;
  static size_t done = 0;
  if (fd <= 2 || limit_text == nullptr) return real_read(fd, buffer, count);
  if (done >= limit) {
    errno = EIO;
    return -1;
  }
  const ssize_t got = real_read(fd, buffer, count < limit - done ? count : limit - done);
  if (got > 0) done += static_cast<size_t>(got);
  return got;
}
