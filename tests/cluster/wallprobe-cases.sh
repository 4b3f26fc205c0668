#!/usr/bin/env bash
# wallprobe against the test cluster's real srun.
#
#   wallprobe-cases.sh WALLPROBE CASE [TIME-FORMAT]
#
# CASE is one of idle, reservation (TIME-FORMAT: unset, relative or
# date-space, the caller's SLURM_TIME_FORMAT), busy, too-many-tasks,
# over-max-time, metacharacters, unknown-partition.
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$(dirname "$0")/testlib.sh"

WALLPROBE=${1:?the wallprobe binary}
CASE=${2:?the case}
TOLERANCE=10 # wallprobe's default; no case passes one

UseCluster

NoReservations() {
  [[ $(scontrol show reservation 2>&1) == "No reservations in the system" ]] ||
    Fail "the cluster has reservations left: $(scontrol show reservation -o)"
}

NothingQueued() {
  [[ -z $(squeue -h -o %A) ]] || Fail "the cluster has jobs left: $(squeue -h)"
}

# Whether the scheduler's answer CLASS (from AskScheduler) is a start within
# the tolerance of now.
StartsNow() {
  [[ $1 == start\ * ]] || return 1
  local start=${1#start }
  ((start - $(date +%s) <= TOLERANCE))
}

CancelJob() {
  scancel "$1" 2>/dev/null || true
  local deadline=$((SECONDS + 15))
  while [[ -n $(squeue -h -j "$1" -o %A 2>/dev/null) ]]; do
    ((SECONDS < deadline)) || { echo "job $1 still queued after 15 s"; return 1; }
    sleep 0.1
  done
}

Epoch() { date --date="@$1" +%FT%T; }

# The probe gave no answer (status 2) and named srun's reply, after one trial
# of WALLTIME $1.
ExpectNoAnswer() {
  [[ $PROBE_STATUS == 2 ]] || Fail "wallprobe exited with $PROBE_STATUS: '$PROBE_OUT'"
  [[ $PROBE_OUT == "wallprobe: no answer from the scheduler: "?* ]] ||
    Fail "wallprobe printed '$PROBE_OUT', not why the scheduler gave no answer"
  ExpectTrials "$1"
}

# Whether srun's reply (SCHED_REPLY) is an allocation failure that says the
# request could not be judged, rather than that it does not fit.
NotJudged() {
  [[ $SCHED_REPLY =~ allocation\ failure:\ (Invalid\ node\ name|Invalid\ partition\ name|Unable\ to\ contact|Socket\ timed\ out) ]]
}

# 1. An idle node and a WALLTIME right at the partition's MaxTime: the full
#    wall time starts now, so the first trial settles it.
CaseIdle() {
  NoReservations
  NothingQueued
  local max
  max=$(PartitionMaxSeconds debug)
  AskScheduler n1 debug "$max" 1
  StartsNow "$SCHED_CLASS" || Fail "the scheduler would not start $max s now: $SCHED_REPLY"
  echo "partition debug MaxTime $max s; srun --test-only --time=$(HmsText "$max"): $SCHED_REPLY"

  RunProbe -- n1 debug "$max" 1
  ExpectAnswer INFINITE
  ExpectTrials "$max"
}

# 2. A maintenance reservation on n1 about 45 minutes ahead. SLURM starts a
#    job now when now + its limit, in whole minutes with seconds rounded up,
#    does not pass the reservation's start; so the window is the time to the
#    reservation floored to a minute, measured from the probe's start. The
#    answer lies within the tolerance of that boundary, plus a minute for
#    the seconds that pass during the search.
CaseReservation() {
  local format=${1:?time format} env_args=()
  case $format in
    unset) env_args=(-u SLURM_TIME_FORMAT) ;;
    relative) env_args=(SLURM_TIME_FORMAT=relative) ;;
    date-space) env_args=("SLURM_TIME_FORMAT=%Y-%m-%d %H:%M:%S") ;;
    *) Fail "unknown time format $format" ;;
  esac
  NoReservations
  NothingQueued
  local name=jobtools_maint_$$ walltime=7200 resv_start
  # 45 minutes and a half ahead, so that the whole-minute boundary stays put
  # while the search runs.
  scontrol create reservation reservationname="$name" \
    starttime="$(date --date=@$(($(date +%s) + 45 * 60 + 30)) +%FT%T)" \
    duration=60 nodes=n1 users=root flags=maint >/dev/null
  OnExit "scontrol delete reservationname=$name"
  resv_start=$(SLURM_TIME_FORMAT=%s scontrol show reservation "$name" -o |
    grep -o ' StartTime=[0-9]*' | cut -d= -f2)
  [[ -n $resv_start ]] || Fail "cannot read the reservation's start"
  AskScheduler n1 debug "$walltime" 1
  ! StartsNow "$SCHED_CLASS" || Fail "a job of $walltime s would start now despite the reservation: $SCHED_REPLY"

  RunProbe "${env_args[@]}" -- n1 debug "$walltime" 1
  local answer expected diff t
  answer=$(DhmsSeconds "$PROBE_OUT") || Fail "wallprobe printed '$PROBE_OUT' (status $PROBE_STATUS), not a wall time"
  [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe exited with $PROBE_STATUS"
  expected=$(((resv_start - PROBE_START) / 60 * 60))
  diff=$((answer - expected))
  echo "caller's SLURM_TIME_FORMAT: $format"
  echo "reservation start:  $(Epoch "$resv_start") ($resv_start)"
  echo "probe start:        $(Epoch "$PROBE_START") ($PROBE_START)"
  echo "expected boundary:  $expected s ($(HmsText "$expected")), reservation start - probe start floored to a minute"
  echo "trials:"
  for t in "${PROBE_TRIALS[@]}"; do echo "  --time=$(HmsText "$t")  ($t s)"; done
  echo "answer:             $PROBE_OUT = $answer s, $diff s from the boundary (bound ±$((TOLERANCE + 60)) s)"
  ((diff <= TOLERANCE + 60 && -diff <= TOLERANCE + 60)) || Fail "answer off the boundary by $diff s"
  [[ "${PROBE_TRIALS[*]:0:2}" == "$walltime 1" ]] || Fail "the search did not begin with $walltime and 1"
  ExpectStandardTimeFormat
}

