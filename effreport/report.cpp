#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "job_line.h"
#include "parsable.h"
#include "row_format.h"
#include "writers.h"

namespace effreport {
namespace {

constexpr std::size_t kPieceChars = 1023;
constexpr std::size_t kInputBlock = 256 * 1024;
// Rows are gathered into blocks of this size; a longer one (a parsable
// line's JobID as long as its line, a User from another line) goes alone.
constexpr std::size_t kOutputBlock = 256 * 1024;

// The input, read a block at a time into one buffer that is reused; nothing
// is allocated per line.
struct Input {
  const ReadInput& read;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kInputBlock);
  char* begin = buffer.get();
  char* end = buffer.get();
  bool at_end = false;
  bool failed = false;  // a read failed; at_end is set too
  // For NextLine, the first NUL byte in [begin, end), or end when there is
  // none: looked for once per block and after each NUL, not once per line;
  // nullptr until looked for.
  const char* nul = nullptr;
};

// Moves what is left of the block to the buffer's start and reads more
// after it; at the end of the input, or after a failed read, sets at_end.
void Refill(Input& in) {
  const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
  std::memmove(in.buffer.get(), in.begin, available);
  in.begin = in.buffer.get();
  in.end = in.begin + available;
  const std::size_t got = in.read(in.end, kInputBlock - available);
  if (got == kReadFailed) {
    in.failed = true;
    in.at_end = true;
    return;
  }
  if (got == 0) in.at_end = true;
  in.end += got;
  in.nul = nullptr;
}

enum class LineRead { kLine, kEnd, kTooLong };

struct Line {
  std::string_view bytes;                    // its line feed included, if it has one
  std::size_t nul = std::string_view::npos;  // where its first NUL byte is, if it has one
  bool line_feed = false;
};

// The next line: its bytes up to and including its line feed; when none
// comes within `limit` bytes, with `cut` the first `limit` bytes, without
// it kTooLong; the last line may lack a line feed. A line that a failed
// read cut short is not taken.
LineRead NextLine(Input& in, std::size_t limit, bool cut, Line& line) {
  for (;;) {
    if (in.nul == nullptr) {
      const void* nul = std::memchr(in.begin, '\0', static_cast<std::size_t>(in.end - in.begin));
      in.nul = nul != nullptr ? static_cast<const char*>(nul) : in.end;
    }
    const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
    const char* line_feed =
        static_cast<const char*>(std::memchr(in.begin, '\n', available < limit ? available : limit));
    std::size_t length = 0;
    if (line_feed != nullptr) {
      length = static_cast<std::size_t>(line_feed - in.begin) + 1;
    } else if (cut && available >= limit) {
      length = limit;
    } else if (in.at_end) {
      if (available == 0 || in.failed) return LineRead::kEnd;
      length = available;
    } else if (available >= limit) {
      return LineRead::kTooLong;
    } else {
      Refill(in);
      continue;
    }
    line.bytes = std::string_view(in.begin, length);
    line.nul =
        in.nul < in.begin + length ? static_cast<std::size_t>(in.nul - in.begin) : std::string_view::npos;
    line.line_feed = line_feed != nullptr;
    in.begin += length;
    if (in.nul < in.begin) in.nul = nullptr;
    return LineRead::kLine;
  }
}

// A line without its line end, "\n" or "\r\n".
std::string_view Stripped(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

struct ReportWriter {
  const WriteOutput& to_stdout;
  const WriteOutput& to_file;
  std::unique_ptr<char[]> buffer = std::make_unique_for_overwrite<char[]>(kOutputBlock);
  char* end = buffer.get();
};

std::size_t Room(const ReportWriter& out) {
  return kOutputBlock - static_cast<std::size_t>(out.end - out.buffer.get());
}

void Flush(ReportWriter& out) {
  const std::string_view bytes(out.buffer.get(), static_cast<std::size_t>(out.end - out.buffer.get()));
  if (bytes.empty()) return;
  if (out.to_file) out.to_file(bytes);
  out.to_stdout(bytes);
  out.end = out.buffer.get();
}

void Append(ReportWriter& out, std::string_view text) {
  if (text.size() > Room(out)) Flush(out);
  if (text.size() > kOutputBlock) {
    if (out.to_file) out.to_file(text);
    out.to_stdout(text);
    return;
  }
  std::memcpy(out.end, text.data(), text.size());
  out.end += text.size();
}

// Ends the report with `message`, a line that cannot be read: it goes out
// after the rows before it.
int EndWith(ReportWriter& out, std::string_view message) {
  Append(out, message);
  Flush(out);
  return kExitFailure;
}

// AppendFormatted's way when the block lacks room: the block goes out
// first, and a row longer than a whole block goes out on its own.
template <class Writer>
[[gnu::noinline]] void AppendFormattedToFullBlock(ReportWriter& out, std::size_t max_chars,
                                                  const Writer& write) {
  Flush(out);
  if (max_chars > kOutputBlock) {
    std::string row(max_chars, '\0');
    row.resize(static_cast<std::size_t>(write(row.data()) - row.data()));
    Append(out, row);
    return;
  }
  out.end = write(out.end);
}

// Adds a row that `write` writes at the pointer it is given and that needs
// room for `max_chars` bytes: written in place when the block has room.
template <class Writer>
[[gnu::always_inline]] inline void AppendFormatted(ReportWriter& out, std::size_t max_chars,
                                                   const Writer& write) {
  if (max_chars > Room(out)) [[unlikely]] {
    AppendFormattedToFullBlock(out, max_chars, write);
    return;
  }
  out.end = write(out.end);
}

// Adds the table's row for `record`.
[[gnu::always_inline]] inline void AppendRow(ReportWriter& out, const JobRecord& record) {
  AppendFormatted(out, ReportRowMaxChars(record), [&](char* at) { return FormatReportRow(at, record); });
}

// The two layouts, each reading the next line of the input into a record:
// none at the end of the input. With `job_lines` set, a job line that gives
// no row is read too, as kJob.

struct FixedWidthLayout {
  bool job_lines = false;

  static bool Unfinished(std::string*) { return false; }
  static bool HasState() { return false; }

  [[gnu::always_inline]] std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    for (;;) {
      // Pieces of at most kPieceChars, found and read in one pass; one that
      // a failed read cut short is not taken.
      const std::size_t available = static_cast<std::size_t>(in.end - in.begin);
      if (available != 0) {
        const bool whole = available >= kPieceChars || (in.at_end && !in.failed);
        const JobPiece piece =
            ReadJobPiece(std::string_view(in.begin, available < kPieceChars ? available : kPieceChars), whole,
                         record, err, job_lines);
        if (piece.length != 0) {
          in.begin += piece.length;
          return piece.result;
        }
      }
      if (in.at_end) return std::nullopt;
      Refill(in);
    }
  }
};

struct ParsableLayout {
  const ParsableColumns& columns;
  CurrentJob job;
  bool job_lines = false;
  bool any_row = false;

