// Fuzzes the reader of sacct's parsable listing two ways.
//
// 1. The input bytes are the lines of a listing under each of three column
//    title lines (--parsable2, --parsable with other columns, and the columns
//    read when listed, JobName the one free-text column): the whole
//    report runs once read in the largest pieces, with an output file, and
//    once dribbled in through short reads, without one. Both must give the
//    same status and standard output, the file the same bytes, and a row
//    must never follow a failure.
// 2. Every input line of ten words that the documented layout reads as a
//    job is written as a parsable line of the same record (the start joined
//    by "T" or a blank); where the parsable reader gives a row, it must be
//    the row of the documented layout, byte for byte.
//
// Lines of a parsable listing may be 262143 characters long, far beyond what
// the fuzzer writes: in the input, the byte 0x01 followed by a byte N stands
// for N x 1024 copies of the byte before the 0x01 (of "x" at the start), so
// that a few bytes make a field as long as a line may be. Stretches that
// would take the listing beyond 1 MiB are left out.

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

using effreport_fuzz::Outcome;

constexpr char kStretch = '\x01';
constexpr std::size_t kStretchUnit = 1024;
constexpr std::size_t kStretchedMax = 1024 * 1024;

std::string Stretched(std::string_view input) {
  std::string out;
  for (std::size_t i = 0; i < input.size(); ++i) {
    if (input[i] != kStretch || i + 1 == input.size()) {
      out += input[i];
      continue;
    }
    const char copied = out.empty() ? 'x' : out.back();
    const std::size_t count = static_cast<unsigned char>(input[++i]) * kStretchUnit;
    if (out.size() + count <= kStretchedMax) out.append(count, copied);
  }
  return out;
}

[[noreturn]] void Fail(const char* what, std::string_view input, const std::string& got,
                       const std::string& want) {
  std::fprintf(stderr, "%s\ninput |%s|\ngot   |%s|\nwant  |%s|\n", what, Escaped(std::string(input)).c_str(),
               Escaped(got).c_str(), Escaped(want).c_str());
  std::abort();
}

void CheckReport(std::string_view titles, std::string_view input) {
  const std::string listing = std::string(titles) + std::string(input);
  const Outcome whole = effreport_fuzz::RunInMemory(listing, {}, false, true);
  const Outcome dribbled = effreport_fuzz::RunInMemory(listing, {}, true, false);
  if (whole.status != dribbled.status || whole.to_stdout != dribbled.to_stdout) {
    Fail("whole and dribbled runs differ", listing, dribbled.to_stdout, whole.to_stdout);
  }
  if (whole.to_file != whole.to_stdout) Fail("the file differs", listing, whole.to_file, whole.to_stdout);
  const std::string title = std::string(effreport::kReportTitle) + "\n";
  if (whole.to_stdout.compare(0, title.size(), title) != 0)
    Fail("no title line", listing, whole.to_stdout, title);
  // Rows end in a line feed; a failure's message does not and ends the run,
  // but for the one that follows no row and ends with its own.
  const bool ends_in_row =
      whole.to_stdout.back() == '\n' && !whole.to_stdout.ends_with(effreport::kJobLinesOnly);
  if (ends_in_row != (whole.status == effreport::kExitSuccess)) {
    Fail("status and output disagree", listing, whole.to_stdout, std::to_string(whole.status));
  }
}

// The words of a line as the documented layout reads them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::strchr(" \t\n\v\f\r", line[i]) != nullptr && line[i] != '\0') ++i;
    const std::size_t begin = i;
    while (i < line.size() && (std::strchr(" \t\n\v\f\r", line[i]) == nullptr || line[i] == '\0')) ++i;
    if (i > begin) words.push_back(line.substr(begin, i - begin));
  }
  return words;
}

// A date the reader splits from the time at a "T" joint: digits and "-",
// ending in a digit (the "T" must follow one).
bool IsUsualDate(std::string_view date) {
  for (const char c : date) {
    if ((c < '0' || c > '9') && c != '-') return false;
  }
  return !date.empty() && date.back() >= '0' && date.back() <= '9';
}

void CheckSameRows(std::string_view input) {
  static const std::optional<effreport::ParsableColumns> columns =
      effreport::ReadParsableTitles("JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU");
  std::size_t begin = 0;
  while (begin < input.size()) {
    std::size_t end = input.find('\n', begin);
    if (end == std::string_view::npos) end = input.size();
    const std::string line(input.substr(begin, end - begin));
    begin = end + 1;
    if (line.find('\0') != std::string::npos || line.find('|') != std::string::npos) continue;
    const std::vector<std::string_view> w = Words(line);
    if (w.size() != 10) continue;
    effreport::JobRecord documented;
    std::string err;
    if (effreport::ReadJobPiece(line, true, &documented, &err).result != effreport::LineResult::kRow)
      continue;
    const char joint = IsUsualDate(w[3]) && line.size() % 2 == 0 ? 'T' : ' ';
    std::string parsable;
    for (std::size_t k = 0; k < 10; ++k) {
      if (k > 0) parsable += k == 4 ? joint : '|';
      parsable += w[k];
    }
    effreport::CurrentJob job;
    effreport::JobRecord read;
    if (effreport::ReadParsableLine(*columns, &job, parsable, &read, &err) != effreport::LineResult::kRow) {
      continue;
    }
    const std::string want = effreport::RowText(documented);
    const std::string got = effreport::RowText(read);
    if (got != want) Fail("the parsable row differs from the documented one", parsable, got, want);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string stretched = Stretched(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string_view input = stretched;
  CheckReport("JobID|User|NCPUS|Start|Elapsed|ReqMem|AveRSS|MaxRSS|TotalCPU\n", input);
  CheckReport("State|TotalCPU|MaxRSS|ReqMem|Elapsed|Start|NCPUS|User|JobID|\n", input);
  CheckReport(
      "JobID|JobName|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU|TRESUsageInTot|Timelimit|State\n",
      input);
  CheckSameRows(input);
  return 0;
}
