#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace wallprobe {

// A temporary file made for one query: its path, and a descriptor kept open
// on it so it can be read back and checked for removal.
struct TempFile {
  int fd = -1;
  std::string path;
};

// Creates a new file named `prefix` plus a unique suffix in `dir`,
// exclusively (an existing file or link of that name is never used).
// Nothing when it cannot be created.
std::optional<TempFile> CreateTempFile(std::string_view dir, std::string_view prefix);

// Everything the file holds now; nothing when it cannot be read.
std::optional<std::string> ReadTempFile(const TempFile& file);

// Removes the file by running `rm -f` on its path. Should that not have
// removed it (rm missing, no shell), unlinks the path itself, but only while
// it still names this very file. Closes the descriptor.
void RemoveTempFile(const TempFile& file);

}  // namespace wallprobe
