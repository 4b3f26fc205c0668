#include "writers.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "json_string.h"
#include "row_format.h"

namespace effreport {
namespace {

constexpr std::string_view kRowTitles[] = {
    "SLURM_JOBID", "USERNAME", "START_DATE_AND_TIME", "JOB_WALLTIME",    "JOB_CPU_HOURS", "NCPUS_REQ",
    "NCPUS_USED",  "CPU_EFF",  "MEM_REQUESTED_KB",    "MAX_MEM_USED_KB", "MEM_EFF"};
// Each key as it opens its member of a row's object, the first the object.
constexpr std::string_view kRowKeyTexts[] = {
    R"({"slurm_jobid":)",     R"(,"username":)",      R"(,"start_date_and_time":)",
    R"(,"job_walltime":)",    R"(,"job_cpu_hours":)", R"(,"ncpus_req":)",
    R"(,"ncpus_used":)",      R"(,"cpu_eff":)",       R"(,"mem_requested_kb":)",
    R"(,"max_mem_used_kb":)", R"(,"mem_eff":)"};
constexpr std::string_view kSummaryTitles[] = {
    "SUMMARY", "KEY",         "JOBS",         "RESERVED_CPU_HOURS", "USED_CPU_HOURS",
    "CPU_EFF", "MEM_EFF_MIN", "MEM_EFF_MEAN", "MEM_EFF_MAX"};
constexpr std::string_view kSummaryKindNames[] = {"user", "array", "all"};

char Separator(Format format) { return format == Format::kTsv ? '\t' : ','; }

// A field of CSV or TSV: in double quotes, each doubled, when it holds the
// separator, a double quote, a carriage return or a line feed.
void PutField(Format format, std::string_view text, std::string* out) {
  const char separator = Separator(format);
  bool quote = false;
  for (const char c : text) quote |= c == separator || c == '"' || c == '\n' || c == '\r';
  if (!quote) {
    out->append(text);
    return;
  }
  out->push_back('"');
  for (const char c : text) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

// The shortest text that reads back as `value`; empty for none, or for a
// value that is not finite.
void PutNumber(std::optional<double> value, std::string* out) {
  if (!value || !std::isfinite(*value)) return;
  std::array<char, 32> text;
  // Whole numbers, common among the figures, by the integer conversion:
  // the same text, in a fraction of the time. (-0 keeps its sign below.)
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  if (std::fabs(*value) < kExactIntegers && *value == std::trunc(*value) && !std::signbit(*value)) {
    const auto [end, error] =
        std::to_chars(text.data(), text.data() + text.size(), static_cast<std::int64_t>(*value));
    out->append(text.data(), end);
    return;
  }
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), *value);
  out->append(text.data(), end);
}

void PutInteger(std::int64_t value, std::string* out) {
  std::array<char, 24> text;
  const auto [end, error] = std::to_chars(text.data(), text.data() + text.size(), value);
  out->append(text.data(), end);
}

// A value as JSON: null for none.
void PutJsonNumber(std::optional<double> value, std::string* out) {
  if (!value || !std::isfinite(*value)) {
    out->append("null");
    return;
  }
  PutNumber(value, out);
}

// The start as the table shows it: date@time, or the date's text alone
// when it is not a date and a time.
std::string_view StartText(const JobRecord& r, std::string* scratch) {
  if (r.start_time.empty()) return r.start_date;
  scratch->assign(r.start_date).append("@").append(r.start_time);
  return *scratch;
}

}  // namespace

void WriteHeader(Format format, const ExtraColumns& extras, std::string* out) {
  if (format == Format::kTable) {
    out->append(kReportTitle).push_back('\n');
    return;
  }
  if (format == Format::kJson) return;
  const char separator = Separator(format);
  for (const std::string_view title : kRowTitles) {
    if (title != kRowTitles[0]) out->push_back(separator);
    out->append(title);
  }
  const auto title = [&](std::string_view text) { out->append(1, separator).append(text); };
  if (extras.state) title("STATE");
  if (extras.timelimit) {
    title("TIMELIMIT_HOURS");
    title("TIME_EFF");
  }
  if (extras.job_name) title("JOB_NAME");
  out->push_back('\n');
}

void WriteMachineRow(Format format, const ExtraColumns& extras, const JobRecord& r, std::string* out) {
  std::string start;
  const std::string_view texts[] = {r.job_id, r.user, StartText(r, &start)};
  const std::optional<double> numbers[] = {r.job_walltime,    r.job_cpu_hours, std::nullopt,
                                           r.ncpus_used,      r.cpu_eff,       r.mem_requested_kb,
                                           r.max_mem_used_kb, r.mem_eff};
  if (format == Format::kJson) {
    for (std::size_t k = 0; k < std::size(kRowKeyTexts); ++k) {
      out->append(kRowKeyTexts[k]);
      if (k < 3) {
        jobtools::AppendJsonString(texts[k], out);
      } else if (k == 5) {
        PutInteger(r.ncpus, out);
      } else {
        PutJsonNumber(numbers[k - 3], out);
      }
    }
    if (extras.state) {
      out->append(",\"state\":");
      jobtools::AppendJsonString(r.state, out);
    }
    if (extras.timelimit) {
      out->append(",\"timelimit_hours\":");
      PutJsonNumber(r.timelimit_hours, out);
      out->append(",\"time_eff\":");
      PutJsonNumber(r.time_eff, out);
    }
    if (extras.job_name) {
      out->append(",\"job_name\":");
      jobtools::AppendJsonString(r.job_name, out);
    }
    out->append("}\n");
    return;
  }
  const char separator = Separator(format);
  for (std::size_t k = 0; k < std::size(kRowTitles); ++k) {
    if (k != 0) out->push_back(separator);
    if (k < 3) {
      PutField(format, texts[k], out);
    } else if (k == 5) {
      PutInteger(r.ncpus, out);
    } else {
      PutNumber(numbers[k - 3], out);
    }
  }
  if (extras.state) {
    out->push_back(separator);
    PutField(format, r.state, out);
  }
  if (extras.timelimit) {
    out->push_back(separator);
    PutNumber(r.timelimit_hours, out);
    out->push_back(separator);
    PutNumber(r.time_eff, out);
  }
  if (extras.job_name) {
    out->push_back(separator);
    PutField(format, r.job_name, out);
  }
  out->push_back('\n');
}