  // At the end of the listing: true, with its message, when it has job
  // lines and yet gave no row (nor, for the jobs of the report, a step).
  bool Unfinished(std::string* err) const {
    if (!job.known || any_row) return false;
    *err = kJobLinesOnly;
    return true;
  }
  bool HasState() const { return columns.has_state; }

  [[gnu::always_inline]] std::optional<LineResult> Next(Input& in, JobRecord* record, std::string* err) {
    Line line;
    switch (NextLine(in, kInputBlock, false, line)) {
      case LineRead::kEnd:
        return std::nullopt;
      case LineRead::kTooLong:
        *err = "Line longer than " + std::to_string(kInputBlock - 1) + " characters";
        return LineResult::kFailed;
      case LineRead::kLine:
        break;
    }
    const std::string_view text = Stripped(line.bytes);
    if (line.nul != std::string_view::npos || !line.line_feed) {
      // sacct writes no NUL and ends every line with a line feed: either
      // is damage (a listing cut short, a corrupted file).
      *err = DamagedLineMessage(text, line.nul);
      return LineResult::kFailed;
    }
    if (text.empty()) return LineResult::kNoRow;
    const LineResult result = ReadParsableLine(columns, &job, text, record, err, job_lines);
    any_row |= result == LineResult::kRow || result == LineResult::kStep;
    return result;
  }
};

// The jobs and steps left out because their State is not final, for the
// note after the report.
struct LeftOut {
  static constexpr std::size_t kStatesShown = 4;
  std::int64_t jobs = 0;
  std::int64_t steps = 0;
  std::vector<std::string> states;  // the first kStatesShown seen, each once
  bool more_states = false;         // and others

