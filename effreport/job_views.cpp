#include "job_views.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "parsable.h"

namespace effreport {
namespace {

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

// Jobs grouped by key, in the order of their first job. Each key is kept
// once, in one text with all the others; an open-addressed table finds a
// key's group by the high half of its hash, kept in the table beside the
// group's index, so that growing the table hashes no key again.
class Groups {
 public:
  void Add(std::string_view key, const JobRecord& job) {
    if (2 * (size_ + 1) > slots_.size()) Grow();
    const std::uint64_t tag = std::hash<std::string_view>{}(key) >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = tag & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) {
        slots_[at] = (tag << 32) | (size_ + 1);
        AddJob(job, Open(key).totals);
        return;
      }
      if (slot >> 32 != tag) continue;
      Group& group = At((slot & 0xffffffff) - 1);
      if (Key(group) == key) {
        AddJob(job, group.totals);
        return;
      }
    }
  }

  // Calls `f(key, totals)` for each group in order, up to the first for
  // which it is false; false then.
  template <class F>
  bool ForEach(const F& f) const {
    for (std::size_t k = 0; k < size_; ++k) {
      const Group& group = At(k);
      if (!f(Key(group), group.totals)) return false;
    }
    return true;
  }

 private:
  struct Group {
    std::size_t key_begin;
    std::size_t key_size;
    Totals totals{};
  };
  // Groups are kept in chunks of this many, so that none moves as they grow.
  static constexpr std::size_t kChunk = 4096;

  Group& At(std::size_t k) { return chunks_[k / kChunk][k % kChunk]; }
  const Group& At(std::size_t k) const { return chunks_[k / kChunk][k % kChunk]; }

  std::string_view Key(const Group& group) const {
    return std::string_view(keys_).substr(group.key_begin, group.key_size);
  }

  Group& Open(std::string_view key) {
    if (size_ % kChunk == 0) chunks_.emplace_back().reserve(kChunk);
    Group& group = chunks_.back().emplace_back(Group{keys_.size(), key.size()});
    keys_.append(key);
    ++size_;
    return group;
  }

  void Grow() {
    std::vector<std::uint64_t> slots(slots_.empty() ? 64 : 2 * slots_.size(), 0);
    const std::size_t mask = slots.size() - 1;
    for (const std::uint64_t slot : slots_) {
      if (slot == 0) continue;
      std::size_t at = (slot >> 32) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = slot;
    }
    slots_ = std::move(slots);
  }

  std::string keys_;
  std::vector<std::vector<Group>> chunks_;  // each of kChunk groups but the last
  std::size_t size_ = 0;
  std::vector<std::uint64_t> slots_;  // 0, or the tag over the group's index + 1
};

}  // namespace

void LeftOut::Add(std::string_view state, std::int64_t& count) {
  ++count;
  if (std::find(states.begin(), states.end(), state) != states.end()) return;
  if (states.size() < kStatesShown) {
    states.emplace_back(state);
  } else {
    more_states = true;
  }
}

void LeftOut::AddStepWithoutRow(bool has_state, std::string_view state) {
  if (has_state && !IsFinalState(state)) {
    Add(state, steps);
  } else {
    ++unsampled_steps;
  }
}

std::string NoteOf(const LeftOut& left) {
  std::string note;
  const auto count = [&](std::int64_t n, std::string_view what) {
    note.append(std::to_string(n)).append(" ").append(what).append(n == 1 ? "" : "s");
  };
  if (left.jobs > 0 || left.steps > 0) {
    note.append("Left out as not finished (State ");
    for (std::size_t k = 0; k < left.states.size(); ++k) {
      if (k > 0) note.append(", ");
      note.append(left.states[k].empty() ? "blank" : left.states[k]);
    }
    if (left.more_states) note.append(", ...");
    note.append("): ");
    if (left.jobs > 0) count(left.jobs, "job");
    if (left.jobs > 0 && left.steps > 0) note.append(", ");
    if (left.steps > 0) count(left.steps, "step");
    note.append("; their figures are not final yet\n");
  }
  if (left.unsampled_steps > 0) {
    note.append("Left out for want of a memory sample (MaxRSS empty): ");
    count(left.unsampled_steps, "step");
    note.append("; --jobs counts them in their jobs' rows\n");
  }
  return note;
}

struct JobViews::State {
  explicit State(JobViews& views_in) : views(views_in) {}

  JobViews& views;

  // The job whose steps are being read: its JobID and User, and the texts
  // of its row when the jobs have rows; its figures from its job line, and
  // the most memory of a step so far. Nothing more is kept per job.
  CurrentJob job;
  std::string start_date, start_time, state, job_name;
  bool final = true;        // its State is final, or the listing has none
  bool has_step = false;    // a step was read (the job ran), or the job line had memory of its own
  bool has_memory = false;  // a step with memory was read
  JobRecord record;

  Groups users;
  Groups arrays;
  Totals all;

