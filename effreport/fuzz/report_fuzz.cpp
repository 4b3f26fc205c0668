// Fuzzes the whole report, RunReport, on an in-memory listing (the input
// bytes) and holds its outputs to a plain C reading of the same bytes:
// fmemopen and fgets into a 1024-byte buffer for the pieces, strlen for the
// text of a piece (so a NUL byte ends it), strncmp for the column titles,
// and stdio_reference.h for every piece of ten fields. Where the reference
// declines a piece, the library's own parser and formatter stand in for it
// (the line fuzzer checks those on their own).
//
// Each input runs twice: once read in the largest pieces the driver asks
// for, with an output file, and once dribbled in through reads of varying
// small sizes, without one. Both runs must give the same status and the
// expected bytes on standard output; the output file must get the same
// bytes, except after a bad column-title line, when it gets nothing.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "in_memory_run.h"
#include "job_line.h"
#include "parsable.h"
#include "report.h"
#include "row_format.h"
#include "row_text.h"
#include "stdio_reference.h"

namespace {

using effreport_fuzz::Escaped;

struct Expected {
  int status = effreport::kExitSuccess;
  std::string to_stdout;
  std::string to_file;
};

// The text of a ten-field piece: the reference's row or message, or the
// library's where the reference declines. False when the piece ends the run.
bool AppendJobLine(const char* text, std::string& out) {
  const effreport_fuzz::ReferenceLine reference = effreport_fuzz::ReferenceJobLine(text);
  switch (reference.verdict) {
    case effreport_fuzz::Verdict::kRow:
      out += reference.text;
      return true;
    case effreport_fuzz::Verdict::kFailure:
      out += reference.text;
      return false;
    case effreport_fuzz::Verdict::kUnchecked:
      break;
  }
  effreport::JobRecord record;
  std::string err;
  if (effreport::ReadJobPiece(text, true, &record, &err).result != effreport::LineResult::kRow) {
    out += err;
    return false;
  }
  out += effreport::RowText(record);
  return true;
}

Expected ExpectedReport(const std::uint8_t* data, std::size_t size) {
  Expected expected;
  std::vector<char> bytes(data, data + size);
  // fmemopen refuses an empty buffer; an empty listing has an empty first line.
  std::FILE* in = size > 0 ? fmemopen(bytes.data(), size, "r") : nullptr;
  if (size > 0 && in == nullptr) std::abort();
  char piece[1024];
  if (in == nullptr || std::fgets(piece, sizeof piece, in) == nullptr) piece[0] = '\0';
  if (std::strncmp(piece, effreport::kColumnTitles.data(), effreport::kColumnTitles.size()) != 0) {
    if (in != nullptr) std::fclose(in);
    expected.status = effreport::kExitFailure;
    expected.to_stdout =
        "Bad header!\nExpected |" + std::string(effreport::kColumnTitles) + "|\nAcutal   |" + piece + "|\n";
    return expected;
  }
  std::string out = std::string(effreport::kReportTitle) + "\n";
  while (std::fgets(piece, sizeof piece, in) != nullptr) {
    if (effreport_fuzz::ReferenceCountFields(piece) != 10) continue;
    if (!AppendJobLine(piece, out)) {
      expected.status = effreport::kExitFailure;
      break;
    }
  }
  std::fclose(in);
  expected.to_stdout = out;
  expected.to_file = out;
  return expected;
}

using effreport_fuzz::Outcome;

// The report run whole with an output file, or dribbled without one.
Outcome Run(const std::uint8_t* data, std::size_t size, bool dribble) {
  return effreport_fuzz::RunInMemory({reinterpret_cast<const char*>(data), size}, {}, dribble, !dribble);
}

void Check(const std::uint8_t* data, std::size_t size, const Expected& want, const Outcome& got,
           bool with_file, const char* run) {
  const bool file_ok = !with_file || got.to_file == want.to_file;
  if (got.status == want.status && got.to_stdout == want.to_stdout && file_ok) return;
  std::fprintf(
      stderr, "%s run\ninput  |%s|\nstatus %d, want %d\nstdout |%s|\n  want |%s|\nfile   |%s|\n  want |%s|\n",
      run, Escaped(std::string(reinterpret_cast<const char*>(data), size)).c_str(), got.status, want.status,
      Escaped(got.to_stdout).c_str(), Escaped(want.to_stdout).c_str(), Escaped(got.to_file).c_str(),
      Escaped(want.to_file).c_str());
  std::abort();
}

// Whether the first line, not the column-title line, holds a "|": it then
// starts a parsable listing, which the parsable fuzzer checks, or is refused
// as the titles of one, as the tests check.
bool IsParsableListing(const std::uint8_t* data, std::size_t size) {
  std::string_view first(reinterpret_cast<const char*>(data), size);
  first = first.substr(0, first.find('\n'));
  first = first.substr(0, first.find('\0'));
  return !first.starts_with(effreport::kColumnTitles) && first.find('|') != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (IsParsableListing(data, size)) return 0;
  const Expected want = ExpectedReport(data, size);

  Check(data, size, want, Run(data, size, false), true, "whole");
  Check(data, size, want, Run(data, size, true), false, "dribbled");
  return 0;
}
