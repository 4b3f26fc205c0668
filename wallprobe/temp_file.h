#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "run_command.h"

namespace wallprobe {

// A temporary file made for one query: its path, and a descriptor kept open
// on it so it can be read back and checked for removal.
struct TempFile {
  int fd = -1;
  std::string path;
};

// Creates a new file named `prefix` plus a unique suffix in /tmp,
// exclusively (an existing file or link of that name is never used).
// Nothing when it cannot be created.
std::optional<TempFile> CreateTempFile(std::string_view prefix);

// What the file holds now, up to its first 64 KiB, which is more than any
// answer needs; nothing when it cannot be read.
std::optional<std::string> ReadTempFile(const TempFile& file);

// 0 when the file can take more data now; else the error a write meets
// (its file system full, a file size limit), so that a command's output
// cannot have been written.
int TempFileWriteError(const TempFile& file);

// Removes the file by running `rm -f` on its path, given `timeout` seconds.
// Should that not have removed it (rm missing, no shell, rm stopped or
// ended), unlinks the path itself, but only while it still names this very
// file. Closes the descriptor. Returns how rm ended.
CommandEnd RemoveTempFile(const TempFile& file, std::int64_t timeout);

}  // namespace wallprobe
