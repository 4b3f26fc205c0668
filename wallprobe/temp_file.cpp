#include "temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "command_lines.h"
#include "run_command.h"

namespace wallprobe {

std::optional<TempFile> CreateTempFile(std::string_view dir, std::string_view prefix) {
  std::string path(dir);
  path += '/';
  path += prefix;
  path += "XXXXXX";
  std::vector<char> name(path.begin(), path.end());
  name.push_back('\0');
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return TempFile{fd, std::string(name.data())};
}

std::optional<std::string> ReadTempFile(const TempFile& file) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    const ssize_t got = pread(file.fd, buffer, sizeof buffer, offset);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    if (got == 0) return text;
    text.append(buffer, static_cast<std::size_t>(got));
    offset += got;
  }
}

void RemoveTempFile(const TempFile& file) {
  RunCommand(RemoveCommand(file.path));
  struct stat mine {};
  struct stat named {};
  if (fstat(file.fd, &mine) == 0 && mine.st_nlink > 0 && lstat(file.path.c_str(), &named) == 0 &&
      named.st_dev == mine.st_dev && named.st_ino == mine.st_ino) {
    unlink(file.path.c_str());
  }
  close(file.fd);
}

}  // namespace wallprobe
