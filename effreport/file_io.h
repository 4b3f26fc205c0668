// The few file operations of the effreport program, on plain descriptors.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace effreport {

// Reads up to `capacity` bytes; retries when interrupted. Returns how many
// were read (0 at the end of the file), or -1 with errno set on a read error.
ssize_t ReadSome(int fd, char* buffer, std::size_t capacity);

// Writes all of `bytes`, retrying short and interrupted writes. Returns 0,
// or the errno of the write that failed; the bytes before it stay written.
int WriteAll(int fd, std::string_view bytes);

// True when OUTPUT names the INPUT file itself (same device and inode, so
// hard and symbolic links are seen through): a regular file, which opening
// OUTPUT for writing would empty before it is read, or a FIFO, whose opening
// for writing would wait for a reader that never comes.
bool IsSameFile(const char* input, const char* output);

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed, so
// that no file opened later takes the place of standard output. False, with
// errno set, when that fails.
bool OpenClosedStandardDescriptors();

}  // namespace effreport
