#!/usr/bin/env bash
# wallprobe against the test cluster's real srun.
#
#   wallprobe-cases.sh WALLPROBE CASE [TIME-FORMAT]
#
# CASE is one of idle, reservation (TIME-FORMAT: unset, relative or
# date-space, the caller's SLURM_TIME_FORMAT), node-range, busy,
# too-many-tasks, over-max-time, qos-max-wall, metacharacters, cannot-judge,
# controller.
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

# 2. A maintenance reservation on the nodes about 45 minutes ahead. SLURM
#    starts a job now when now + its limit, in whole minutes with seconds
#    rounded up, does not pass the reservation's start; so the window is the
#    time to the reservation floored to a minute, measured from the probe's
#    start. The answer lies within the tolerance of that boundary, plus a
#    minute for the seconds that pass during the search.
CaseReservation() {
  local format=${1:?time format} nodes=${2:-n1} nodelist=${3:-n1} partition=${4:-debug} env_args=()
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
    duration=60 nodes="$nodes" users=root flags=maint >/dev/null
  OnExit "scontrol delete reservationname=$name"
  resv_start=$(SLURM_TIME_FORMAT=%s scontrol show reservation "$name" -o |
    grep -o ' StartTime=[0-9]*' | cut -d= -f2)
  [[ -n $resv_start ]] || Fail "cannot read the reservation's start"
  AskScheduler "$nodelist" "$partition" "$walltime" 1
  if [[ $SCHED_CLASS != start\ * ]] || StartsNow "$SCHED_CLASS"; then
    Fail "a job of $walltime s does not start after the reservation: $SCHED_REPLY"
  fi
  echo "srun --test-only --nodelist=$nodelist --partition=$partition --time=$(HmsText "$walltime"):"
  echo "$SCHED_REPLY"

  RunProbe "${env_args[@]}" -- "$nodelist" "$partition" "$walltime" 1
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

# 2b. A node range with a one-node job: srun first says that it drops nodes
#     from the list, and only its second line carries the start. The
#     reservation covers both nodes, so the window is the same as in 2.
CaseNodeRange() {
  AskScheduler 'n[1-2]' pair 600 1
  [[ $SCHED_FIRST_LINE == *"Required nodelist includes more nodes than permitted"* &&
    $SCHED_CLASS == start\ * ]] || Fail "srun does not warn before its answer: $SCHED_REPLY"
  CaseReservation unset n1,n2 'n[1-2]' pair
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

# 4. More tasks than n1 has CPUs: srun refuses every trial, and a refused
#    trial never counts as starting now, however small WALLTIME is against
#    the tolerance.
CaseTooManyTasks() {
  local ntasks row walltime answer trials
  ntasks=$(($(NodeCpus) + 1))
  AskScheduler n1 debug 600 "$ntasks"
  [[ $SCHED_CLASS == refused ]] || Fail "$ntasks tasks on n1 is not refused: $SCHED_REPLY"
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
  [[ $SCHED_CLASS == refused ]] || Fail "$walltime s is not refused: $SCHED_REPLY"
  echo "srun --test-only --time=$(HmsText "$walltime"): $SCHED_REPLY"
  AskScheduler n1 debug $((max + 1)) 1
  [[ $SCHED_CLASS == refused ]] || Fail "MaxTime + 1 s is not refused: $SCHED_REPLY"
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

# 5b. Partition qoswall runs under a QOS whose MaxWall (20 minutes) refuses
#     longer jobs: srun names the limit on one line and refuses on the next.
#     The search closes on MaxWall, on an idle node.
CaseQosMaxWall() {
  NoReservations
  NothingQueued
  local qos max_wall walltime=7200 answer diff
  qos=$(scontrol show partition qoswall -o | grep -o ' QoS=[^ ]*' | cut -d= -f2)
  max_wall=$(LimitSeconds "$(sacctmgr -n -P show qos "$qos" format=MaxWall)")
  echo "partition qoswall: QOS $qos, MaxWall $max_wall s"
  AskScheduler n1 qoswall "$walltime" 1
  [[ $SCHED_CLASS == refused && $SCHED_FIRST_LINE == *QOSMaxWallDurationPerJobLimit* ]] ||
    Fail "$walltime s is not refused for the QOS: $SCHED_REPLY"
  echo "srun --test-only --time=$(HmsText "$walltime"):"
  echo "$SCHED_REPLY"
  AskScheduler n1 qoswall $((max_wall + 60)) 1
  [[ $SCHED_CLASS == refused ]] || Fail "MaxWall + 1 min is not refused: $SCHED_REPLY"
  AskScheduler n1 qoswall "$max_wall" 1
  StartsNow "$SCHED_CLASS" || Fail "MaxWall does not start now: $SCHED_REPLY"

  RunProbe -- n1 qoswall "$walltime" 1
  answer=$(DhmsSeconds "$PROBE_OUT") || Fail "wallprobe printed '$PROBE_OUT' (status $PROBE_STATUS), not a wall time"
  [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe exited with $PROBE_STATUS"
  diff=$((answer - max_wall))
  echo "answer $answer s, $diff s from MaxWall"
  ((diff <= TOLERANCE && -diff <= TOLERANCE)) || Fail "answer not within $TOLERANCE s of MaxWall"
}

# 6. Node lists and partitions full of shell and sed metacharacters reach
#    srun as one argument each, unchanged, and run nothing; the answer is
#    what srun itself says about them (here: an unknown node or partition,
#    which it cannot judge, so the probe stops after one trial).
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
    echo "srun itself: $SCHED_REPLY"
    RunProbe -- "$nodelist" "$partition" "$walltime" 1
    case $SCHED_CLASS in
      refused) ExpectAnswer UNAVAILABLE; ExpectTrials "$walltime" 1 ;;
      unjudged) ExpectCannotJudge; ExpectTrials "$walltime" ;;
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

# 7. Requests the scheduler cannot judge: an unknown partition, a node that
#    does not exist. No answer, status 2 and
#    srun's own words, after the first trial.
CaseCannotJudge() {
  NoReservations
  local row nodelist partition reason
  # NODELIST | PARTITION | what srun says
  for row in "n1|nosuchpart|Invalid partition name specified" \
    "nosuchnode|debug|Invalid node name specified"; do
    IFS='|' read -r nodelist partition reason <<<"$row"
    AskScheduler "$nodelist" "$partition" 600 1
    [[ $SCHED_CLASS == unjudged && $SCHED_REPLY == *"$reason"* ]] ||
      Fail "srun does not say '$reason' for $nodelist in $partition: $SCHED_REPLY"
    echo "srun itself: $SCHED_REPLY"
    RunProbe -- "$nodelist" "$partition" 600 1
    ExpectCannotJudge
    ExpectTrials 600
  done
}

# 8. A controller that does not answer (its process stopped) and one that is
#    gone, on a cluster of this case's own whose MessageTimeout keeps srun's
#    wait to seconds. The probe asks sinfo for the partition's state, which
#    fails after a wait of its own (about half of srun's) and leaves the
#    answer to the trials, then stops after the first failed trial: it takes
#    less than sinfo's wait and one and a half of srun's (a second trial
#    would add a whole one).
CaseController() {
  local dir pid row action reason deadline bound started state_seconds
  dir=$("$LIB_DIR/cluster.sh" start --set MessageTimeout=3 --owner $$) ||
    Fail "the controller's own cluster did not start"
  OnExit "'$LIB_DIR/cluster.sh' stop '$dir'"
  export SLURM_CONF=$dir/etc/slurm.conf
  pid=$(awk '$1 == "slurmctld" { print $2 }' "$dir/run/daemons")
  AskScheduler n1 debug 600 1
  StartsNow "$SCHED_CLASS" || Fail "the own cluster does not start a job now: $SCHED_REPLY"
  # ACTION | what srun says
  for row in "STOP|Socket timed out on send/recv operation" \
    "TERM|Unable to contact slurm controller (connect failure)"; do
    IFS='|' read -r action reason <<<"$row"
    kill -"$action" "$pid"
    if [[ $action == STOP ]]; then
      OnExit "kill -CONT $pid 2>/dev/null"
      deadline=$((SECONDS + 10))
      until [[ $(ProcState "$pid") == T ]]; do
        ((SECONDS < deadline)) || Fail "slurmctld did not stop"
        sleep 0.05
      done
    else
      deadline=$((SECONDS + 15))
      while [[ -n $(ProcState "$pid") && $(ProcState "$pid") != Z ]]; do
        ((SECONDS < deadline)) || Fail "slurmctld did not end"
        sleep 0.05
      done
    fi
    AskScheduler n1 debug 600 1
    [[ $SCHED_CLASS == unjudged && $SCHED_REPLY == *"$reason"* ]] ||
      Fail "srun does not say '$reason' with slurmctld after SIG$action: $SCHED_REPLY"
    echo "slurmctld after SIG$action: srun took $SCHED_SECONDS s: $SCHED_REPLY"
    started=$EPOCHREALTIME
    sinfo --noheader --partition=debug --format=%a >/dev/null 2>&1 &&
      Fail "sinfo answers with slurmctld after SIG$action"
    state_seconds=$(SecondsSince "$started")
    echo "slurmctld after SIG$action: sinfo took $state_seconds s"
    RunProbe -- n1 debug 600 1
    ExpectCannotJudge
    ExpectTrials 600
    bound=$(($(Millis "$state_seconds") + $(Millis "$SCHED_SECONDS") * 3 / 2))
    (($(Millis "$PROBE_SECONDS") < bound)) ||
      Fail "wallprobe took $PROBE_SECONDS s, not less than $((bound / 1000)).$((bound % 1000 / 100)) s"
    # The stopped controller goes on; the next row ends it.
    if [[ $action == STOP ]]; then kill -CONT "$pid"; fi
  done
}

# One-letter state of a process, empty when it is gone.
ProcState() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  printf '%s' "${stat%% *}"
}

case $CASE in
  idle) CaseIdle ;;
  reservation) CaseReservation "${3:-unset}" ;;
  busy) CaseBusy ;;
  too-many-tasks) CaseTooManyTasks ;;
  over-max-time) CaseOverMaxTime ;;
  node-range) CaseNodeRange ;;
  qos-max-wall) CaseQosMaxWall ;;
  metacharacters) CaseMetacharacters ;;
  cannot-judge) CaseCannotJudge ;;
  controller) CaseController ;;
  *) Fail "unknown case $CASE" ;;
esac
echo "PASS"
