#include "sacct_listing.h"

#include <array>

#include "line_parse.h"
#include "number_scan.h"

namespace effreport {
namespace {

constexpr std::array<std::string_view, kColumnCount> kTitles = {"JobID",   "User",   "NCPUS",  "Start",
                                                                "Elapsed", "ReqMem", "MaxRSS", "TotalCPU"};

using Values = std::array<std::string_view, kColumnCount>;

std::string_view Get(const Values& values, Column column) { return values[static_cast<std::size_t>(column)]; }

// Splits `line` at every "|", keeping the fields of the columns read.
// Returns the number of fields.
std::size_t SplitFields(const ParsableColumns& columns, std::string_view line, Values& values) {
  const char* const end = line.data() + line.size();
  const char* field = line.data();
  std::size_t count = 0;
  for (const char* p = field;; ++p) {
    if (p == end || *p == '|') {
      if (count < columns.fields) {
        const std::int8_t column = columns.column_of_field[count];
        if (column >= 0) values[static_cast<std::size_t>(column)] = std::string_view(field, p - field);
      }
      ++count;
      if (p == end) return count;
      field = p + 1;
    }
  }
}

// Skips one to nine digits at `i`; false when there are none or more.
bool SkipDigits(std::string_view text, std::size_t& i) {
  const std::size_t first = i;
  while (i < text.size() && IsDigit(text[i])) ++i;
  return i > first && i - first <= 9;
}

bool Skip(std::string_view text, std::size_t& i, char c) {
  if (i >= text.size() || text[i] != c) return false;
  ++i;
  return true;
}

// [D-]HH:MM:SS, and with `minutes_form` also MM:SS.fff, as sacct prints
// durations (each component one to nine digits).
bool IsDuration(std::string_view text, bool minutes_form) {
  std::size_t i = 0;
  if (!SkipDigits(text, i)) return false;
  if (Skip(text, i, '-') && !SkipDigits(text, i)) return false;
  if (!Skip(text, i, ':') || !SkipDigits(text, i)) return false;
  if (Skip(text, i, ':'))
    return SkipDigits(text, i) && i == text.size() && text.find('.') == std::string_view::npos;
  return minutes_form && Skip(text, i, '.') && SkipDigits(text, i) && i == text.size() &&
         text.find('-') == std::string_view::npos;
}

// A number (digits with an optional fraction), an optional unit and, for
// ReqMem, an optional "n" or "c"; in kilobytes.
std::optional<double> MemoryKB(std::string_view text, bool req_mem) {
  std::size_t i = 0;
  while (i < text.size() && IsDigit(text[i])) ++i;
  if (i == 0) return std::nullopt;
  if (i < text.size() && text[i] == '.') {
    const std::size_t point = ++i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    if (i == point) return std::nullopt;
  }
  const double number = ScanDecimalPrefix(text.substr(0, i)).value;
  double factor = 1.0 / 1024.0;  // bytes
  if (i < text.size()) {
    constexpr std::string_view kUnits = "KMGTP";
    const std::size_t unit = kUnits.find(text[i]);
    if (unit != std::string_view::npos) {
      factor = 1.0;
      for (std::size_t k = 0; k < unit; ++k) factor *= 1024.0;
      ++i;
    }
  }
  if (req_mem && i < text.size() && (text[i] == 'n' || text[i] == 'c')) ++i;
  if (i != text.size()) return std::nullopt;
  return number * factor;
}

// "2026-12-16T19:37:02" and "2026-12-16 19:37:02" as date and time of day.
void SplitStart(std::string_view start, JobRecord& record) {
  std::size_t cut = start.find(' ');
  if (cut == std::string_view::npos) {
    cut = start.find('T');
    while (cut != std::string_view::npos && (cut == 0 || !IsDigit(start[cut - 1])))
      cut = start.find('T', cut + 1);
  }
  if (cut == std::string_view::npos) {
    record.start_date = start;
    record.start_time = {};
    return;
  }
  record.start_date = start.substr(0, cut);
  record.start_time = start.substr(cut + 1);
}

ParsableLineResult Failure(std::string message) {
  ParsableLineResult result;
  result.kind = ParsableLineResult::Kind::kFailure;
  result.failure = std::move(message);
  return result;
}

ParsableLineResult CannotParse(std::string_view field, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(field).append(" |").append(text).append("|");
  return Failure(std::move(message));
}

}  // namespace

std::optional<ParsableColumns> ReadParsableTitles(std::string_view titles) {
  ParsableColumns columns;
  std::array<bool, kColumnCount> found{};
  std::size_t begin = 0;
  for (;;) {
    const std::size_t bar = titles.find('|', begin);
    const std::string_view title = titles.substr(begin, bar == std::string_view::npos ? bar : bar - begin);
    std::int8_t column = -1;
    if (title.empty() && (bar != std::string_view::npos || columns.fields == 0)) return std::nullopt;
    for (std::size_t k = 0; k < kColumnCount; ++k) {
      if (title == kTitles[k] && !found[k]) {
        found[k] = true;
        column = static_cast<std::int8_t>(k);
        break;
      }
    }
    columns.column_of_field.push_back(column);
    ++columns.fields;
    if (bar == std::string_view::npos) break;
    begin = bar + 1;
  }
  for (const bool f : found) {
    if (!f) return std::nullopt;
  }
  return columns;
}

ParsableLineResult ParseParsableLine(const ParsableColumns& columns, CurrentJob& job, std::string_view line) {
  Values values{};
  const std::size_t fields = SplitFields(columns, line, values);
  if (fields != columns.fields) {
    std::string message = "Don't know how to parse line |";
    message.append(line)
        .append("| (")
        .append(std::to_string(fields))
        .append(" fields, the titles name ")
        .append(std::to_string(columns.fields))
        .append(")");
    return Failure(std::move(message));
  }

  const std::string_view job_id = Get(values, Column::kJobId);
  if (job_id.empty()) return CannotParse("JobID", job_id);
  const std::size_t dot = job_id.find('.');
  std::string_view user = Get(values, Column::kUser);
  std::string_view req_mem = Get(values, Column::kReqMem);
  if (dot == std::string_view::npos) {
    job.known = true;
    job.job_id.assign(job_id);
    job.user.assign(user);
    job.req_mem.assign(req_mem);
  }

  const std::string_view max_rss = Get(values, Column::kMaxRss);
  if (max_rss.empty()) return {};

  if (user.empty() || req_mem.empty()) {
    if (dot != std::string_view::npos && (!job.known || job.job_id != job_id.substr(0, dot))) {
      return Failure("No job line for step |" + std::string(job_id) + "|");
    }
    if (user.empty()) user = job.user;
    if (req_mem.empty()) req_mem = job.req_mem;
    if (user.empty()) return CannotParse("User", user);
  }

  ParsableLineResult result;
  JobRecord& r = result.record;
  const std::string_view ncpus = Get(values, Column::kNcpus);
  const ScannedInt scanned = ScanIntPrefix(ncpus);
  if (ncpus.empty() || IsBlank(ncpus[0]) || scanned.length != ncpus.size() || scanned.saturated) {
    return CannotParse("NCPUS", ncpus);
  }
  const std::string_view elapsed = Get(values, Column::kElapsed);
  if (!IsDuration(elapsed, false)) return CannotParse("Elapsed", elapsed);
  const std::string_view total_cpu = Get(values, Column::kTotalCpu);
  if (!IsDuration(total_cpu, true)) return CannotParse("TotalCPU", total_cpu);

  r.job_id = job_id;
  r.user = user;
  r.ncpus = scanned.value;
  SplitStart(Get(values, Column::kStart), r);
  r.job_walltime = ParseElapsedHours(elapsed);
  r.job_cpu_hours = ParseTotalCpuHours(total_cpu);
  r.ncpus_used = r.job_walltime > 0 ? r.job_cpu_hours / r.job_walltime : 0.0;
  r.cpu_eff = r.ncpus > 0 ? r.ncpus_used / r.ncpus : 0.0;

  const std::optional<double> requested = MemoryKB(req_mem, true);
  if (!requested) return CannotParse("ReqMem", req_mem);
  r.mem_requested_kb = *requested;
  const std::optional<double> max_used = MemoryKB(max_rss, false);
  if (!max_used) return CannotParse("MaxMem", max_rss);
  r.max_mem_used_kb = *max_used;
  r.mem_eff = r.mem_requested_kb > 0 ? r.max_mem_used_kb / r.mem_requested_kb : 0.0;
  result.kind = ParsableLineResult::Kind::kRow;
  return result;
}

}  // namespace effreport
