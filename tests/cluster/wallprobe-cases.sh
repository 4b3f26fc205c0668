#!/usr/bin/env bash
# wallprobe against the test cluster's real srun.
#
#   wallprobe-cases.sh WALLPROBE CASE [TIME-FORMAT]
#
# CASE is one of idle, reservation (TIME-FORMAT: unset, relative or
# date-space, the caller's SLURM_TIME_FORMAT), node-range, busy,
# too-many-tasks, over-max-time, qos-max-wall, account-max-wall,
# account-grp-tres,
# metacharacters, cannot-judge, controller, memory, gpu, nodes,
# partition-state, partition-list, in-job, any-node, parallel.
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

# StartBlocker PARTITION NODE [SBATCH-OPTION...]: a batch job of 30 minutes
# on NODE, cancelled when the case ends; waits until it runs and sets
# BLOCKER_JOB and BLOCKER_END (its end, an epoch second).
StartBlocker() {
  local partition=$1 node=$2 state="" deadline=$((SECONDS + 30))
  shift 2
  BLOCKER_JOB=$(sbatch --parsable -p "$partition" -w "$node" -t 00:30:00 -o /dev/null "$@" --wrap 'sleep 600')
  OnExit "CancelJob $BLOCKER_JOB"
  until [[ $state == RUNNING ]]; do
    ((SECONDS < deadline)) || Fail "job $BLOCKER_JOB is not running after 30 s: $state"
    sleep 0.1
    state=$(squeue -h -j "$BLOCKER_JOB" -o %T)
  done
  BLOCKER_END=$(SLURM_TIME_FORMAT=%s squeue -h -j "$BLOCKER_JOB" -o %e)
  (($(date +%s) + TOLERANCE < BLOCKER_END)) || Fail "job $BLOCKER_JOB ends too soon: $(Epoch "$BLOCKER_END")"
  echo "job $BLOCKER_JOB (sbatch -p $partition -w $node $*) runs until $(Epoch "$BLOCKER_END")"
}

