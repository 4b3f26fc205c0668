#!/usr/bin/env bash
# effreport on listings that the test cluster's real sacct wrote.
#
#   effreport-sacct.sh EFFREPORT
#
# A few small jobs run, then sacct lists them with the columns effreport
# reads. The listing's column-title line (which sacct ends with a blank) is
# accepted. This SLURM prints ReqMem on job lines only (without a per-node or
# per-CPU suffix) and AveRSS/MaxRSS on step lines only, so no line has the
# ten fields of a job line: by the documented rules every line is skipped
# and the report is its title line alone.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$(dirname "$0")/testlib.sh"

EFFREPORT=${1:?the effreport binary}
readonly COLUMNS_ARG=JobID%20,User,NCPUS,Start,Elapsed,ReqMem,AveRSS,MaxRSS,TotalCPU
readonly TITLES="               JobID      User      NCPUS               Start    Elapsed     ReqMem     AveRSS     MaxRSS   TotalCPU"
readonly REPORT_TITLE="         SLURM_JOBID  USERNAME  START_DATE_AND_TIME  JOB_WALLTIME  JOB_CPU_HOURS  NCPUS_REQ  NCPUS_USED  CPU_EFF  MEM_REQUESTED_KB  MAX_MEM_USED_KB  MEM_EFF"

UseCluster
[[ $(ClusterInfo ACCOUNTING) == 1 ]] || Skip "the test cluster runs without accounting"
((${#TITLES} == 116 && ${#REPORT_TITLE} == 156)) || Fail "the titles in this script are wrong"

# sacct without -S lists only today's jobs; a run across midnight would lose
# some, so the window starts with the test.
since=$(AccountingSince)

# Small jobs: requests of the whole node, of a size, per CPU and over two
# CPUs; one keeps 20 MB alive for a few samples so that MaxRSS is seen.
srun -n 1 true
# shellcheck disable=SC2016 # expanded by the job's shell
srun -n 1 --mem=100M bash -c 'x=$(head -c 20000000 /dev/zero | tr "\0" x); sleep 2; : "${#x}"'
srun -n 1 --mem-per-cpu=50M sleep 1
srun -n 2 --mem-per-cpu=50M sleep 1
jobs_run=4

# Finished jobs reach the accounting a few seconds after they end.
deadline=$((SECONDS + 30))
until [[ $(sacct -a -n -X -S "$since" -o State | grep -c COMPLETED) == "$jobs_run" &&
  $(sacct -a -n -S "$since" -o JobID | grep -c '\.0 *$') == "$jobs_run" ]]; do
  ((SECONDS < deadline)) || Fail "the jobs did not all reach sacct within 30 s: $(sacct -a -S "$since")"
  sleep 0.5
done

# Check NAME, a listing written by sacct, against what the documented rules
# give for it, and run effreport on it.
CheckListing() {
  local name=$1 listing=$SCRATCH/$1.txt header tens lines status=0
  cat "$listing"
  header=$(head -n 1 "$listing")
  [[ $header == "$TITLES " ]] || Fail "$name: sacct's title line is not the 116 titles and one blank: |$header|"
  # The lines effreport would take as job lines: ten fields, split at
  # blanks and tabs (the listing holds no carriage returns).
  tens=$(tail -n +2 "$listing" | awk 'NF == 10' | wc -l)
  lines=$(tail -n +2 "$listing" | grep -vc '^-*[ -]*$')
  echo "$name: $lines job and step lines, $tens with ten fields"
  ((lines >= 2 * jobs_run)) || Fail "$name: expected at least $((2 * jobs_run)) job and step lines"
  ((tens == 0)) || Fail "$name: $tens lines have ten fields; this SLURM was expected to print none"
  # ReqMem (before TotalCPU on job lines) as this SLURM prints it: a number
  # and a unit, no n or c.
  tail -n +3 "$listing" | awk '$2 == "root" { print $(NF - 1) }' |
    grep -Evx '[0-9.]+[KMGT]' && Fail "$name: a ReqMem with a suffix other than the unit"

  "$EFFREPORT" "$listing" "$SCRATCH/$name.report" >"$SCRATCH/$name.out" || status=$?
  cat "$SCRATCH/$name.out"
  [[ $status == 0 ]] || Fail "$name: effreport exited with $status"
  printf '%s\n' "$REPORT_TITLE" | cmp -s - "$SCRATCH/$name.out" ||
    Fail "$name: the report is not the title line alone"
  cmp -s "$SCRATCH/$name.out" "$SCRATCH/$name.report" || Fail "$name: the OUTPUT file differs from standard output"
}

env -u SLURM_TIME_FORMAT sacct -a -S "$since" -o "$COLUMNS_ARG" >"$SCRATCH/standard.txt"
CheckListing standard

# With the date and the time of day apart, as the job line's fields 4 and 5
# expect them, the lines are still short of ten fields.
SLURM_TIME_FORMAT="%Y-%m-%d %H:%M:%S" sacct -a -S "$since" -o "$COLUMNS_ARG" >"$SCRATCH/date-space.txt"
CheckListing date-space

# Straight from sacct through a pipe.
status=0
env -u SLURM_TIME_FORMAT sacct -a -S "$since" -o "$COLUMNS_ARG" |
  "$EFFREPORT" /dev/stdin >"$SCRATCH/piped.out" || status=$?
[[ $status == 0 ]] || Fail "piped: effreport exited with $status"
cmp -s "$SCRATCH/standard.out" "$SCRATCH/piped.out" || Fail "piped: the report differs from the one of the file"
echo "PASS"
