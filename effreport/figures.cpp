#include "figures.h"

namespace effreport {

std::string CannotParse(std::string_view what, std::string_view text) {
  std::string message = "Don't know how to parse ";
  message.append(what).append(" |").append(text).append("|");
  return message;
}

namespace figures_detail {

bool Refused(const JobFields& f, const bool (&read)[5], std::string* err) {
  const std::string_view what[] = {"NCPUS", "Elapsed", "TotalCPU", "ReqMem", "MaxMem"};
  const std::string_view text[] = {f.ncpus, f.elapsed, f.total_cpu, f.req_mem, f.max_rss};
  std::size_t first = 0;
  while (first < 4 && read[first]) ++first;
  *err = CannotParse(what[first], text[first]);
  return false;
}

bool FiguresAreFiniteSlowPath(const JobRecord& r, const JobFields& f, std::string* err) {
  // A figure that is not finite refuses the field it comes from.
  const bool read[] = {
      true, std::isfinite(r.job_walltime),
      std::isfinite(r.job_cpu_hours) && std::isfinite(r.ncpus_used) && std::isfinite(r.cpu_eff),
      std::isfinite(r.mem_requested_kb), std::isfinite(r.max_mem_used_kb) && std::isfinite(r.mem_eff)};
  return (read[1] && read[2] && read[3] && read[4]) || Refused(f, read, err);
}

}  // namespace figures_detail
}  // namespace effreport