# 3. A running batch job holds every CPU for 30 minutes: even a one-second
#    job starts only when it ends.
CaseBusy() {
  NoReservations
  NothingQueued
  local cpus walltime=3600 t
  cpus=$(NodeCpus)
  StartBlocker debug n1 -n "$cpus"
  for t in "$walltime" 1; do
    AskScheduler n1 debug "$t" 1
    [[ $SCHED_CLASS == "start $BLOCKER_END" ]] || Fail "the scheduler would start $t s at '$SCHED_CLASS', not at the job's end"
  done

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

# RealJob EXPECTED PARTITION NODE TIME [SBATCH-OPTION...]: what a real batch
# job of that shape does: waits (at most 60 s: a loaded controller may
# leave the reason at None that long) until it is RUNNING, or
# PENDING for the reason EXPECTED names ("PENDING PartitionTimeLimit"; the
# scheduler may give another reason first), and sets REAL_STATE to what it
# saw last. The job is cancelled then (a pending job would push every later
# test-only start back).
RealJob() {
  local expected=$1 partition=$2 node=$3 time=$4 job state reason deadline=$((SECONDS + 60))
  shift 4
  job=$(sbatch --parsable -p "$partition" -w "$node" -t "$time" -o /dev/null "$@" --wrap 'sleep 600')
  OnExit "CancelJob $job"
  REAL_STATE=
  while [[ $REAL_STATE != "$expected" && $REAL_STATE != RUNNING ]] && ((SECONDS < deadline)); do
    sleep 0.2
    read -r state reason <<<"$(squeue -h -j "$job" -o '%T %r')"
    REAL_STATE=$state
    [[ $state != PENDING ]] || REAL_STATE="PENDING $reason"
  done
  CancelJob "$job"
  echo "a real job (sbatch -p $partition -w $node -t $time $*): $REAL_STATE"
}

# 5. Partition short has a MaxTime of 30 minutes, and EnforcePartLimits is
#    SLURM's default: srun --test-only starts any length now, while a real
#    job over MaxTime pends for ever (PartitionTimeLimit). The probe never
#    answers beyond MaxTime: one trial of MaxTime itself, and that as the
#    answer. So for partition debug (MaxTime one day) and twice that.
CaseOverMaxTime() {
  NoReservations
  NothingQueued
  local row partition walltime max
  for row in "short|3600" "debug|2-day"; do
    IFS='|' read -r partition walltime <<<"$row"
    max=$(PartitionMaxSeconds "$partition")
    [[ $walltime == 2-day ]] && walltime=$((2 * max))
    ((walltime > max)) || Fail "WALLTIME $walltime is not above MaxTime $max"
    if [[ $partition == short ]]; then
      Sweep n1 "$partition" "$walltime" 1
      [[ $SWEEP_TRUTH == INFINITE ]] || Fail "srun --test-only does not start every length now in $partition"
    else
      AskScheduler n1 "$partition" "$walltime" 1
      StartsNow "$SCHED_CLASS" || Fail "srun --test-only does not start $walltime s now: $SCHED_REPLY"
      echo "srun --test-only --time=$(HmsText "$walltime"): $SCHED_REPLY"
    fi
    RunProbe -- n1 "$partition" "$walltime" 1
    ExpectAnswer "$(printf '%02d:%02d:%02d:%02d' $((max / 86400)) $((max % 86400 / 3600)) $((max % 3600 / 60)) $((max % 60)))"
    ExpectTrials "$max"
    RunProbe -- --json n1 "$partition" "$walltime" 1
    [[ $PROBE_OUT == *'"seconds": '"$max"', '*'"limit": "partition MaxTime", "unchecked": null, '* ]] ||
      Fail "the JSON answer does not name the partition's MaxTime: $PROBE_OUT"
  done
  # What real jobs do in partition short: within MaxTime they run, beyond it
  # they wait for ever.
  max=$(PartitionMaxSeconds short)
  RealJob RUNNING short n1 $((max / 60))
  [[ $REAL_STATE == RUNNING ]] || Fail "a real job of MaxTime does not run: $REAL_STATE"
  RealJob "PENDING PartitionTimeLimit" short n1 $((max / 60 + 30))
  [[ $REAL_STATE == "PENDING PartitionTimeLimit" ]] || Fail "a real job over MaxTime: $REAL_STATE"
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

# 5c. Limits that leave a longer job pending instead of refusing it (no
#     DenyOnLimit): account lim's MaxWall (15 minutes, which root's
#     association there inherits) and QOS wall20soft's (20 minutes), which
#     takes the association's place when both apply. srun --test-only starts
#     every length now; a real job runs at the limit and pends beyond it. The
#     probe answers the limit in one trial, names it, and says nothing on
#     standard error; where sacctmgr cannot be asked, it answers as srun
#     does and says so.
CaseAccountMaxWall() {
  NoReservations
  NothingQueued
  local row options source reason limit max walltime=1800 expected
  local -a opts
  # OPTIONS | whose MaxWall applies | why a longer real job pends | the JSON's name of it
  for row in "--account=lim|account lim|AssocMaxWallDurationPerJobLimit|association MaxWall" \
    "--qos=wall20soft|QOS wall20soft|QOSMaxWallDurationPerJobLimit|QOS MaxWall" \
    "--account=lim --qos=wall20soft|QOS wall20soft|QOSMaxWallDurationPerJobLimit|QOS MaxWall"; do
    IFS='|' read -r options source reason limit <<<"$row"
    read -ra opts <<<"$options"
    if [[ $source == account* ]]; then
      max=$(LimitSeconds "$(sacctmgr -n -P show assoc where account=lim user=root format=MaxWall)")
    else
      max=$(LimitSeconds "$(sacctmgr -n -P show qos wall20soft format=MaxWall)")
    fi
    echo "$options: MaxWall of $source $max s"
    ((max < walltime)) || Fail "MaxWall $max s is not below WALLTIME $walltime"
    Sweep n1 debug "$walltime" 1 "${opts[@]}"
    [[ $SWEEP_TRUTH == INFINITE ]] || Fail "srun --test-only does not start every length now with $options"
    expected=$(printf '%02d:%02d:%02d:%02d' $((max / 86400)) $((max % 86400 / 3600)) $((max % 3600 / 60)) $((max % 60)))
    RunProbe -- "${opts[@]}" n1 debug "$walltime" 1
    ExpectAnswer "$expected"
    ExpectTrials "$max"
    [[ -z $PROBE_ERR ]] || Fail "wallprobe said on standard error: $PROBE_ERR"
    RunProbe -- --json "${opts[@]}" n1 debug "$walltime" 1
    [[ $PROBE_OUT == *'"seconds": '"$max"', '*'"limit": "'"$limit"'", "unchecked": null, '* ]] ||
      Fail "the JSON answer does not name the $limit: $PROBE_OUT"
    RealJob RUNNING debug n1 $((max / 60)) "${opts[@]}"
    [[ $REAL_STATE == RUNNING ]] || Fail "a real job of MaxWall does not run: $REAL_STATE"
    RealJob "PENDING $reason" debug n1 $((max / 60 + 1)) "${opts[@]}"
    [[ $REAL_STATE == "PENDING $reason" ]] || Fail "a real job over MaxWall: $REAL_STATE"
  done
  # A client whose configuration names no accounting: sacctmgr cannot be
  # asked, so the trials decide, and the probe says what it did not check.
  sed 's|^AccountingStorageType=.*|AccountingStorageType=accounting_storage/none|' "$SLURM_CONF" >"$SCRATCH/slurm.conf"
  RunProbe SLURM_CONF="$SCRATCH/slurm.conf" -- --account=lim n1 debug "$walltime" 1
  ExpectAnswer INFINITE
  [[ $PROBE_ERR == "wallprobe: not checked: QOS and association limits (sacctmgr failed)" ]] ||
    Fail "wallprobe does not say what it did not check: '$PROBE_ERR'"
  RunProbe SLURM_CONF="$SCRATCH/slurm.conf" -- --json --account=lim n1 debug "$walltime" 1
  [[ $PROBE_OUT == *'"limit": null, "unchecked": "QOS and association limits (sacctmgr failed)", '* ]] ||
    Fail "the JSON answer does not say what was not checked: $PROBE_OUT"
}

# 5d. Account cap's GrpTRES (cpu=1) holds a job of two tasks back for ever
#     (AssocGrpCpuLimit) while srun --test-only starts it now at every
#     length: the probe answers UNAVAILABLE without a trial, and --json
#     names the limit. A job of one task is within it, and probed as any.
CaseAccountGrpTres() {
  NoReservations
  NothingQueued
  local walltime=600 grp_tres
  grp_tres=$(sacctmgr -n -P show assoc where account=cap user= format=GrpTRES)
  echo "account cap: GrpTRES $grp_tres"
  [[ $grp_tres == cpu=1 ]] || Fail "account cap has GrpTRES '$grp_tres', not cpu=1"
  Sweep n1 debug "$walltime" 2 --account=cap
  [[ $SWEEP_TRUTH == INFINITE ]] || Fail "srun --test-only does not start every length now with --account=cap"
  RunProbe -- --account=cap n1 debug "$walltime" 2
  ExpectAnswer UNAVAILABLE
  ExpectTrials
  [[ -z $PROBE_ERR ]] || Fail "wallprobe said on standard error: $PROBE_ERR"
  RunProbe -- --json --account=cap n1 debug "$walltime" 2
  [[ $PROBE_OUT == *'"trials": 0, '*'"limit": "association GrpTRES cpu=1", "unchecked": null, '* ]] ||
    Fail "the JSON answer does not name the account's GrpTRES: $PROBE_OUT"
  RealJob "PENDING AssocGrpCpuLimit" debug n1 10 --account=cap -n 2
  [[ $REAL_STATE == "PENDING AssocGrpCpuLimit" ]] || Fail "a real job of two tasks: $REAL_STATE"
  RunProbe -- --account=cap n1 debug "$walltime" 1
  ExpectAnswer INFINITE
  ExpectTrials "$walltime"
  RealJob RUNNING debug n1 10 --account=cap -n 1
  [[ $REAL_STATE == RUNNING ]] || Fail "a real job of one task does not run: $REAL_STATE"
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

# ShapeRows NODELIST PARTITION WALLTIME NTASKS ROW...: for each ROW,
# "OPTIONS|TRUTH" (OPTIONS: the job's shape, blank-separated, maybe none),
# the sweep of srun --test-only with those options must find TRUTH, so that
# the cluster is as the case needs it: INFINITE, UNAVAILABLE, a window, or
# "blocked": nothing starts now, everything when the StartBlocker job ends.
# Then wallprobe with the same options must give the sweep's answer (a
# window: within TOLERANCE of it), each option must reach every srun call as
# one argument (a --nodes=N replacing --nodes=1), and with --json the same
# answer must come with a safe value that the sweep saw start now.
ShapeRows() {
  local nodelist=$1 partition=$2 walltime=$3 ntasks=$4 row options truth answer option plain shown
  shift 4
  for row in "$@"; do
    IFS='|' read -r options truth <<<"$row"
    read -ra options <<<"$options"
    shown="wallprobe ${options[*]}${options[*]:+ }$nodelist $partition $walltime $ntasks"
    Sweep "$nodelist" "$partition" "$walltime" "$ntasks" "${options[@]}"
    case $truth in
      window) [[ $SWEEP_TRUTH =~ ^[0-9]+$ ]] ;;
      blocked) [[ $SWEEP_TRUTH == UNAVAILABLE && $SWEEP_LATER == "start $BLOCKER_END" ]] ;;
      *) [[ $SWEEP_TRUTH == "$truth" ]] ;;
    esac || Fail "the sweep found $SWEEP_TRUTH, not the $truth this case is built for"

    RunProbe -- "${options[@]}" "$nodelist" "$partition" "$walltime" "$ntasks"
    echo "=> $shown: $PROBE_OUT; sweep: $SWEEP_TRUTH"
    case $SWEEP_TRUTH in
      INFINITE | UNAVAILABLE) ExpectAnswer "$SWEEP_TRUTH" ;;
      *)
        answer=$(DhmsSeconds "$PROBE_OUT") || Fail "wallprobe printed '$PROBE_OUT' (status $PROBE_STATUS), not a wall time"
        [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe exited with $PROBE_STATUS"
        ((answer - SWEEP_TRUTH <= TOLERANCE && SWEEP_TRUTH - answer <= TOLERANCE)) ||
          Fail "wallprobe's $answer s is not within $TOLERANCE s of the sweep's $SWEEP_TRUTH s"
        ;;
    esac
    ((${#options[@]} == 0)) || ExpectInEveryCall "${options[@]}"
    for option in "${options[@]}"; do
      [[ $option != --nodes=* ]] || ExpectInNoCall --nodes=1
    done

    plain=$PROBE_OUT
    RunProbe -- --json "${options[@]}" "$nodelist" "$partition" "$walltime" "$ntasks"
    echo "=> ${shown/wallprobe/wallprobe --json}: $PROBE_OUT"
    [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe --json exited with $PROBE_STATUS"
    local object='^\{"answer": "([^"]*)", "seconds": ([0-9]+), "starts_now_seconds": ([0-9]+), "trials": ([0-9]+), "partition": "([^"]*)", "nodelist": "([^"]*)", "limit": null, "unchecked": null, "reason": (null|"[^"]*")\}$'
    [[ $PROBE_OUT =~ $object ]] || Fail "not the JSON object of an answer: $PROBE_OUT"
    local -a got=("${BASH_REMATCH[@]:1}")
    local safe=${got[2]} seconds
    case ${got[0]} in
      INFINITE) seconds=$walltime ;;
      UNAVAILABLE) seconds=0 ;;
      *) seconds=$(DhmsSeconds "${got[0]}") || Fail "the JSON answer '${got[0]}' is no wall time" ;;
    esac
    [[ ${got[0]} == "$plain" && ${got[1]} == "$seconds" && ${got[3]} == "${#PROBE_CALLS[@]}" &&
      ${got[4]} == "$partition" && ${got[5]} == "$nodelist" ]] ||
      Fail "the JSON object does not match the answer '$plain' ($seconds s), ${#PROBE_CALLS[@]} trials, $partition, $nodelist"
    case $SWEEP_TRUTH in
      INFINITE) ((safe == walltime)) ;;
      UNAVAILABLE) ((safe == 0)) ;;
      *) ((safe <= SWEEP_TRUTH && safe >= SWEEP_TRUTH - TOLERANCE)) ;;
    esac || Fail "starts_now_seconds $safe does not fit the sweep's $SWEEP_TRUTH"
  done
}

