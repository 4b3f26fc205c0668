#include "command_lines.h"

#include "shell_text.h"
#include "time_text.h"

namespace wallprobe {

namespace {

std::string Concat(std::string_view a, std::string_view b) {
  std::string joined(a);
  joined += b;
  return joined;
}

}  // namespace

std::string ClockCommand(std::string_view temp_path) {
  return "TZ=UTC0 date '+%FT%H:%M:%S' > " + ShellQuote(temp_path);
}

std::string EpochCommand(std::string_view word, std::string_view temp_path) {
  return "TZ=UTC0 date " + ShellQuote(Concat("--date=", word)) + " +%s > " + ShellQuote(temp_path);
}

std::string SchedCommand(std::string_view node_list, std::string_view partition, std::int64_t wall_time,
                         std::int32_t task_count, std::string_view temp_path) {
  return "TZ=UTC0 SLURM_TIME_FORMAT=standard srun --test-only --nodes=1 " +
         ShellQuote(Concat("--nodelist=", node_list)) + ' ' + ShellQuote(Concat("--partition=", partition)) +
         " --ntasks=" + std::to_string(task_count) + " --time=" + FormatWallTime(wall_time) + " 2>&1" +
         " | sed " + ShellQuote("s/^srun: Job [0-9]* to start at //g") +
         // The deleted text is replaced by a blank, not by nothing: srun writes
         // "on nodes NODES", so an empty node list, or one that is a prefix of
         // that text, would otherwise glue the start time to the rest.
         " | sed " + ShellQuote("s/ using [0-9]* processors on " + SedLiteral(node_list) + "/ /g") + " > " +
         ShellQuote(temp_path);
}

std::string RemoveCommand(std::string_view temp_path) { return "rm -f " + ShellQuote(temp_path); }

}  // namespace wallprobe
