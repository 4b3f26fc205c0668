/*
 * Makes, reads, probes and removes a temporary file through the one descriptor opened at its
 * creation. Because that descriptor stays open, the file can still be read after its name is gone,
 * and ReleaseTempFile can tell whether the path still names it. ReleaseTempFile comes last, as it
 * closes the descriptor.
 */
#include "temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace wallprobe {

namespace {

constexpr std::size_t kReadLimit = 64 * 1024;

bool LocalFailure(std::string message, Failure* failure) {
  *failure = {Ending::kLocalFailure, std::move(message), 0};
  return false;
}

}  // namespace

bool CreateTempFile(std::string_view prefix, TempFile* file, Failure* failure) {
  std::string path = "/tmp/";
  path += prefix;
  path += "XXXXXX";
  // mkostemp writes the unique suffix over the X's, so it needs a writable, null-terminated copy.
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    return LocalFailure(std::string("Can't create temporary file in /tmp: ") + std::strerror(errno), failure);
  *file = {fd, std::string(name.data())};
  return true;
}

bool ReadTempFile(const TempFile& file, std::string* text, Failure* failure) {
  text->assign(kReadLimit, '\0');
  std::size_t size = 0;
  while (size < text->size()) {
    // Reading at an explicit offset leaves the descriptor's position alone, so every call starts
    // from the beginning of the file.
    const ssize_t got = pread(file.fd, text->data() + size, text->size() - size, static_cast<off_t>(size));
    if (got < 0) {
      if (errno == EINTR) continue;
      return LocalFailure("Can't read temporary file " + file.path, failure);
    }
    if (got == 0) break;
    size += static_cast<std::size_t>(got);
  }
  text->resize(size);
  return true;
}

bool TempFileTakesData(const TempFile& file, Failure* failure) {
  // One byte past a whole block beyond the end needs a new block.
  struct stat info {};
  if (fstat(file.fd, &info) == 0) {
    const off_t block = info.st_blksize > 0 ? info.st_blksize : 4096;
    // A size of 5000 with blocks of 4096 gives offset 8192. The byte stays there and the gap reads
    // as zeros, so the contents must be read before this check.
    const off_t offset = (info.st_size / block + 1) * block;
    for (;;) {
      if (pwrite(file.fd, "", 1, offset) == 1) return true;
      if (errno != EINTR) break;
    }
  }
  return LocalFailure("Can't write temporary file " + file.path + ": " + std::strerror(errno), failure);
}

void ReleaseTempFile(const TempFile& file) {
  struct stat mine {};
  struct stat named {};
  // An open descriptor keeps the inode number from being reused, so the comparison has to precede
  // the close.
  if (fstat(file.fd, &mine) == 0 && mine.st_nlink > 0 && lstat(file.path.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    unlink(file.path.c_str());
  }
  close(file.fd);
}

}  // namespace wallprobe