  void Add(std::string_view state, std::int64_t& count) {
    ++count;
    if (std::find(states.begin(), states.end(), state) != states.end()) return;
    if (states.size() < kStatesShown) {
      states.emplace_back(state);
    } else {
      more_states = true;
    }
  }
};

// "Left out as not finished (State RUNNING, PENDING): 2 jobs, 1 step; their
// figures are not final yet", or nothing when none was left out.
std::string NoteOf(const LeftOut& left) {
  if (left.jobs == 0 && left.steps == 0) return {};
  std::string note = "Left out as not finished (State ";
  for (std::size_t k = 0; k < left.states.size(); ++k) {
    if (k > 0) note.append(", ");
    note.append(left.states[k].empty() ? "blank" : left.states[k]);
  }
  if (left.more_states) note.append(", ...");
  note.append("): ");
  const auto count = [&](std::int64_t n, std::string_view what) {
    note.append(std::to_string(n)).append(" ").append(what).append(n == 1 ? "" : "s");
  };
  if (left.jobs > 0) count(left.jobs, "job");
  if (left.jobs > 0 && left.steps > 0) note.append(", ");
  if (left.steps > 0) count(left.steps, "step");
  note.append("; their figures are not final yet\n");
  return note;
}

// The report's title line and a row for each line of the input that gives
// one, up to the first that fails: the usual report, on its own path. A
// step whose State is not final gives no row.
template <class Layout>
int ReportRows(Input& in, Layout& layout, const WriteOutput& to_stdout, const WriteOutput& to_file,
               LeftOut& left) {
  ReportWriter out{to_stdout, to_file};
  Append(out, kReportTitle);
  Append(out, "\n");
  JobRecord record;
  std::string err;
  for (std::optional<LineResult> got; (got = layout.Next(in, &record, &err));) {
    if (*got == LineResult::kNoRow) continue;
    if (*got == LineResult::kFailed) return EndWith(out, err);
    if (layout.HasState() && !IsFinalState(record.state)) [[unlikely]] {
      left.Add(record.state, left.steps);
      continue;
    }
    AppendRow(out, record);
  }
  if (!in.failed && layout.Unfinished(&err)) return EndWith(out, err);
  Flush(out);
  return in.failed ? kExitFailure : kExitSuccess;
}

// A sum of doubles that does not drift: Neumaier's compensated sum, the
// rounding error of each addition kept apart and added at the end (a
// million like terms sum to a million times the term, where plain
// addition strays in the tenth digit).
struct Sum {
  double sum = 0.0;
  double compensation = 0.0;