void WriteSummaryHeader(Format format, const ExtraColumns& extras, std::string* out) {
  if (format == Format::kJson) return;
  out->push_back('\n');
  if (format == Format::kTable) {
    out->append(
        "SUMMARY                   KEY      JOBS  RESERVED_CPU_HOURS  USED_CPU_HOURS  CPU_EFF  MEM_EFF_MIN"
        "  MEM_EFF_MEAN  MEM_EFF_MAX");
    if (extras.timelimit) out->append("  TIME_EFF_MEAN");
    out->push_back('\n');
    return;
  }
  const char separator = Separator(format);
  for (const std::string_view title : kSummaryTitles) {
    if (title != kSummaryTitles[0]) out->push_back(separator);
    out->append(title);
  }
  if (extras.timelimit) out->append(1, separator).append("TIME_EFF_MEAN");
  out->push_back('\n');
}

void WriteSummary(Format format, const ExtraColumns& extras, const SummaryRecord& s, std::string* out) {
  const std::string_view kind = kSummaryKindNames[static_cast<std::size_t>(s.kind)];
  const std::optional<double> figures[] = {s.cpu_eff, s.mem_eff_min, s.mem_eff_mean, s.mem_eff_max};
  if (format == Format::kTable) {
    // The texts padded here, the figures by snprintf: each at most
    // kMaxFixedChars long, so the buffer holds it.
    std::array<char, kMaxFixedChars + 8> line;
    const std::string_view key = s.kind == SummaryKind::kAll ? std::string_view("-") : s.key;
    out->append(kind).append(9 - kind.size(), ' ');
    if (key.size() < 20) out->append(20 - key.size(), ' ');
    out->append(key);
    int n = std::snprintf(line.data(), line.size(), "  %8lld", static_cast<long long>(s.jobs));
    out->append(line.data(), static_cast<std::size_t>(n));
    n = std::snprintf(line.data(), line.size(), "  %18.2f", s.reserved_cpu_hours);
    out->append(line.data(), static_cast<std::size_t>(n));
    n = std::snprintf(line.data(), line.size(), "  %14.2f", s.used_cpu_hours);
    out->append(line.data(), static_cast<std::size_t>(n));
    constexpr int kWidths[] = {7, 11, 12, 11, 13};
    const std::size_t count = extras.timelimit ? 5 : 4;
    for (std::size_t k = 0; k < count; ++k) {
      const std::optional<double> value = k < 4 ? figures[k] : s.time_eff_mean;
      if (value && std::isfinite(*value)) {
        n = std::snprintf(line.data(), line.size(), "  %*.5f", kWidths[k], *value);
      } else {
        n = std::snprintf(line.data(), line.size(), "  %*s", kWidths[k], "-");
      }
      out->append(line.data(), static_cast<std::size_t>(n));
    }
    out->push_back('\n');
    return;
  }
  if (format == Format::kJson) {
    out->append("{\"summary\":");
    jobtools::AppendJsonString(kind, out);
    out->append(",\"key\":");
    if (s.kind == SummaryKind::kAll) {
      out->append("null");
    } else {
      jobtools::AppendJsonString(s.key, out);
    }
    out->append(",\"jobs\":");
    PutInteger(s.jobs, out);
    out->append(",\"reserved_cpu_hours\":");
    PutJsonNumber(s.reserved_cpu_hours, out);
    out->append(",\"used_cpu_hours\":");
    PutJsonNumber(s.used_cpu_hours, out);
    constexpr std::string_view kKeys[] = {"cpu_eff", "mem_eff_min", "mem_eff_mean", "mem_eff_max"};
    for (std::size_t k = 0; k < 4; ++k) {
      out->push_back(',');
      jobtools::AppendJsonString(kKeys[k], out);
      out->push_back(':');
      PutJsonNumber(figures[k], out);
    }
    out->append(",\"time_eff_mean\":");
    PutJsonNumber(s.time_eff_mean, out);
    out->append("}\n");
    return;
  }
  const char separator = Separator(format);
  out->append(kind).push_back(separator);
  PutField(format, s.key, out);
  out->push_back(separator);
  PutInteger(s.jobs, out);
  out->push_back(separator);
  PutNumber(s.reserved_cpu_hours, out);
  out->push_back(separator);
  PutNumber(s.used_cpu_hours, out);
  for (const std::optional<double>& figure : figures) {
    out->push_back(separator);
    PutNumber(figure, out);
  }
  if (extras.timelimit) {
    out->push_back(separator);
    PutNumber(s.time_eff_mean, out);
  }
  out->push_back('\n');
}

}  // namespace effreport