  void Open(const JobRecord& line) {
    const ReportOptions& options = views.options_;
    job.known = true;
    job.job_id.assign(line.job_id);
    job.user.assign(line.user);
    final = !views.has_state_ || IsFinalState(line.state);
    if (!final || options.jobs) state.assign(line.state);
    if (options.jobs) {
      start_date.assign(line.start_date);
      start_time.assign(line.start_time);
      job_name.assign(line.job_name);
    }
    has_step = false;
    has_memory = false;
    record = line;
    record.max_mem_used_kb = 0.0;
  }

  // A job that ran gives its row, and counts in the summaries, once its
  // steps are read; with no step that had memory, its memory used is not
  // known. False, with the message in `err`, for a memory efficiency that
  // is not finite.
  bool Close(std::string* err) {
    if (!job.known) return true;
    job.known = false;
    if (!final) {
      views.left_.Add(state, views.left_.jobs);
      return true;
    }
    if (!has_step) return true;
    JobRecord& r = record;
    r.job_id = job.job_id;
    r.user = job.user;
    r.mem_used_known = has_memory;
    r.mem_eff = r.mem_requested_kb > 0 ? r.max_mem_used_kb / r.mem_requested_kb : 0.0;
    if (!std::isfinite(r.mem_eff)) {
      *err = "Don't know how to figure MEM_EFF of job |" + job.job_id + "|: it is not finite";
      return false;
    }
    if (views.options_.jobs) {
      r.start_date = start_date;
      r.start_time = start_time;
      r.state = state;
      r.job_name = job_name;
      views.PutRow(r);
    }
    if (!views.options_.summary) return true;
    users.Add(r.user, r);
    const std::size_t underscore = r.job_id.find('_');
    if (underscore != std::string_view::npos) arrays.Add(r.job_id.substr(0, underscore), r);
    AddJob(r, all);
    return true;
  }
};

JobViews::JobViews(const ReportOptions& options, const ExtraColumns& listed, bool has_state,
                   ReportWriter& out, LeftOut& left)
    : options_(options),
      by_job_(options.jobs || options.summary),
      extras_(listed),
      has_state_(has_state),
      out_(out),
      left_(left),
      state_(std::make_unique<State>(*this)) {
  extras_.jobs = options.jobs;
  extras_.summaries = options.summary;
  std::string header;
  WriteHeader(options.format, extras_, &header);
  Append(out, header);
}

JobViews::~JobViews() = default;

bool JobViews::TakeForJobs(LineResult got, const JobRecord& record, std::string* err) {
  State& v = *state_;
  const std::size_t dot = record.job_id.find('.');
  if (dot == std::string_view::npos) {
    if (!v.Close(err)) return false;
    v.Open(record);
    if (got == LineResult::kRow) {
      // A job line with memory of its own: its job's only step, unless
      // steps follow.
      v.has_step = true;
      v.has_memory = true;
      v.record.max_mem_used_kb = record.max_mem_used_kb;
    }
    return true;
  }
  const bool of_job = v.job.Holds(record.job_id, dot);
  if (got == LineResult::kStep) {
    // Without memory, a step only tells that its job ran.
    v.has_step |= of_job;
    return true;
  }
  if (!of_job) {
    *err = NoJobLineFor(record.job_id);
    return false;
  }
  if (!v.has_memory || record.max_mem_used_kb > v.record.max_mem_used_kb) {
    v.record.max_mem_used_kb = record.max_mem_used_kb;
  }
  v.has_step = true;
  v.has_memory = true;
  return true;
}

bool JobViews::Finish(std::string* err) {
  State& v = *state_;
  if (!v.Close(err)) return false;
  if (!options_.summary) return true;
  // Every summary is checked before any is written: one that cannot be
  // summed ends the report after the rows.
  const auto finite = [&](SummaryKind kind) {
    return [kind, err](std::string_view key, const Totals& totals) {
      const SummaryRecord s = SummaryOf(kind, key, totals);
      // Finite figures have a finite sum, unless it overflows.
      if (std::isfinite(s.reserved_cpu_hours + s.used_cpu_hours + s.cpu_eff.value_or(0) +
                        s.mem_eff_mean.value_or(0) + s.time_eff_mean.value_or(0))) [[likely]]
        return true;
      return SummaryIsFinite(s, err);
    };
  };
  if (!v.users.ForEach(finite(SummaryKind::kUser)) || !v.arrays.ForEach(finite(SummaryKind::kArray)) ||
      !finite(SummaryKind::kAll)({}, v.all))
    return false;
  std::string header;
  WriteSummaryHeader(options_.format, extras_, &header);
  Append(out_, header);
  const auto write = [&](SummaryKind kind) {
    return [this, kind](std::string_view key, const Totals& totals) {
      const SummaryRecord s = SummaryOf(kind, key, totals);
      AppendFormatted(out_, SummaryMaxChars(s),
                      [&](char* at) { return WriteSummary(at, options_.format, extras_, s); });
      return true;
    };
  };
  v.users.ForEach(write(SummaryKind::kUser));
  v.arrays.ForEach(write(SummaryKind::kArray));
  write(SummaryKind::kAll)({}, v.all);
  return true;
}

}  // namespace effreport