# 9. A job holds all but 300 MB of n1's memory (it is consumable) and one
#    CPU: a job that needs more memory than is free starts only when that
#    job ends, one that needs less starts now. Without a memory request the
#    probe asks for the default per CPU, which fits.
CaseMemory() {
  NoReservations
  NothingQueued
  local memory free=300
  memory=$(scontrol show node n1 -o | sed -n 's/.* RealMemory=\([0-9]*\) .*/\1/p')
  StartBlocker debug n1 -n 1 --mem=$((memory - free))M
  ShapeRows n1 debug 1800 1 \
    "--mem=$((3 * free))M|blocked" \
    "--mem-per-cpu=$((3 * free))M|blocked" \
    "--mem=$((free / 3))M|INFINITE" \
    "|INFINITE"
}

# 10. Node n2 has two GPUs, a count with no device behind them; a job holds
#     one. A job that needs both starts only when that job ends, one that
#     needs one starts now.
CaseGpu() {
  NoReservations
  NothingQueued
  StartBlocker pair n2 -n 1 --gres=gpu:1
  ShapeRows n2 pair 1800 1 \
    "--gres=gpu:2|blocked" \
    "--gpus=2|blocked" \
    "--gres=gpu:1|INFINITE"
}

# 11. A maintenance reservation on n2 alone, 10 minutes and most of a minute
#     ahead: a job over both nodes of partition pair has a window of 10
#     minutes (near enough for a short sweep, so that the window cannot
#     shrink by a minute between the sweep and the probes), while the one-node job of node list n[1-2] runs on n1 (srun
#     drops n2) and starts now with any wall time.
CaseNodes() {
  NoReservations
  NothingQueued
  local name=jobtools_maint_$$
  scontrol create reservation reservationname="$name" \
    starttime="$(date --date=@$(($(date +%s) + 10 * 60 + 59)) +%FT%T)" \
    duration=60 nodes=n2 users=root flags=maint >/dev/null
  OnExit "scontrol delete reservationname=$name"
  ShapeRows 'n[1-2]' pair 1200 2 \
    "--nodes=2|window" \
    "|INFINITE"
}

