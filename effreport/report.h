// The whole report over an input source and one or two output sinks, free of
// any file handling so that it runs as well on an in-memory listing.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace effreport {

// Fills up to `capacity` bytes at `buffer` and returns how many it filled;
// 0 means the end of the input, kReadFailed a read error.
using ReadInput = std::function<std::size_t(char* buffer, std::size_t capacity)>;
constexpr std::size_t kReadFailed = static_cast<std::size_t>(-1);
// Receives the next bytes of one output.
using WriteOutput = std::function<void(std::string_view bytes)>;

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 255;

// Runs the report and returns the exit status, kExitSuccess or kExitFailure.
//
// The input is read in pieces, each handled as a line of its own: a piece
// ends after a line feed or after 1023 bytes, whichever comes first, and
// the last piece may lack a line feed. A piece's text ends at its first NUL
// byte: the bytes from the NUL to the end of the piece are ignored (the
// piece boundaries themselves are still counted in bytes read).
//
// The first piece must begin with kColumnTitles; otherwise "Bad header!",
// the expected and the actual first line go to `to_stdout` alone and the run
// fails (an empty input has an empty first line). Then the report's title
// line and one row per ten-field piece go to `to_stdout` and, unless it is
// empty, `to_file`. A piece that cannot be parsed ends the run: its message
// goes to both after the rows before it, and the run fails.
//
// Each piece is read by ReadJobPiece (job_line.h).
//
// A first line that does not begin with kColumnTitles but, read whole,
// names the columns of sacct's parsable listing (parsable.h) starts that
// report instead: its lines are read whole, up to the input block (a longer
// one fails with "Line longer than 262143 characters"); a line with a NUL
// byte, or a last line without a line feed, fails with DamagedLineMessage;
// an empty line is skipped, and each other goes to ReadParsableLine. A first
// line that holds a "|" but names no such columns gets "Bad header!" and
// ParsableTitlesProblem instead of the expected titles.
//
// A read that fails ends the run at once: the rows of the pieces before it
// are handed over (a piece it cut short is not, nor a "Bad header!" for a
// first line it cut short), the input is not read again, and the run fails;
// the caller, who knows what was read, says why.
//
// Output is handed over in large blocks, each to `to_file` first, so the
// file never holds less than standard output was given.
int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file);

}  // namespace effreport
