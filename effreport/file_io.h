// The few file operations of the effreport program, on plain descriptors.
#pragma once

#include <cstddef>
#include <string_view>

namespace effreport {

// Reads up to `capacity` bytes; retries when interrupted. Returns 0 at the
// end of the file and on a read error alike.
std::size_t ReadSome(int fd, char* buffer, std::size_t capacity);

// Writes all of `bytes`, retrying short and interrupted writes. On an error
// the rest is dropped: the report's status does not depend on its outputs.
void WriteAll(int fd, std::string_view bytes);

// True when both paths name one and the same regular file (same device and
// inode, so hard and symbolic links are seen through). Opening such an
// OUTPUT for writing would empty the INPUT before it is read.
bool IsSameRegularFile(const char* input, const char* output);

}  // namespace effreport
