// Fuzzes one line of the fixed-width listing through CountFields,
// ReadJobLine and the row formatter, and holds the result to the plain C
// reading of the line (stdio_reference.h) wherever that reading is well
// defined.
//
// The input is the line itself, any bytes, of any length. Checked on every
// input: no crash or sanitizer report; ReadJobLine gives a row or a failure
// exactly for the lines of ten fields, and the same for the line padded past
// its one-pass reading's limit, which takes the general way; the record's
// text fields view the line's own bytes; the row fits ReportRowMaxChars (the
// buffer is exactly that long, so a longer row is a heap overflow) and ends
// with its only line feed. Checked on inputs without a NUL byte: the field
// count, and the row or message, byte for byte, unless the reference
// declines.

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
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string bytes(line);
  const bool has_nul = line.find('\0') != std::string_view::npos;

  const int fields = effreport::CountFields(line);
  if (!has_nul) {
    const int want = effreport_fuzz::ReferenceCountFields(bytes.c_str());
    if (fields != want) Fail(bytes, "CountFields", std::to_string(fields), std::to_string(want));
  }
  effreport::JobRecord r;
  std::string got;
  const effreport::LineResult read = effreport::ReadJobLine(line, &r, &got);
  if ((read == effreport::LineResult::kNoRow) != (fields != 10)) {
    Fail(bytes, "ReadJobLine and CountFields differ", std::to_string(static_cast<int>(read)),
         std::to_string(fields));
  }
  if (fields != 10) return 0;
  const bool ok = read == effreport::LineResult::kRow;
  if (ok) {
    if (!Within(r.job_id, line) || !Within(r.user, line) || !Within(r.start_date, line) ||
        !Within(r.start_time, line)) {
      Fail(bytes, "a text field views memory outside the line", "", "");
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
  const effreport::LineResult general_read = effreport::ReadJobLine(padded, &general, &general_text);
  if (general_read == effreport::LineResult::kRow) general_text = effreport::RowText(general);
  if (general_read != read || general_text != got) Fail(bytes, "the general way differs", general_text, got);
  if (has_nul) return 0;

  const effreport_fuzz::ReferenceLine want = effreport_fuzz::ReferenceJobLine(bytes.c_str());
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