# 12. Partition downp is down over nodes that are up (and idle, as every
#     case finds them): srun --test-only alone
#     would start a job now, while a real job stays pending (PartitionDown).
#     The probe reads the partition's state and answers UNAVAILABLE without
#     asking srun; so for a partition that is drained or inactive (which
#     srun refuses: "Required partition not available"). Once the partition
#     is up the search runs as always.
CasePartitionState() {
  NoReservations
  NothingQueued
  local row state shown answer json json_reason job reason="" deadline
  [[ $(sinfo --noheader --partition=downp --format=%a) == down ]] || Fail "partition downp is not down"
  OnExit "scontrol update partitionname=downp state=DOWN"
  Sweep n1 downp 1800 1
  [[ $SWEEP_TRUTH == INFINITE ]] || Fail "srun --test-only alone does not start a job in the down partition now"
  # State as set | as sinfo shows it | answer
  for row in "DOWN|down|UNAVAILABLE" "DRAIN|drain|UNAVAILABLE" "INACTIVE|inactive|UNAVAILABLE" "UP|up|INFINITE"; do
    IFS='|' read -r state shown answer <<<"$row"
    scontrol update partitionname=downp state="$state"
    [[ $(sinfo --noheader --partition=downp --format=%a) == "$shown" ]] ||
      Fail "partition downp set $state shows as '$(sinfo --noheader --partition=downp --format=%a)', not $shown"
    AskScheduler n1 downp 1800 1
    echo "partition downp $shown: srun --test-only alone: $SCHED_REPLY"
    RunProbe -- n1 downp 1800 1
    ExpectAnswer "$answer"
    if [[ $answer == UNAVAILABLE ]]; then ExpectTrials; else ExpectTrials 1800; fi
    RunProbe -- --json n1 downp 1800 1
    if [[ $answer == UNAVAILABLE ]]; then
      json='"seconds": 0, "starts_now_seconds": 0, "trials": 0'
      json_reason='"partition closed (sinfo: down, drain or inactive)"'
    else
      json='"seconds": 1800, "starts_now_seconds": 1800, "trials": 1'
      json_reason=null
    fi
    ExpectAnswer "{\"answer\": \"$answer\", $json, \"partition\": \"downp\", \"nodelist\": \"n1\", \"limit\": null, \"unchecked\": null, \"reason\": $json_reason}"
  done
  # What a real job does in the down partition. It would push every later
  # test-only start back, so it comes last.
  scontrol update partitionname=downp state=DOWN
  job=$(sbatch --parsable -p downp -w n1 -n 1 -t 00:10:00 -o /dev/null --wrap 'sleep 600')
  OnExit "CancelJob $job"
  deadline=$((SECONDS + 15))
  until [[ $reason == PartitionDown ]]; do
    ((SECONDS < deadline)) || Fail "job $job in partition downp: '$(squeue -h -j "$job" -o '%T %r')', not pending for PartitionDown"
    sleep 0.1
    reason=$(squeue -h -j "$job" -t PENDING -o %r)
  done
  echo "a real job in partition downp: $(squeue -h -j "$job" -o '%T (%r)')"
}