  void Add(double x) {
    const double t = sum + x;
    compensation += std::abs(sum) >= std::abs(x) ? (sum - t) + x : (x - t) + sum;
    sum = t;
  }
  double Value() const { return sum + compensation; }
};

// The figures over one group of jobs, as they accumulate.
struct Totals {
  std::int64_t jobs = 0;
  Sum reserved_cpu_hours;
  Sum used_cpu_hours;
  std::int64_t mem_jobs = 0;  // jobs that requested memory and whose memory used is known
  Sum mem_eff_sum;
  double mem_eff_min = 0.0;
  double mem_eff_max = 0.0;
  std::int64_t time_jobs = 0;  // jobs with a time limit
  Sum time_eff_sum;
};

void AddJob(const JobRecord& job, Totals& t) {
  ++t.jobs;
  t.reserved_cpu_hours.Add(job.job_walltime * job.ncpus);
  t.used_cpu_hours.Add(job.job_cpu_hours);
  if (job.mem_requested_kb > 0 && job.mem_used_known) {
    t.mem_eff_min = t.mem_jobs == 0 ? job.mem_eff : std::min(t.mem_eff_min, job.mem_eff);
    t.mem_eff_max = t.mem_jobs == 0 ? job.mem_eff : std::max(t.mem_eff_max, job.mem_eff);
    t.mem_eff_sum.Add(job.mem_eff);
    ++t.mem_jobs;
  }
  if (job.time_eff) {
    t.time_eff_sum.Add(*job.time_eff);
    ++t.time_jobs;
  }
}

SummaryRecord SummaryOf(SummaryKind kind, std::string_view key, const Totals& t) {
  SummaryRecord s;
  s.kind = kind;
  s.key = key;
  s.jobs = t.jobs;
  s.reserved_cpu_hours = t.reserved_cpu_hours.Value();
  s.used_cpu_hours = t.used_cpu_hours.Value();
  if (s.reserved_cpu_hours > 0) s.cpu_eff = s.used_cpu_hours / s.reserved_cpu_hours;
  if (t.mem_jobs > 0) {
    s.mem_eff_min = t.mem_eff_min;
    s.mem_eff_mean = t.mem_eff_sum.Value() / static_cast<double>(t.mem_jobs);
    s.mem_eff_max = t.mem_eff_max;
  }
  if (t.time_jobs > 0) s.time_eff_mean = t.time_eff_sum.Value() / static_cast<double>(t.time_jobs);
  return s;
}

// True when every figure of `s` is finite; else false, with the message
// naming the first that is not: "Don't know how to sum the jobs of user
// |alice|: RESERVED_CPU_HOURS is not finite".
bool SummaryIsFinite(const SummaryRecord& s, std::string* err) {
  const struct {
    std::string_view title;
    std::optional<double> value;
  } figures[] = {{"RESERVED_CPU_HOURS", s.reserved_cpu_hours},
                 {"USED_CPU_HOURS", s.used_cpu_hours},
                 {"CPU_EFF", s.cpu_eff},
                 {"MEM_EFF_MEAN", s.mem_eff_mean},
                 {"TIME_EFF_MEAN", s.time_eff_mean}};
  for (const auto& figure : figures) {
    if (!figure.value || std::isfinite(*figure.value)) continue;
    *err = "Don't know how to sum the jobs of ";
    if (s.kind == SummaryKind::kAll) {
      err->append("all");
    } else {
      err->append(s.kind == SummaryKind::kUser ? "user |" : "array job |").append(s.key).append("|");
    }
    err->append(": ").append(figure.title).append(" is not finite");
    return false;
  }
  return true;
}

// Groups by key in the order of their first job.
struct Groups {
  std::vector<std::pair<std::string, Totals>> totals;
  std::unordered_map<std::string, std::size_t> index;

