// Writes CSV, TSV or JSON Lines rows, one for each job name given, as the
// report writes them, for a reader in another language to take back:
//
//   write_rows FORMAT NAME...
//
// FORMAT is csv, tsv or json; every row has the same figures.
#include <cstdio>
#include <string>
#include <string_view>

#include "writers.h"

int main(int argc, char** argv) {
  using namespace effreport;
  if (argc < 2) return 2;
  const std::string_view name = argv[1];
  const Format format = name == "csv" ? Format::kCsv : name == "tsv" ? Format::kTsv : Format::kJson;
  const ExtraColumns extras{true, true, true};
  std::string out;
  WriteHeader(format, extras, &out);
  JobRecord r;
  r.job_id = "7+0.batch";
  r.user = "alice";
  r.ncpus = 2;
  r.start_date = "2026-12-16";
  r.start_time = "21:03:43";
  r.job_walltime = 0.1;
  r.job_cpu_hours = 1.0 / 3.0;
  r.ncpus_used = 10.0 / 3.0;
  r.cpu_eff = 5.0 / 3.0;
  r.mem_requested_kb = 1e300;
  r.max_mem_used_kb = 5e-324;
  r.mem_eff = 0.0;
  r.state = "CANCELLED by 0";
  r.timelimit_hours = 2.5;
  r.time_eff = 0.04;
  for (int k = 2; k < argc; ++k) {
    r.job_name = argv[k];
    const std::size_t size = out.size();
    out.resize(size + MachineRowMaxChars(r));
    out.resize(static_cast<std::size_t>(WriteMachineRow(out.data() + size, format, extras, r) - out.data()));
  }
  return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