# 13. A partition list with a closed member: n2 is in downp (down) and not in
#     debug. Asked about downp,debug, srun places the job in downp and starts
#     it now, while a real job pends (PartitionDown); the probe asks about
#     debug alone, where n2 is not, and srun refuses: UNAVAILABLE. n1, which is in both
#     partitions of downp,pair, still starts now in pair, as a real job does.
CasePartitionList() {
  NoReservations
  NothingQueued
  [[ $(sinfo --noheader --partition=downp --format=%a) == down ]] || Fail "partition downp is not down"
  AskScheduler n2 downp,debug 1800 1
  StartsNow "$SCHED_CLASS" || Fail "srun does not start n2 in downp,debug now: $SCHED_REPLY"
  echo "srun --test-only --nodelist=n2 --partition=downp,debug: $SCHED_REPLY"
  RunProbe -- --json n2 downp,debug 1800 1
  [[ $PROBE_STATUS == 0 && $PROBE_OUT == '{"answer": "UNAVAILABLE", '*'"reason": "allocation failure: '* ]] ||
    Fail "n2 in downp,debug: $PROBE_OUT"
  ExpectInEveryCall --partition=debug
  RunProbe -- n1 downp,pair 1800 1
  ExpectAnswer INFINITE
  ExpectInEveryCall --partition=pair
  RealJob RUNNING downp,pair n1 10
  [[ $REAL_STATE == RUNNING ]] || Fail "a real job for n1 in downp,pair: $REAL_STATE"
  # Pending for a minute: the controller names PartitionDown on its next
  # pass over the queue, which a loaded one may not make within the minute
  # (the reason stays None); either way the job did not start.
  RealJob "PENDING PartitionDown" downp,debug n2 10
  [[ $REAL_STATE == "PENDING PartitionDown" || $REAL_STATE == "PENDING None" ]] ||
    Fail "a real job for n2 in downp,debug: $REAL_STATE"
}