  void Add(std::string_view key, const JobRecord& job) {
    const auto [it, added] = index.try_emplace(std::string(key), totals.size());
    if (added) totals.emplace_back(key, Totals{});
    AddJob(job, totals[it->second].second);
  }
};

// The job whose steps are being read: its job line's record, its texts
// copied, and the most memory of a step so far. Nothing more is kept per
// job.
struct OpenJob {
  bool open = false;
  bool has_step = false;    // a step was read (the job ran), or the job line had memory of its own
  bool has_memory = false;  // a step with memory was read
  std::string job_id, user, start_date, start_time, state, job_name;
  JobRecord record;
};

void OpenJobLine(const JobRecord& line, OpenJob& job) {
  job.open = true;
  job.has_step = false;
  job.has_memory = false;
  job.job_id.assign(line.job_id);
  job.user.assign(line.user);
  job.start_date.assign(line.start_date);
  job.start_time.assign(line.start_time);
  job.state.assign(line.state);
  job.job_name.assign(line.job_name);
  job.record = line;
  job.record.job_id = job.job_id;
  job.record.user = job.user;
  job.record.start_date = job.start_date;
  job.record.start_time = job.start_time;
  job.record.state = job.state;
  job.record.job_name = job.job_name;
  job.record.max_mem_used_kb = 0.0;
}

// The rows of any options: per step or per job, in any format, then the
// summaries. Job lines open a job; the steps after one with its ID up to
// the "." are its steps. When the listing has State, a job whose State is
// not final gives no row and counts in no summary, and a step whose State
// is not final gives no row of its own.
template <class Layout>
int ReportViews(Input& in, Layout& layout, const ReportOptions& options, const ExtraColumns& listed,
                const WriteOutput& to_stdout, const WriteOutput& to_file, LeftOut& left) {
  ReportWriter out{to_stdout, to_file};
  ExtraColumns extras = listed;
  extras.jobs = options.jobs;
  extras.summaries = options.summary;
  std::string text;
  WriteHeader(options.format, extras, &text);
  Append(out, text);

  const bool by_job = options.jobs || options.summary;
  OpenJob job;
  Groups users;
  Groups arrays;
  Totals all;
  std::string err;
  const auto put_row = [&](const JobRecord& row) {
    if (options.format == Format::kTable) {
      AppendRow(out, row);
      return;
    }
    AppendFormatted(out, MachineRowMaxChars(row),
                    [&](char* at) { return WriteMachineRow(at, options.format, extras, row); });
  };
  // A job that ran gives its row, and counts in the summaries, once its
  // steps are read; with no step that had memory, its memory used is not
  // known. False, with the message in `err`, for a memory efficiency that
  // is not finite.
  const auto close_job = [&] {
    if (!job.open) return true;
    job.open = false;
    JobRecord& r = job.record;
    if (layout.HasState() && !IsFinalState(r.state)) {
      left.Add(r.state, left.jobs);
      return true;
    }
    if (!job.has_step) return true;
    r.mem_used_known = job.has_memory;
    r.mem_eff = r.mem_requested_kb > 0 ? r.max_mem_used_kb / r.mem_requested_kb : 0.0;
    if (!std::isfinite(r.mem_eff)) {
      err = "Don't know how to figure MEM_EFF of job |" + job.job_id + "|: it is not finite";
      return false;
    }
    if (options.jobs) put_row(r);
    if (!options.summary) return true;
    users.Add(r.user, r);
    const std::size_t underscore = r.job_id.find('_');
    if (underscore != std::string_view::npos) arrays.Add(r.job_id.substr(0, underscore), r);
    AddJob(r, all);
    return true;
  };

  JobRecord record;
  for (std::optional<LineResult> got; (got = layout.Next(in, &record, &err));) {
    if (*got == LineResult::kNoRow) continue;
    if (*got == LineResult::kFailed) return EndWith(out, err);
    if (*got == LineResult::kRow && !options.jobs) {
      if (layout.HasState() && !IsFinalState(record.state)) [[unlikely]] {
        left.Add(record.state, left.steps);
      } else {
        put_row(record);
      }
    }
    if (!by_job) continue;
    const std::size_t dot = record.job_id.find('.');
    if (dot == std::string_view::npos) {
      if (!close_job()) return EndWith(out, err);
      OpenJobLine(record, job);
      if (*got == LineResult::kRow) {
        // A job line with memory of its own: its job's only step, unless
        // steps follow.
        job.has_step = true;
        job.has_memory = true;
        job.record.max_mem_used_kb = record.max_mem_used_kb;
      }
      continue;
    }
    const bool of_job = job.open && record.job_id.substr(0, dot) == job.job_id;
    if (*got == LineResult::kStep) {
      // Without memory, a step only tells that its job ran.
      job.has_step |= of_job;
      continue;
    }
    if (!of_job) return EndWith(out, "No job line for step |" + std::string(record.job_id) + "|");
    if (!job.has_memory || record.max_mem_used_kb > job.record.max_mem_used_kb) {
      job.record.max_mem_used_kb = record.max_mem_used_kb;
    }
    job.has_step = true;
    job.has_memory = true;
  }
  if (in.failed) {
    Flush(out);
    return kExitFailure;
  }
  if (layout.Unfinished(&err)) return EndWith(out, err);
  if (!close_job()) return EndWith(out, err);
  if (options.summary) {
    text.clear();
    WriteSummaryHeader(options.format, extras, &text);
    const auto summary = [&](SummaryKind kind, std::string_view key, const Totals& totals) {
      const SummaryRecord s = SummaryOf(kind, key, totals);
      if (!SummaryIsFinite(s, &err)) return false;
      WriteSummary(options.format, extras, s, &text);
      return true;
    };
    for (const auto& [user, totals] : users.totals) {
      if (!summary(SummaryKind::kUser, user, totals)) return EndWith(out, err);
    }
    for (const auto& [array, totals] : arrays.totals) {
      if (!summary(SummaryKind::kArray, array, totals)) return EndWith(out, err);
    }
    if (!summary(SummaryKind::kAll, {}, all)) return EndWith(out, err);
    Append(out, text);
  }
  Flush(out);
  return kExitSuccess;
}

// The usual report on its own path; any other through ReportViews. The
// note on what was left out goes to `note`.
template <class Layout>
int Report(Input& in, Layout& layout, const ReportOptions& options, const ExtraColumns& extras,
           const WriteOutput& to_stdout, const WriteOutput& to_file, std::string* note) {
  LeftOut left;
  int status = kExitSuccess;
  if (options.format == Format::kTable && !options.jobs && !options.summary) {
    status = ReportRows(in, layout, to_stdout, to_file, left);
  } else {
    layout.job_lines = options.jobs || options.summary;
    status = ReportViews(in, layout, options, extras, to_stdout, to_file, left);
  }
  if (status == kExitSuccess && note != nullptr) *note = NoteOf(left);
  return status;
}

void ReportBadHeader(const WriteOutput& to_stdout, std::string_view actual) {
  std::string message = "Bad header!\nExpected |";
  // "Acutal" is spelled so on purpose: scripts that read this message match
  // the text as the tool has always printed it.
  message.append(kColumnTitles).append("|\nAcutal   |").append(actual).append("|\n");
  to_stdout(message);
}

}  // namespace

