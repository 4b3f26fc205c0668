#!/usr/bin/env bash
# effreport on the parsable listing of real jobs, with the columns it needs
# and no more (effreport-views.sh runs the README's recommended command).
#
#   effreport-parsable.sh EFFREPORT [SAVE_DIR]
#
# Jobs that burn CPU for a few seconds while holding a known amount of
# memory run side by side: one task with --mem, -c2, -n2 with an srun step
# and --mem-per-cpu, an array of three, one that fails. Once the accounting
# has them, the report is checked row by row against the raw accounting
# (sacct --noconvert) and the requests submitted.
# With SAVE_DIR the listing and the report are kept there.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$(dirname "$0")/testlib.sh"

EFFREPORT=${1:?the effreport binary}
SAVE_DIR=${2:-}
readonly COLUMNS_ARG=JobID,User,NCPUS,Start,Elapsed,ReqMem,AveRSS,MaxRSS,TotalCPU
readonly MIB=1024 # KB

UseCluster
[[ $(ClusterInfo ACCOUNTING) == 1 ]] || Skip "the test cluster runs without accounting"
(($(NodeCpus) >= 2)) || Skip "node n1 has fewer than 2 CPUs"
since=$(AccountingSince)

# work.pl MIB SECONDS [STATUS [BURNERS]]: holds MIB MiB in a string while
# BURNERS processes (1 by default) burn CPU for SECONDS (to within the
# last one), then exits with STATUS. Extra burners are forked before the
# memory is taken, so that they do not share its pages. (Perl is part of
# every Debian system; its own pages add about 5 MiB.)
cat >"$SCRATCH/work.pl" <<'EOF'
#!/usr/bin/perl
use strict;
my ($mib, $seconds, $status, $burners) = @ARGV;
sub Burn { my $end = time + $seconds; 1 while time < $end; }
my @burners;
for (2 .. ($burners // 1)) {
  my $pid = fork // die "fork: $!";
  if ($pid == 0) { Burn(); exit 0; }
  push @burners, $pid;
}
my $memory = "x" x ($mib * 1048576);
Burn();
waitpid($_, 0) for @burners;
exit($status // 0);
EOF
chmod +x "$SCRATCH/work.pl"
work=$SCRATCH/work.pl

# Submits a job; records its id, the memory it requested in KB and the
# memory each of its steps touches in MiB (0: not looked at).
declare -A REQUEST_KB TOUCHED_MIB
Submit() {
  local request_kb=$1 touched=$2 id
  shift 2
  id=$(sbatch --parsable -o /dev/null "$@")
  REQUEST_KB[$id]=$request_kb
  TOUCHED_MIB[$id]=$touched
  echo "job $id: sbatch $*"
}
Submit $((64 * MIB)) 40 --mem=64M --wrap "$work 40 4"
Submit $((128 * MIB)) 60 -c2 --mem=128M --wrap "$work 60 4 0 2"
Submit $((2 * 100 * MIB)) 0 -n2 --mem-per-cpu=100M --wrap "srun $work 30 4"
Submit $((50 * MIB)) 20 --array=1-3 --mem-per-cpu=50M --wrap "$work 20 3"
Submit $((32 * MIB)) 24 --mem=32M --wrap "$work 24 3 3"

# Finished jobs reach the accounting a few seconds after they end; the
# array counts three times. The last figures of a step arrive with its end.
expected_jobs=7
deadline=$((SECONDS + 90))
until [[ $(sacct -a -n -X -S "$since" -o State | grep -cE 'COMPLETED|FAILED') == "$expected_jobs" &&
  $(sacct -a -n -S "$since" -o State | grep -cE 'RUNNING|PENDING|COMPLETING') == 0 ]]; do
  ((SECONDS < deadline)) || Fail "the jobs did not all end in sacct within 90 s: $(sacct -a -S "$since")"
  sleep 1
done

# The needed columns, then the same listing with the blank time format and
# with --parsable: the same report from all three.
env -u SLURM_TIME_FORMAT sacct --allusers --starttime "$since" --parsable2 --format="$COLUMNS_ARG" \
  >"$SCRATCH/listing.txt"
status=0
env -u SLURM_TIME_FORMAT sacct --allusers --starttime "$since" --parsable2 --format="$COLUMNS_ARG" |
  "$EFFREPORT" /dev/stdin "$SCRATCH/report.txt" >"$SCRATCH/report.out" || status=$?
cat "$SCRATCH/listing.txt" "$SCRATCH/report.out"
[[ $status == 0 ]] || Fail "effreport exited with $status"
cmp -s "$SCRATCH/report.out" "$SCRATCH/report.txt" || Fail "the OUTPUT file differs from standard output"
SLURM_TIME_FORMAT='%Y-%m-%d %H:%M:%S' sacct --allusers --starttime "$since" --parsable2 --format="$COLUMNS_ARG" |
  "$EFFREPORT" /dev/stdin >"$SCRATCH/blank-form.out" || Fail "blank time form: effreport exited with $?"
cmp "$SCRATCH/report.out" "$SCRATCH/blank-form.out" || Fail "the blank time form gives another report"
env -u SLURM_TIME_FORMAT sacct --allusers --starttime "$since" --parsable --format="$COLUMNS_ARG" |
  "$EFFREPORT" /dev/stdin >"$SCRATCH/parsable.out" || Fail "--parsable: effreport exited with $?"
cmp "$SCRATCH/report.out" "$SCRATCH/parsable.out" || Fail "--parsable gives another report"
if [[ -n $SAVE_DIR ]]; then
  cp "$SCRATCH/listing.txt" "$SAVE_DIR/sacct-parsable.txt"
  cp "$SCRATCH/report.out" "$SAVE_DIR/sacct-parsable.out"
fi

# The raw accounting: ElapsedRaw in seconds, MaxRSS in bytes; TotalCPU is
# printed as [D-]HH:MM:SS or MM:SS.mmm.
sacct --allusers --starttime "$since" --parsable2 --noconvert -o JobID,NCPUS,ElapsedRaw,TotalCPU,MaxRSS \
  >"$SCRATCH/raw.txt"
awk -F'|' 'NR > 1 && $5 != "" {
  t = $4; days = 0
  if (t ~ /-/) { split(t, d, "-"); days = d[1]; t = d[2] }
  n = split(t, c, ":")
  cpu_s = n == 3 ? days * 86400 + c[1] * 3600 + c[2] * 60 + c[3] : c[1] * 60 + c[2]
  wall_h = $3 / 3600; cpu_h = cpu_s / 3600
  used = wall_h > 0 ? cpu_h / wall_h : 0
  printf "%s %d %.6f %.6f %.6f %.2f\n", $1, $2, cpu_h, used, ($2 > 0 ? used / $2 : 0), $5 / 1024
}' "$SCRATCH/raw.txt" >"$SCRATCH/expected.txt"
tail -n +2 "$SCRATCH/report.out" >"$SCRATCH/rows.txt"

echo "JobID: rows / raw steps with a MaxRSS"
[[ $(cut -d' ' -f1 "$SCRATCH/expected.txt") == $(awk '{ print $1 }' "$SCRATCH/rows.txt") ]] ||
  Fail "the rows are not one per step with a MaxRSS, in order: $(cut -d' ' -f1 "$SCRATCH/expected.txt" | xargs)"

# Figures printed with 2 or 5 decimals agree with the test's own to within
# half a unit of the last digit (they are rounded from slightly different
# sums).
Near() { awk -v a="$1" -v b="$2" -v u="$3" 'BEGIN { d = a - b; exit !(d <= u / 2 + 1e-9 && -d <= u / 2 + 1e-9) }'; }
steps=0
while read -r job_id ncpus cpu_h used eff max_kb; do
  read -r r_id _ _ _ r_cpu_h r_ncpus r_used r_eff r_req r_max _ <&3
  [[ $r_id == "$job_id" ]] || Fail "row $r_id, expected $job_id"
  [[ $r_ncpus == "$ncpus" ]] || Fail "$job_id: NCPUS_REQ $r_ncpus, sacct says $ncpus"
  Near "$r_cpu_h" "$cpu_h" 0.01 || Fail "$job_id: JOB_CPU_HOURS $r_cpu_h, expected $cpu_h"
  Near "$r_used" "$used" 0.01 || Fail "$job_id: NCPUS_USED $r_used, expected $used"
  Near "$r_eff" "$eff" 0.00001 || Fail "$job_id: CPU_EFF $r_eff, expected $eff"
  [[ $r_max == "$max_kb" ]] || Fail "$job_id: MAX_MEM_USED_KB $r_max, sacct says $max_kb"
  base=${job_id%%[._]*}
  [[ -v REQUEST_KB[$base] ]] || continue
  ((++steps))
  [[ $r_req == "${REQUEST_KB[$base]}.00" ]] ||
    Fail "$job_id: MEM_REQUESTED_KB $r_req, the job asked for ${REQUEST_KB[$base]}"
  touched=${TOUCHED_MIB[$base]}
  if [[ $job_id == *.batch ]] && ((touched > 0)); then
    # The string, plus perl's own pages: at most 16 MiB more.
    awk -v m="$r_max" -v t=$((touched * MIB)) -v s=$((16 * MIB)) 'BEGIN { exit !(m >= t && m <= t + s) }' ||
      Fail "$job_id: MAX_MEM_USED_KB $r_max for $touched MiB touched"
  fi
  if [[ $job_id == *.0 ]]; then
    awk -v m="$r_max" -v t=$((30 * MIB)) -v s=$((16 * MIB)) 'BEGIN { exit !(m >= t && m <= t + s) }' ||
      Fail "$job_id: MAX_MEM_USED_KB $r_max for 30 MiB touched per task"
  fi
  echo "$job_id ok: NCPUS $r_ncpus, CPU h $r_cpu_h, CPU_EFF $r_eff, requested $r_req KB, max $r_max KB"
done <"$SCRATCH/expected.txt" 3<"$SCRATCH/rows.txt"
# The .batch steps of four jobs and of three array tasks, and the srun step.
((steps == 8)) || Fail "only $steps rows of the submitted jobs"
echo "PASS"
