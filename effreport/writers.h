// The report's writers: the fixed-width table, CSV, TSV and JSON Lines, each
// taking the same row and summary records. Which rows there are (per step or
// per job) is settled before they are written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "figures.h"

namespace effreport {

// The layouts of the report: the fixed-width table, comma- or
// tab-separated values, JSON Lines.
enum class Format { kTable, kCsv, kTsv, kJson };

// The columns a listing may have besides those every row shows; each gives
// fields of its own in CSV, TSV and JSON rows.
struct ExtraColumns {
  bool state = false;      // STATE
  bool timelimit = false;  // TIMELIMIT_HOURS, TIME_EFF; TIME_EFF_MEAN in summaries
  bool job_name = false;   // JOB_NAME
  // The rows are jobs: RECORD "job" in CSV and TSV, not "step"; and the
  // machine formats' rows end in SUGGESTED_TIME and SUGGESTED_MEM_KB.
  bool jobs = false;
  // CSV and TSV: summaries follow the rows, so every record has the
  // summaries' fields too (KEY ... MEM_EFF_MAX, TIME_EFF_MEAN).
  bool summaries = false;
  // GPUS, GPU_HOURS, GPU_UTIL, GPU_MEM_MAX_KB (the listing has AllocTRES);
  // GPU_HOURS, GPU_UTIL and UNUSED_GPU_HOURS in summaries.
  bool gpus = false;
};

enum class SummaryKind { kUser, kArray, kAll };

// The figures over a group of jobs: all of them, one user's, one array's.
struct SummaryRecord {
  SummaryKind kind = SummaryKind::kAll;
  std::string_view key;  // the user or the array's ID; empty for kAll
  std::int64_t jobs = 0;
  double reserved_cpu_hours = 0.0;    // sum of JOB_WALLTIME x NCPUS_REQ
  double used_cpu_hours = 0.0;        // sum of JOB_CPU_HOURS
  std::optional<double> cpu_eff;      // used / reserved, when reserved > 0
  std::optional<double> mem_eff_min;  // MEM_EFF over the jobs that requested memory
  std::optional<double> mem_eff_mean;
  std::optional<double> mem_eff_max;
  std::optional<double> time_eff_mean;  // over the jobs with a time limit
  double unused_cpu_hours = 0.0;        // reserved - used
  // Over the jobs with a time limit: the sum of (limit - JOB_WALLTIME) x
  // NCPUS_REQ.
  std::optional<double> unused_limit_hours;
  std::optional<double> gpu_hours;  // over the jobs whose GPUs are known
  // Over the jobs whose GPU use is known: GPU_UTIL weighted by their
  // GPU_HOURS, and those hours x (1 - GPU_UTIL).
  std::optional<double> gpu_util;
  std::optional<double> unused_gpu_hours;
};

// WriteHeader and WriteSummaryHeader append their text to `out`.

// What comes before the rows: the table's title line; CSV's and TSV's
// header record, one over rows and summaries alike (RECORD, naming what
// each record is, then the table's titles, the extra columns' and, with
// summaries, KEY, JOBS, RESERVED_CPU_HOURS, USED_CPU_HOURS, MEM_EFF_MIN,
// MEM_EFF_MEAN, MEM_EFF_MAX, TIME_EFF_MEAN, UNUSED_CPU_HOURS,
// UNUSED_LIMIT_HOURS and UNUSED_GPU_HOURS, those of columns the listing
// has); nothing for JSON.
void WriteHeader(Format format, const ExtraColumns& extras, std::string* out);

// Room WriteMachineRow needs for the row of `record`: the row's longest
// possible length and the bytes it may overwrite after it.
std::size_t MachineRowMaxChars(const JobRecord& record);

// Writes a row in CSV, TSV or JSON (the table's rows are FormatReportRow's)
// at `out`, which has room for MachineRowMaxChars(record) bytes, and
// returns one past its line feed. Numbers have the shortest text that reads
// back as the same double; a figure that is none, or not finite, is an
// empty field or null. A CSV or TSV text field that begins with "=", "+",
// "-", "@", a tab or a carriage return gets a "'" before it, so that no
// spreadsheet takes it for a formula.
char* WriteMachineRow(char* out, Format format, const ExtraColumns& extras, const JobRecord& record);

// What comes between the rows and the summaries: for the table a blank line
// and the summaries' title line, nothing for the other formats.
void WriteSummaryHeader(Format format, const ExtraColumns& extras, std::string* out);

// Room WriteSummary needs for `summary` in any format: its longest
// possible length and the bytes it may overwrite after it.
std::size_t SummaryMaxChars(const SummaryRecord& summary);

// Writes one summary at `out`, which has room for SummaryMaxChars(summary)
// bytes, and returns one past its line feed: a line of the table (the
// figures as printf("%.5f") writes them, "-" for none; a control byte of
// the key escaped as Printable does), a record of CSV or TSV under
// WriteHeader's header (RECORD "user", "array" or "all", CPU_EFF, GPU_HOURS,
// GPU_UTIL and the summaries' fields; the rows' others empty), or a JSON object {"summary":
// "user"|"array"|"all", "key": ..., ...} with every key, null for none
// (the GPU ones when the listing has AllocTRES).
char* WriteSummary(char* out, Format format, const ExtraColumns& extras, const SummaryRecord& summary);

}  // namespace effreport
