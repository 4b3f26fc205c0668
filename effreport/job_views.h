// The report's views beyond the usual table: rows per step or per job in
// any format, and the summaries over users, arrays and all jobs, built from
// the records a layout reads.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "listing_layout.h"
#include "parsable.h"
#include "report_output.h"
#include "writers.h"

namespace effreport {

// What the report shows: a row per step with memory, or per job; and
// whether summaries follow the rows.
struct ReportOptions {
  Format format = Format::kTable;
  bool jobs = false;
  bool summary = false;
  // The rows, and each kind of summary, ordered by this figure (IsSortKey),
  // largest first; empty: in the listing's order.
  std::string sort;
  std::size_t top = 0;  // the first this many of each; 0: all
};

// The jobs and steps left out because their State is not final, for the
// note after the report.
struct LeftOut {
  static constexpr std::size_t kStatesShown = 4;
  std::int64_t jobs = 0;
  std::int64_t steps = 0;
  // Finished steps without a memory sample (MaxRSS empty), which the rows
  // per step cannot show; their jobs' rows (--jobs) count them.
  std::int64_t unsampled_steps = 0;
  std::vector<std::string> states;  // the first kStatesShown seen, each once
  bool more_states = false;         // and others

  // Counts one more in `count` (jobs or steps) and notes its State.
  void Add(std::string_view state, std::int64_t& count);
  // Counts a step that gives no row of its own for want of a memory sample:
  // among those not finished when its State (if listed) is not final.
  void AddStepWithoutRow(bool has_state, std::string_view state);
};

// True when `field` names a figure that --sort can order by: the JSON key
// of a number of the rows or of the summaries ("cpu_eff", "gpu_hours",
// "unused_cpu_hours", ...).
bool IsSortKey(std::string_view field);

// "Left out as not finished (State RUNNING, PENDING): 2 jobs, 1 step; their
// figures are not final yet", and "Left out for want of a memory sample
// (MaxRSS empty): 3 steps; --jobs counts them in their jobs' rows", each a
// line, or nothing when none was left out.
std::string NoteOf(const LeftOut& left);

// The views of `options` over one listing, written to `out` as the records
// come. Job lines open a job; the steps after one with its ID up to the "."
// are its steps. When the listing has State, a job whose State is not final
// gives no row and counts in no summary, and a step whose State is not
// final gives no row of its own; both are counted in `left`.
class JobViews {
 public:
  // Writes the header of `options.format` with the listing's extra columns.
  // `job` is the layout's current job (listing_layout.h).
  JobViews(const ReportOptions& options, const ExtraColumns& listed, bool has_state, const CurrentJob& job,
           ReportWriter& out, LeftOut& left);
  JobViews(const JobViews&) = delete;
  JobViews& operator=(const JobViews&) = delete;
  ~JobViews();

  // Takes what a line gave, kRow, kJob or kStep, and its record. False,
  // with the message in `err`, when it ends the report: a step with memory
  // whose job line is not the last one, a job's memory efficiency that is
  // not finite.
  [[gnu::always_inline]] bool Take(LineResult got, const JobRecord& record, std::string* err) {
    if (got == LineResult::kRow && !options_.jobs) {
      if (has_state_ && !IsFinalState(record.state)) [[unlikely]] {
        left_.Add(record.state, left_.steps);
      } else {
        PutRow(record);
      }
    } else if (got == LineResult::kStep && !options_.jobs) [[unlikely]] {
      left_.AddStepWithoutRow(has_state_, record.state);
    }
    return !by_job_ || TakeForJobs(got, record, err);
  }

  // After the last line: the last job's row, then the summaries. False,
  // with the message in `err`, for a figure that is not finite; no summary
  // is written then.
  bool Finish(std::string* err);

  // With --sort or --top: writes the rows held so far, in their order, the
  // first `top` of them; Finish does so, and a report that fails before it
  // calls this first, so that its message follows the rows before it.
  void WriteHeldRows();

 private:
  struct State;

  // A row in the report's format.
  [[gnu::always_inline]] void PutRow(const JobRecord& row) {
    if (ordered_) [[unlikely]] {
      HoldRow(row);
      return;
    }
    if (options_.format == Format::kTable) {
      AppendRow(out_, row);
      return;
    }
    AppendFormatted(out_, MachineRowMaxChars(row),
                    [&](char* at) { return WriteMachineRow(at, options_.format, extras_, row); });
  }

  // Take's part for the jobs: job lines open a job, steps add to it.
  bool TakeForJobs(LineResult got, const JobRecord& record, std::string* err);

  // PutRow's way with --sort or --top: the row kept, or dropped past the
  // first `top` when it is not sorted.
  void HoldRow(const JobRecord& row);

  const ReportOptions options_;
  const bool by_job_;   // the jobs are wanted: --jobs or --summary
  const bool ordered_;  // --sort or --top
  ExtraColumns extras_;
  bool has_state_;
  ReportWriter& out_;
  LeftOut& left_;
  std::unique_ptr<State> state_;  // the open job and the summaries' groups
};

}  // namespace effreport
