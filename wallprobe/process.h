#pragma once
// process: runs shell command lines, temporary files, quoting.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "program_run.h"

namespace wallprobe {

// A command line runs through /bin/sh in a process group of its own, bounded
// in time and ended with this program, beside a temporary file in /tmp that
// its query made; every value from outside reaches it quoted.

// ---- Quoting

// The longest command line the shell can be given: Linux takes no single
// argument longer than 128 KiB, its ending NUL included.
inline constexpr std::size_t kMaxCommandLine = 128 * 1024 - 1;

// `text` as one literal word for the POSIX shell: in single quotes, each
// single quote inside written as '\''. The empty text becomes ''.
std::string ShellQuote(std::string_view text);

// `text` as a sed basic regular expression that matches exactly that text,
// for use between the slashes of an s command. The BRE special characters
// \ . [ * ^ $ and the slash get a backslash; ] needs none, since no bracket
// expression can open. A line feed becomes \n, which keeps the sed command
// on one line and matches only a line feed.
std::string SedLiteral(std::string_view text);

// ---- Running

// Runs a command line through /bin/sh, as jobtools::RunProgram runs a
// program (in a process group of its own, bounded by `timeout` seconds,
// ended with this program, its standard input /dev/null), with the
// environment `environment` (NAME=VALUE items), not this program's. Its
// standard output and error are this program's: a command line redirects
// what it needs. Not started (error EMFILE) when too few descriptors are
// left for the shell's redirections.
jobtools::ProgramEnd RunCommandLine(const std::string& command, std::int64_t timeout,
                                    const std::vector<std::string>& environment);

// ---- Temporary files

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
