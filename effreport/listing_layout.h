// What every form of listing gives the report: a layout that reads the
// next line of the input into a record. The fixed-width listing's layout is
// in job_line.h, the parsable one's in parsable.h; a new form is a file of
// its own beside them with a layout that meets ListingLayout, and a test in
// RunReport (report.cpp) that tells it from the others by its first line.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstring>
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

// The job whose steps are being read, from its job line: one for the
// layout that reads the listing and the views that close each job. Its
// texts are copied, as they outlive the line, and reused from job to job.
// A job line read is begun, and becomes the current job when the layout
// settles it, before the next line is read: until then the job before it
// is still current, for the views to close when they take the new line.
class CurrentJob {
 public:
  CurrentJob() = default;
  // Its texts view its own buffer: a copy would view the original's.
  CurrentJob(const CurrentJob&) = delete;
  CurrentJob& operator=(const CurrentJob&) = delete;

  bool known = false;  // a job line has been settled
  // Its texts, in a buffer of the job's own.
  std::string_view job_id;
  std::string_view user;
  // What a step of a parsable listing may leave blank and take from it.
  std::string_view req_mem;
  std::string_view timelimit;
  std::string_view alloc_tres;  // with the GPU figures read: the GPUs of a step whose AllocTRES is blank

  // A job line just read: `line`, the line or a part of it that holds all
  // its texts, and the texts, views into it; `line` must stay valid until
  // Settle.
  void Begin(std::string_view line, std::string_view line_job_id, std::string_view line_user,
             std::string_view line_req_mem = {}, std::string_view line_timelimit = {},
             std::string_view line_alloc_tres = {}) {
    begun_ = true;
    begun_line_ = line;
    begun_texts_ = {line_job_id, line_user, line_req_mem, line_timelimit, line_alloc_tres};
  }

  // The job line begun, if any, becomes the current job: the line copied
  // into the buffer, which only ever grows, and its texts viewed there.
  [[gnu::always_inline]] void Settle() {
    if (!begun_) return;
    begun_ = false;
    known = true;
    if (buffer_.size() < begun_line_.size()) buffer_.resize(begun_line_.size());
    std::memcpy(buffer_.data(), begun_line_.data(), begun_line_.size());
    const auto copied = [&](std::string_view text) {
      return text.empty()
                 ? std::string_view()
                 : std::string_view(buffer_.data() + (text.data() - begun_line_.data()), text.size());
    };
    job_id = copied(begun_texts_[0]);
    user = copied(begun_texts_[1]);
    req_mem = copied(begun_texts_[2]);
    timelimit = copied(begun_texts_[3]);
    alloc_tres = copied(begun_texts_[4]);
  }

  // True when the step `step_id` is one of this job's: its JobID up to its
  // first "." is the job's (which holds none).
  bool Holds(std::string_view step_id) const {
    return known && step_id.size() > job_id.size() && step_id[job_id.size()] == '.' &&
           step_id.starts_with(job_id);
  }

  // True from a job line's Begin to its Settle: between a layout's Next and
  // the next, when the line just read is a job line.
  bool Begun() const { return begun_; }

 private:
  bool begun_ = false;
  std::string_view begun_line_;
  std::array<std::string_view, 5> begun_texts_;
  std::string buffer_;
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
  // With job_lines: the current job, each job line begun as it is read and
  // settled at the next Next, before that reads a line.
  { read.job } -> std::same_as<const CurrentJob&>;
};

}  // namespace effreport
