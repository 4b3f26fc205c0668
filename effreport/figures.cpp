#include "figures.h"

namespace effreport {

std::string CannotParse(std::string_view what, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(what).append(" |").append(text).append("|");
  return message;
}

namespace {

bool Fail(std::string_view what, std::string_view text, std::string* err) {
  *err = CannotParse(what, text);
  return false;
}

}  // namespace

namespace figures_detail {

bool Refused(const JobFields& f, const bool (&read)[5], std::string* err) {
  const std::string_view what[] = {"NCPUS", "Elapsed", "TotalCPU", "ReqMem", "MaxMem"};
  const std::string_view text[] = {f.ncpus, f.elapsed, f.total_cpu, f.req_mem, f.max_rss};
  std::size_t first = 0;
  while (first < 4 && read[first]) ++first;
  return Fail(what[first], text[first], err);
}

bool FiguresAreFiniteSlowPath(const JobRecord& r, const JobFields& f, std::string* err) {
  const struct {
    double value;
    std::string_view what;
    std::string_view text;
  } figures[] = {{r.job_walltime, "Elapsed", f.elapsed},    {r.job_cpu_hours, "TotalCPU", f.total_cpu},
                 {r.ncpus_used, "TotalCPU", f.total_cpu},   {r.cpu_eff, "TotalCPU", f.total_cpu},
                 {r.mem_requested_kb, "ReqMem", f.req_mem}, {r.max_mem_used_kb, "MaxMem", f.max_rss},
                 {r.mem_eff, "MaxMem", f.max_rss}};
  for (const auto& figure : figures) {
    if (!std::isfinite(figure.value)) return Fail(figure.what, figure.text, err);
  }
  return true;
}

}  // namespace figures_detail
}  // namespace effreport
