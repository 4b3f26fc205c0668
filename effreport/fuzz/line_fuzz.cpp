// Fuzzes one piece of the fixed-width listing through CountFields,
// ReadJobPiece and the row formatter, and holds the result to the plain C
// reading of the piece's text (stdio_reference.h) wherever that reading is
// well defined.
//
// The input is the window the piece is read from, any bytes, of any length;
// the piece's text ends at its first line feed or NUL. Checked on every
// input: no crash or sanitizer report; the piece ends after its first line
// feed, or, when the window is whole, at the window's end, and is not read
// when it is not; ReadJobPiece gives a row or a failure exactly for the
// texts of ten fields, and the same for the window padded past the one-pass
// reading's reach, which takes the general way; the record's text fields
// view the window's own bytes; the row fits ReportRowMaxChars (the buffer is
// exactly that long, so a longer row is a heap overflow) and ends with its
// only line feed; the field count, and the row or message, byte for byte,
// unless the reference declines.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "job_line.h"
#include "row_format.h"
#include "row_text.h"
#include "stdio_reference.h"

namespace {

using effreport_fuzz::Escaped;

[[noreturn]] void Fail(const std::string& line, const char* what, const std::string& got,
                       const std::string& want) {
  std::fprintf(stderr, "line   |%s|\n%s\n  got  |%s|\n  want |%s|\n", Escaped(line).c_str(), what,
               Escaped(got).c_str(), Escaped(want).c_str());
  std::abort();
}

bool Within(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view window(reinterpret_cast<const char*>(data), size);
  const std::string bytes(window);
  if (bytes.empty()) return 0;
  const std::size_t line_feed = window.find('\n');
  const std::size_t length = line_feed == std::string_view::npos ? size : line_feed + 1;
  const std::string text = bytes.substr(0, window.find_first_of(std::string_view("\n\0", 2)));

  const int fields = effreport::CountFields(text);
  const int want_fields = effreport_fuzz::ReferenceCountFields(text.c_str());
  if (fields != want_fields) Fail(bytes, "CountFields", std::to_string(fields), std::to_string(want_fields));
  effreport::JobRecord r;
  std::string got;
  const effreport::JobPiece piece = effreport::ReadJobPiece(window, true, &r, &got);
  if (piece.length != length)
    Fail(bytes, "the piece's end", std::to_string(piece.length), std::to_string(length));
  effreport::JobRecord unused;
  std::string unused_text;
  const std::size_t partial = effreport::ReadJobPiece(window, false, &unused, &unused_text).length;
  if (partial != (line_feed == std::string_view::npos ? 0 : length)) {
    Fail(bytes, "the end of a piece that may go on", std::to_string(partial), std::to_string(length));
  }
  if ((piece.result == effreport::LineResult::kNoRow) != (fields != 10)) {
    Fail(bytes, "ReadJobPiece and CountFields differ", std::to_string(static_cast<int>(piece.result)),
         std::to_string(fields));
  }
  if (fields != 10) return 0;
  const bool ok = piece.result == effreport::LineResult::kRow;
  if (ok) {
    if (!Within(r.job_id, window) || !Within(r.user, window) || !Within(r.start_date, window) ||
        !Within(r.start_time, window)) {
      Fail(bytes, "a text field views memory outside the window", "", "");
    }
    const std::size_t room = effreport::ReportRowMaxChars(r);
    const auto buffer = std::make_unique<char[]>(room);
    const char* end = effreport::FormatReportRow(buffer.get(), r);
    got.assign(static_cast<const char*>(buffer.get()), end);
    if (got.empty() || got.back() != '\n' || got.find('\n') != got.size() - 1) {
      Fail(bytes, "row is not one line", got, "");
    }
  }
  // The general way gives the same.
  const std::string padded = std::string(1100, ' ') + bytes;
  effreport::JobRecord general;
  std::string general_text;
  const effreport::JobPiece general_piece = effreport::ReadJobPiece(padded, true, &general, &general_text);
  if (general_piece.result == effreport::LineResult::kRow) general_text = effreport::RowText(general);
  if (general_piece.result != piece.result || general_text != got) {
    Fail(bytes, "the general way differs", general_text, got);
  }

  const effreport_fuzz::ReferenceLine want = effreport_fuzz::ReferenceJobLine(text.c_str());
  switch (want.verdict) {
    case effreport_fuzz::Verdict::kRow:
      if (!ok || got != want.text) Fail(bytes, "row", got, want.text);
      break;
    case effreport_fuzz::Verdict::kFailure:
      if (ok || got != want.text) Fail(bytes, "failure", got, want.text);
      break;
    case effreport_fuzz::Verdict::kUnchecked:
      break;
  }
  return 0;
}
