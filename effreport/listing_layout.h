// What every form of listing gives the report: a layout that reads the
// next line of the input into a record. The fixed-width listing's layout is
// in job_line.h, the parsable one's in parsable.h; a new form is a file of
// its own beside them with a layout that meets ListingLayout, and a test in
// RunReport (report.cpp) that tells it from the others by its first line.
#pragma once

#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "figures.h"
#include "line_input.h"

namespace effreport {

// What reading one line of a listing gave: no row (the line holds no job
// record), a row, a job line read only for the jobs of the report (it
// gives no row of its own), a step line without memory (its JobID and
// State alone are set: for the jobs of the report, it tells that its job
// ran; the rows per step count it among the steps they leave out), or a
// failure whose message ends the report.
enum class LineResult { kNoRow, kRow, kJob, kStep, kFailed };

// A job whose steps are being read, from its job line: its texts copied, as
// they outlive the line, and reused from job to job.
struct CurrentJob {
  bool known = false;  // a job line has been read
  std::string job_id;
  std::string user;
  // What a step of a parsable listing may leave blank and take from it.
  std::string req_mem;
  std::string timelimit;
  std::string alloc_tres;  // with the GPU figures read: the GPUs of a step whose AllocTRES is blank

  // True when the step `step_id`, whose first "." is at `dot`, is one of
  // this job's: its JobID up to the "." is the job's.
  bool Holds(std::string_view step_id, std::size_t dot) const {
    return known && step_id.substr(0, dot) == job_id;
  }
};

// The message for a step that follows no job line of its job.
inline std::string NoJobLineFor(std::string_view step_id) {
  return "No job line for step |" + std::string(step_id) + "|";
}

// A layout reads one form of listing, after the line that told its form.
template <class Layout>
concept ListingLayout = requires(Layout layout, const Layout& read, Input& in, JobRecord* record,
                                 std::string* err) {
  // The next line's result, its record in `record` (its texts valid up to
  // the next call) or its message in `err`; none at the end of the input.
  { layout.Next(in, record, err) } -> std::same_as<std::optional<LineResult>>;
  // At the end of the input: true, with the message in `err`, when the
  // listing, read whole, still lacks what the report needs.
  { read.Unfinished(err) } -> std::same_as<bool>;
  // True when the records have a State: the report then leaves out what is
  // not finished.
  { read.HasState() } -> std::same_as<bool>;
  // Set before the first Next when the report wants the jobs: job lines
  // are then read too, as kJob, and steps without memory as kStep (which a
  // layout may give without it too).
  { layout.job_lines } -> std::same_as<bool&>;
};

}  // namespace effreport