# 3. A running batch job holds every CPU for 30 minutes: even a one-second
#    job starts only when it ends.
CaseBusy() {
  NoReservations
  NothingQueued
  local cpus job end state="" deadline walltime=3600 t
  cpus=$(NodeCpus)
  job=$(sbatch --parsable -n "$cpus" -t 00:30:00 -o /dev/null --wrap 'sleep 600')
  OnExit "CancelJob $job"
  deadline=$((SECONDS + 30))
  until [[ $state == RUNNING ]]; do
    ((SECONDS < deadline)) || Fail "job $job is not running after 30 s: $state"
    sleep 0.1
    state=$(squeue -h -j "$job" -o %T)
  done
  end=$(SLURM_TIME_FORMAT=%s squeue -h -j "$job" -o %e)
  echo "job $job holds $cpus CPUs until $(Epoch "$end")"
  for t in "$walltime" 1; do
    AskScheduler n1 debug "$t" 1
    [[ $SCHED_CLASS == "start $end" ]] || Fail "the scheduler would start $t s at '$SCHED_CLASS', not at the job's end"
  done
  (($(date +%s) + TOLERANCE < end)) || Fail "the job ends too soon for this case"

  RunProbe -- n1 debug "$walltime" 1
  ExpectAnswer UNAVAILABLE
  ExpectTrials "$walltime" 1
}

# 4. More tasks than n1 has CPUs: every trial is an allocation failure, so
#    none starts now, however small WALLTIME is against the tolerance.
CaseTooManyTasks() {
  local ntasks row walltime answer trials
  ntasks=$(($(NodeCpus) + 1))
  AskScheduler n1 debug 600 "$ntasks"
  [[ $SCHED_CLASS == alloc ]] || Fail "$ntasks tasks on n1 is not an allocation failure: $SCHED_REPLY"
  echo "srun --test-only --ntasks=$ntasks: $SCHED_REPLY"
  # WALLTIME | answer | trials
  for row in "600|UNAVAILABLE|600 1" "5|UNAVAILABLE|5 1" "9|UNAVAILABLE|9 1"; do
    IFS='|' read -r walltime answer trials <<<"$row"
    RunProbe -- n1 debug "$walltime" "$ntasks"
    ExpectAnswer "$answer"
    # shellcheck disable=SC2086 # the trials are words
    ExpectTrials $trials
  done
}