# 14. A probe run inside a real job answers as outside: the job's own shape
#     (-c2 --mem=1500M, in SLURM_CPUS_PER_TASK, SLURM_MEM_PER_NODE, ...)
#     must not reach the trials. A job holding one CPU and 600 MB of n2
#     makes the difference show: a job of that shape would not fit beside
#     it, a one-task job does.
CaseInJob() {
  NoReservations
  NothingQueued
  local outside job deadline=$((SECONDS + 60))
  StartBlocker pair n2 -n 1 --mem=600M
  RunProbe -- --json n2 pair 1800 1
  outside=$PROBE_OUT
  [[ $outside == '{"answer": "INFINITE", '* ]] || Fail "outside a job: $outside"
  # The job runs the probe with the logging srun, and says what it saw.
  {
    echo '#!/usr/bin/env bash'
    # shellcheck disable=SC2016 # the job's own $PATH
    printf 'PATH=%q:$PATH %q --json n2 pair 1800 1 >%q 2>&1\n' "$SCRATCH/bin" "$WALLPROBE" "$SCRATCH/in-job.out"
    printf 'env | grep -E "^SLURM_(CPUS_PER_TASK|MEM_PER_NODE|JOB_ID)=" | sort | tr "\\n" " " >%q\n' "$SCRATCH/in-job.env"
  } >"$SCRATCH/in-job.sh"
  chmod +x "$SCRATCH/in-job.sh"
  job=$(sbatch --parsable -p pair -w n1 -c 2 --mem=1500M -t 10 -o /dev/null "$SCRATCH/in-job.sh")
  OnExit "CancelJob $job"
  until [[ -s $SCRATCH/in-job.env && -z $(squeue -h -j "$job" -o %T 2>/dev/null) ]]; do
    ((SECONDS < deadline)) || Fail "job $job did not finish: $(squeue -h -j "$job" -o '%T %r')"
    sleep 0.2
  done
  echo "inside job $job ($(<"$SCRATCH/in-job.env")): $(<"$SCRATCH/in-job.out")"
  echo "outside: $outside"
  [[ $(<"$SCRATCH/in-job.env") == *SLURM_CPUS_PER_TASK=2* ]] || Fail "the job's environment does not hold its shape"
  [[ $(<"$SCRATCH/in-job.out") == "$outside" ]] || Fail "inside a job the probe answers otherwise"
}

