#include "process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace wallprobe {

namespace {

// The descriptors a command line needs beyond those it is given: the shell
// keeps the ones it redirects at 10 and above, and each pipe takes two.
constexpr int kShellSavedDescriptor = 10;
constexpr int kSpareDescriptors = 4;

// 0 when a command can have the descriptors it needs, else why not: the
// shell would fail at its first redirection and leave nothing to read.
int SpareDescriptorsError() {
  int held[kSpareDescriptors];
  int count = 0;
  int error = 0;
  const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null < 0) return errno;
  for (; count < kSpareDescriptors; ++count) {
    held[count] = fcntl(null, F_DUPFD_CLOEXEC, kShellSavedDescriptor);
    if (held[count] < 0) {
      // EINVAL: the limit itself lies at or below the shell's descriptors.
      error = errno == EINVAL ? EMFILE : errno;
      break;
    }
  }
  for (int i = 0; i < count; ++i) close(held[i]);
  close(null);
  return error;
}

constexpr std::size_t kReadLimit = 64 * 1024;

bool LocalFailure(std::string message, Failure* failure) {
  *failure = {Ending::kLocalFailure, std::move(message), 0};
  return false;
}

}  // namespace

// ---- Quoting

std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::string SedLiteral(std::string_view text) {
  std::string pattern;
  for (const char c : text) {
    switch (c) {
      case '\\':
      case '.':
      case '[':
      case '*':
      case '^':
      case '$':
      case '/':
        pattern += '\\';
        pattern += c;
        break;
      case '\n':
        pattern += "\\n";
        break;
      default:
        pattern += c;
    }
  }
  return pattern;
}

// ---- Running

jobtools::ProgramEnd RunCommandLine(const std::string& command, std::int64_t timeout,
                                    const std::vector<std::string>& environment) {
  if (const int error = SpareDescriptorsError(); error != 0) {
    jobtools::ProgramEnd end;
    end.error = error;
    return end;
  }
  return jobtools::RunProgram({{"/bin/sh", "-c", command}, environment, timeout});
}

// ---- Temporary files

bool CreateTempFile(std::string_view prefix, TempFile* file, Failure* failure) {
  std::string path = "/tmp/";
  path += prefix;
  path += "XXXXXX";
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
  if (fstat(file.fd, &mine) == 0 && mine.st_nlink > 0 && lstat(file.path.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    unlink(file.path.c_str());
  }
  close(file.fd);
}

}  // namespace wallprobe