# 5. A WALLTIME of twice the partition's MaxTime on an idle node: trials over
#    MaxTime are refused (EnforcePartLimits=ALL), so the search closes on
#    MaxTime itself.
CaseOverMaxTime() {
  NoReservations
  NothingQueued
  local max walltime answer diff
  max=$(PartitionMaxSeconds debug)
  walltime=$((2 * max))
  AskScheduler n1 debug "$walltime" 1
  [[ $SCHED_CLASS == alloc ]] || Fail "$walltime s is not refused: $SCHED_REPLY"
  echo "srun --test-only --time=$(HmsText "$walltime"): $SCHED_REPLY"
  AskScheduler n1 debug $((max + 1)) 1
  [[ $SCHED_CLASS == alloc ]] || Fail "MaxTime + 1 s is not refused: $SCHED_REPLY"
  AskScheduler n1 debug "$max" 1
  StartsNow "$SCHED_CLASS" || Fail "MaxTime does not start now: $SCHED_REPLY"

  RunProbe -- n1 debug "$walltime" 1
  answer=$(DhmsSeconds "$PROBE_OUT") || Fail "wallprobe printed '$PROBE_OUT', not a wall time"
  [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe exited with $PROBE_STATUS"
  diff=$((answer - max))
  echo "MaxTime $max s; answer $answer s, $diff s from it"
  ((diff <= TOLERANCE && -diff <= TOLERANCE)) || Fail "answer not within $TOLERANCE s of MaxTime"
  [[ "${PROBE_TRIALS[*]:0:2}" == "$walltime 1" ]] || Fail "the search did not begin with $walltime and 1"
}

# 6. Node lists and partitions full of shell and sed metacharacters reach
#    srun as one argument each, unchanged, and run nothing; the answer is
#    what srun itself says about them.
CaseMetacharacters() {
  NoReservations
  local canary=canary walltime=600 # in the scratch directory, our cwd
  local shell_text packed_text sed_text
  # srun splits a node list at blanks and commas, reads "[" as the start of
  # a range, and takes a list with a "/" for the name of a file of nodes:
  # each of these gives its own answer.
  shell_text="n1'\"; touch $canary; \$(touch $canary) \`touch $canary\` | & * ? < > \\ # -x"
  packed_text="n1'\";touch\${IFS}$canary;\$(touch\${IFS}$canary)\`touch\${IFS}$canary\`|&*?<>\\#"
  # In the second sed a "/" would end the pattern and start an "e" (execute)
  # command; the others are sed's own special characters.
  sed_text="n1[.*^\$]//;e touch $canary;#"
  local -a nodelists=("$shell_text" "$packed_text" "$sed_text" n1 n1)
  local -a partitions=(debug debug debug "$shell_text" "$sed_text")
  local i nodelist partition expected call want
  for i in "${!nodelists[@]}"; do
    nodelist=${nodelists[i]}
    partition=${partitions[i]}
    AskScheduler "$nodelist" "$partition" "$walltime" 1
    echo "srun itself: ${SCHED_REPLY%%$'\n'*}"
    RunProbe -- "$nodelist" "$partition" "$walltime" 1
    case $SCHED_CLASS in
      alloc)
        if NotJudged; then
          ExpectNoAnswer "$walltime"
        else
          ExpectAnswer UNAVAILABLE
          ExpectTrials "$walltime" 1
        fi ;;
      other) ExpectNoAnswer "$walltime" ;;
      *) Fail "srun would place this request: $SCHED_REPLY" ;;
    esac
    [[ ! -e $SCRATCH/$canary ]] || Fail "an injected command ran"
    for call in "${PROBE_CALLS[@]}"; do
      want=$(printf 'SLURM_TIME_FORMAT=standard'
        printf ' %q' --test-only --nodes=1 "--nodelist=$nodelist" \
          "--partition=$partition" --ntasks=1 "--time=${call##*--time=}")
      [[ $call == "$want" ]] || Fail "srun ran as '$call', expected '$want'"
    done
  done
}

# 7. An unknown partition: srun's reply holds no start time, so the probe
#    gives no answer after one trial and names srun's reply (status 2).
CaseUnknownPartition() {
  local partition=nosuchpart word
  ! scontrol show partition "$partition" >/dev/null 2>&1 || Fail "partition $partition exists"
  AskScheduler n1 "$partition" 600 1
  [[ $SCHED_CLASS == other ]] || Fail "unexpected answer for an unknown partition: $SCHED_REPLY"
  read -r word _ <<<"$SCHED_REPLY"
  ! date --date="$word" +%s >/dev/null 2>&1 || Fail "srun's first word '$word' reads as a date"
  echo "srun itself: $SCHED_REPLY"

  RunProbe -- n1 "$partition" 600 1
  ExpectNoAnswer 600
}

case $CASE in
  idle) CaseIdle ;;
  reservation) CaseReservation "${3:-unset}" ;;
  busy) CaseBusy ;;
  too-many-tasks) CaseTooManyTasks ;;
  over-max-time) CaseOverMaxTime ;;
  metacharacters) CaseMetacharacters ;;
  unknown-partition) CaseUnknownPartition ;;
  *) Fail "unknown case $CASE" ;;
esac
echo "PASS"
