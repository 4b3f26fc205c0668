// The report's output: its text gathered into large blocks, each written to
// the file first (when there is one) and then to standard output. Rows are
// written in place in the block, with no copy in between.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "row_format.h"

namespace effreport {

// Receives the next bytes of one output.
using WriteOutput = std::function<void(std::string_view bytes)>;

// Text is gathered into blocks of this size; a longer piece (a parsable
// line's JobID as long as its line, a User from another line) goes alone.
constexpr std::size_t kOutputBlock = 256 * 1024;

struct ReportWriter {
  const WriteOutput& to_stdout;
  const WriteOutput& to_file;  // may be empty: standard output alone
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kOutputBlock);
  char* end = buffer.get();
};

inline std::size_t Room(const ReportWriter& out) {
  return kOutputBlock - static_cast<std::size_t>(out.end - out.buffer.get());
}

// Writes out the block gathered so far.
void Flush(ReportWriter& out);

// Adds `text` to the block.
void Append(ReportWriter& out, std::string_view text);

// Ends the report with `message`, a line that cannot be read: it goes out
// after the rows before it.
void EndWith(ReportWriter& out, std::string_view message);

// AppendFormatted's way when the block lacks room: the block goes out
// first, and a piece longer than a whole block goes out on its own.
template <class Writer>
[[gnu::noinline]] void AppendFormattedToFullBlock(ReportWriter& out, std::size_t max_chars,
                                                  const Writer& write) {
  Flush(out);
  if (max_chars > kOutputBlock) {
    std::string piece(max_chars, '\0');
    piece.resize(static_cast<std::size_t>(write(piece.data()) - piece.data()));
    Append(out, piece);
    return;
  }
  out.end = write(out.end);
}

// Adds a piece that `write` writes at the pointer it is given, returning
// one past its end, and that needs room for `max_chars` bytes: written in
// place when the block has room.
template <class Writer>
[[gnu::always_inline]] inline void AppendFormatted(ReportWriter& out, std::size_t max_chars,
                                                   const Writer& write) {
  if (max_chars > Room(out)) [[unlikely]] {
    AppendFormattedToFullBlock(out, max_chars, write);
    return;
  }
  out.end = write(out.end);
}

// Adds the table's row for `record`.
[[gnu::always_inline]] inline void AppendRow(ReportWriter& out, const JobRecord& record) {
  AppendFormatted(out, ReportRowMaxChars(record), [&](char* at) { return FormatReportRow(at, record); });
}

}  // namespace effreport