# 15. Any node of a partition: the empty NODELIST. n2's two GPUs are free, n1
#     has none. A job that needs 1 GB and both GPUs can start now on n2,
#     which the sweep (srun --test-only with an empty node list) finds and
#     the probe with the empty NODELIST answers; the node list n[1-2] asks
#     for a one-node job on the node srun keeps, n1, and gets the sweep's
#     answer for that.
CaseAnyNode() {
  NoReservations
  NothingQueued
  ShapeRows '' pair 1800 1 "--mem=1G --gres=gpu:2|INFINITE"
  Sweep 'n[1-2]' pair 1800 1 --mem=1G --gres=gpu:2
  RunProbe -- --mem=1G --gres=gpu:2 'n[1-2]' pair 1800 1
  ExpectAnswer "$SWEEP_TRUTH"
}

# 16. Probes at once: each trial is judged from the moment its answer came,
#     so however slow the answers get when many probes ask together, they
#     all give the same answer: the window before a maintenance reservation
#     20 minutes and a half ahead. PARALLEL_PROBES (default 20) is how
#     many.
CaseParallel() {
  NoReservations
  NothingQueued
  local name=jobtools_maint_$$ count=${PARALLEL_PROBES:-20} i
  scontrol create reservation reservationname="$name" \
    starttime="$(date --date=@$(($(date +%s) + 20 * 60 + 30)) +%FT%T)" \
    duration=60 nodes=n1 users=root flags=maint >/dev/null
  OnExit "scontrol delete reservationname=$name"
  for ((i = 0; i < count; i++)); do
    PATH="$SCRATCH/bin:$PATH" "$WALLPROBE" n1 debug 3600 1 >"$SCRATCH/parallel.$i" 2>&1 &
  done
  wait
  echo "$count probes at once:"
  sort "$SCRATCH"/parallel.* | uniq -c
  [[ $(sort -u "$SCRATCH"/parallel.* | wc -l) == 1 ]] || Fail "the probes gave different answers"
  DhmsSeconds "$(<"$SCRATCH/parallel.0")" >/dev/null || Fail "not a window: $(<"$SCRATCH/parallel.0")"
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
  account-max-wall) CaseAccountMaxWall ;;
  account-grp-tres) CaseAccountGrpTres ;;
  metacharacters) CaseMetacharacters ;;
  cannot-judge) CaseCannotJudge ;;
  controller) CaseController ;;
  memory) CaseMemory ;;
  gpu) CaseGpu ;;
  nodes) CaseNodes ;;
  partition-state) CasePartitionState ;;
  partition-list) CasePartitionList ;;
  in-job) CaseInJob ;;
  any-node) CaseAnyNode ;;
  parallel) CaseParallel ;;
  *) Fail "unknown case $CASE" ;;
esac
echo "PASS"
