#pragma once
// temp_file: the temporary files in /tmp that a query's commands write into.

#include <string>
#include <string_view>

#include "failure.h"

namespace wallprobe {

// A temporary file made for one query: its path, and a descriptor kept open
// on it so it can be read back and checked for removal.
struct TempFile {
  int fd = -1;
  std::string path;
};

// Creates a new file named `prefix` plus a unique suffix in /tmp,
// exclusively (an existing file or link of that name is never used).
bool CreateTempFile(std::string_view prefix, TempFile* file, Failure* failure);

// What the file holds now, up to its first 64 KiB, which is more than any
// answer needs.
bool ReadTempFile(const TempFile& file, std::string* text, Failure* failure);

// Whether the file can take more data now; not when its file system is full
// or a file size limit stops it, so that a command's output cannot have been
// written.
bool TempFileTakesData(const TempFile& file, Failure* failure);

// Closes the file once its query has run `rm -f` on it. Should that not have
// removed it (rm missing, no shell, rm stopped or ended), unlinks the path
// first, but only while it still names this very file.
void ReleaseTempFile(const TempFile& file);

}  // namespace wallprobe