int RunReport(const ReadInput& read, const WriteOutput& to_stdout, const WriteOutput& to_file,
              const ReportOptions& options, std::string* note) {
  Input in{read};
  Line first;
  const bool have_header = NextLine(in, kPieceChars, true, first) == LineRead::kLine;
  if (in.failed) return kExitFailure;
  if (!have_header) {
    ReportBadHeader(to_stdout, std::string_view());
    return kExitFailure;
  }
  const std::string_view piece = first.bytes.substr(0, first.nul);
  if (piece.starts_with(kColumnTitles)) {
    FixedWidthLayout layout;
    return Report(in, layout, options, ExtraColumns{}, to_stdout, to_file, note);
  }

  // Not the fixed-width listing: the first line, read whole, may name the
  // columns of a parsable listing.
  const std::string first_piece(piece);
  in.begin = in.buffer.get() + (first.bytes.data() - in.buffer.get());  // the piece is still there
  in.nul = nullptr;
  Line line;
  const bool whole = NextLine(in, kInputBlock, false, line) == LineRead::kLine;
  if (in.failed) return kExitFailure;
  const std::string_view titles = whole ? Stripped(line.bytes).substr(0, line.nul) : std::string_view();
  const std::optional<ParsableColumns> columns = whole ? ReadParsableTitles(titles) : std::nullopt;
  if (columns) {
    ParsableLayout layout{*columns, {}};
    const ExtraColumns extras{columns->has_state, columns->has_timelimit, columns->has_job_name};
    return Report(in, layout, options, extras, to_stdout, to_file, note);
  }
  ReportBadHeader(to_stdout, first_piece);
  // Meant for a parsable listing: what its first line needs follows the
  // lines that scripts match.
  if (titles.find('|') != std::string_view::npos) to_stdout(ParsableTitlesProblem(titles));
  return kExitFailure;
}

}  // namespace effreport
