# shellcheck shell=bash disable=SC2034 # sets variables for the scripts that source it
# Shared by the scheduler test scripts (sourced): finds the running test
# cluster, gives each test a scratch directory and an srun that logs its
# command lines, and holds the small conversions and checks the cases use.
#
# Every expected answer is derived from what the scheduler itself reports
# (sinfo, scontrol, squeue, or srun --test-only asked directly); scheduler
# times are read with SLURM_TIME_FORMAT=%s so that they are epoch seconds.

LIB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
CLEANUPS=()

Fail() { echo "FAIL: $*"; exit 1; }
# A skip's reason also goes to JOBTOOLS_SKIP_FILE, which ctest shows after
# the run, and in CI fails it (see tests/skip-reasons.sh).
Skip() {
  echo "SKIP: $*"
  echo "scheduler tests (label slurm): $*" >>"${JOBTOOLS_SKIP_FILE:-/dev/null}"
  exit 77
}

# Run the registered clean-up commands (newest first), then remove the
# scratch directory.
CleanUp() {
  local i
  for ((i = ${#CLEANUPS[@]} - 1; i >= 0; i--)); do
    eval "${CLEANUPS[i]}" || true
  done
  [[ -n ${SCRATCH:-} ]] && rm -rf -- "$SCRATCH"
}
OnExit() { CLEANUPS+=("$1"); }

# Attach to the fixture's cluster (CLUSTER_ENV_FILE names it), or skip when
# SLURM is not installed here.
UseCluster() {
  local env_file=${CLUSTER_ENV_FILE:?CLUSTER_ENV_FILE is not set} why
  if [[ ! -f $env_file ]]; then
    why=$("$LIB_DIR/cluster.sh" check --accounting) || Skip "$why"
    Fail "no test cluster: its set-up test failed or did not run"
  fi
  CLUSTER_DIR=$(sed -n 's/^CLUSTER_DIR=//p' "$env_file")
  export SLURM_CONF=$CLUSTER_DIR/etc/slurm.conf
  [[ -f $SLURM_CONF ]] || Fail "the test cluster in $CLUSTER_DIR has gone"

  SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/jobtools-slurm-test.XXXXXX")
  trap CleanUp EXIT
  trap 'exit 1' INT TERM HUP
  cd "$SCRATCH" || exit 1

  # A logging srun first on PATH: one line per call, the SLURM_TIME_FORMAT
  # it saw and then every argument, each shell-quoted.
  REAL_SRUN=$(command -v srun)
  SRUN_LOG=$SCRATCH/srun.log
  mkdir "$SCRATCH/bin"
  cat >"$SCRATCH/bin/srun" <<EOF
#!/usr/bin/env bash
{
  if [[ -v SLURM_TIME_FORMAT ]]; then printf 'SLURM_TIME_FORMAT=%q' "\$SLURM_TIME_FORMAT"
  else printf 'SLURM_TIME_FORMAT-unset'; fi
  printf ' %q' "\$@"
  printf '\n'
} >>'$SRUN_LOG'
exec '$REAL_SRUN' "\$@"
EOF
  chmod +x "$SCRATCH/bin/srun"

  # Each test starts from the same cluster, whatever ran before it: no job
  # queued and both nodes idle. A job that an earlier case cancelled may
  # still be leaving its node (longer on a loaded machine), and the
  # backfill scheduler clears its plans for jobs that have gone at its next
  # run, a second later. The nodes are listed all together: asked about
  # one node alone (sinfo -n), slurmctld 22.05 may go on giving its
  # allocation as it was before srun --test-only calls ("mix" with nothing
  # running) until some client lists every node.
  local deadline=$((SECONDS + 30)) states jobs
  until states=$(sinfo -h -N -o '%N %t' | sort -u) && jobs=$(squeue -h -o '%i %T %N' | paste -sd ';') &&
    [[ -z $jobs && -z $(awk '$2 != "idle"' <<<"$states") ]]; do
    ((SECONDS < deadline)) ||
      Fail "the nodes are not idle, or jobs are left, after 30 s: $(paste -sd ' ' <<<"$states"); jobs: $jobs"
    sleep 0.1
  done
}

# The start of a sacct window (--starttime) that holds only the jobs the
# test is about to run. sacct counts whole seconds and lists the jobs that
# ended in the window's first second too, so the window opens at the next
# second, when every earlier job has ended (UseCluster waited for them).
AccountingSince() {
  local now
  now=$(date +%s)
  while (($(date +%s) == now)); do sleep 0.05; done
  date --date="@$((now + 1))" +%Y-%m-%dT%H:%M:%S
}

ClusterInfo() { sed -n "s/^$1=//p" "$CLUSTER_DIR/cluster.info"; }

# --- conversions ---------------------------------------------------------

# "HH:MM:SS" (hours not reduced to days, as srun --time gets it) to seconds.
HmsSeconds() {
  local h m s
  IFS=: read -r h m s <<<"$1"
  echo $((10#$h * 3600 + 10#$m * 60 + 10#$s))
}

# "DD:HH:MM:SS" (wallprobe's answer) to seconds; fails on anything else.
DhmsSeconds() {
  [[ $1 =~ ^([0-9]{2,}):([0-9]{2}):([0-9]{2}):([0-9]{2})$ ]] || return 1
  echo $(((10#${BASH_REMATCH[1]} * 24 + 10#${BASH_REMATCH[2]}) * 3600 +
    10#${BASH_REMATCH[3]} * 60 + 10#${BASH_REMATCH[4]}))
}

# A SLURM time limit as sinfo prints it ("D-HH:MM:SS", "HH:MM:SS", "MM:SS")
# to seconds.
LimitSeconds() {
  local days=0 rest=$1 h=0 m s
  [[ $rest == *-* ]] && { days=${rest%%-*}; rest=${rest#*-}; }
  case $rest in
    *:*:*) IFS=: read -r h m s <<<"$rest" ;;
    *:*) IFS=: read -r m s <<<"$rest" ;;
    *) Fail "cannot read the time limit '$1'" ;;
  esac
  echo $(((10#$days * 24 + 10#$h) * 3600 + 10#$m * 60 + 10#$s))
}

# Seconds since STARTED (an EPOCHREALTIME), to a millisecond.
SecondsSince() {
  local us=$((${EPOCHREALTIME/./} - ${1/./}))
  printf '%d.%03d' $((us / 1000000)) $((us / 1000 % 1000))
}

# Milliseconds in a SecondsSince text.
Millis() { echo $((10#${1%.*} * 1000 + 10#${1#*.})); }

# Seconds as srun's --time text: unreduced hours.
HmsText() { printf '%02d:%02d:%02d' $(($1 / 3600)) $(($1 % 3600 / 60)) $(($1 % 60)); }

# --- the scheduler's own answers ------------------------------------------

NodeCpus() { scontrol show node n1 -o | sed -n 's/.* CPUTot=\([0-9]*\) .*/\1/p'; }
PartitionMaxSeconds() { LimitSeconds "$(sinfo -h -p "$1" -o %l)"; }

# Why srun --test-only refuses a request that it did judge: the request's
# size, time or policy. Every other failure (no controller, an unknown node
# or partition) says that the request could not be judged.
readonly REFUSALS=(
  "Requested node configuration is not available"
  "Requested time limit is invalid"
  "More processors requested than permitted"
  "Job violates accounting/QOS policy"
)

# AskScheduler NODELIST PARTITION SECONDS NTASKS [OPTION...]: ask srun
# --test-only directly, with the arguments wallprobe passes (OPTIONs are the
# job's shape, each one argument; a --nodes=N among them replaces
# --nodes=1), and classify its answer, whichever line carries it, into
# SCHED_CLASS: "start EPOCH" when it names a start time, "refused" for an
# allocation failure with one of the REFUSALS, otherwise "unjudged". Its
# reply goes to SCHED_REPLY, its first line without surrounding blanks to
# SCHED_FIRST_LINE, and how long it took (seconds, to a millisecond) to
# SCHED_SECONDS.
AskScheduler() {
  local nodelist=$1 partition=$2 seconds=$3 ntasks=$4 started line reason nodes=--nodes=1 option
  local options=()
  shift 4
  for option in "$@"; do
    case $option in
      --nodes=*) nodes=$option ;;
      *) options+=("$option") ;;
    esac
  done
  started=$EPOCHREALTIME
  SCHED_REPLY=$(SLURM_TIME_FORMAT=%s "$REAL_SRUN" --test-only "$nodes" "${options[@]}" \
    --nodelist="$nodelist" --partition="$partition" --ntasks="$ntasks" \
    --time="$(HmsText "$seconds")" 2>&1) || true
  SCHED_SECONDS=$(SecondsSince "$started")
  SCHED_FIRST_LINE=$(sed -n '1{s/^[[:space:]]*//;s/[[:space:]]*$//;p;}' <<<"$SCHED_REPLY")
  SCHED_CLASS=unjudged
  while IFS= read -r line; do
    if [[ $line =~ ^srun:\ Job\ [0-9]+\ to\ start\ at\ ([0-9]+)\  ]]; then
      SCHED_CLASS="start ${BASH_REMATCH[1]}"
      return
    fi
    [[ $line == "allocation failure: "* ]] || continue
    for reason in "${REFUSALS[@]}"; do
      [[ $line == "allocation failure: $reason"* ]] && { SCHED_CLASS=refused; return 0; }
    done
  done <<<"$SCHED_REPLY"
  return 0
}

# Whether the scheduler's answer CLASS (from AskScheduler) is a start within
# TOLERANCE seconds of now, as wallprobe counts starting now.
StartsNow() {
  [[ $1 == start\ * ]] || return 1
  local start=${1#start }
  ((start - $(date +%s) <= TOLERANCE))
}

# Sweep NODELIST PARTITION WALLTIME NTASKS [OPTION...]: the truth a probe
# is measured against, found without bisection. Asks srun --test-only (as
# AskScheduler) for one second and then for every whole minute up to
# WALLTIME (SLURM counts limits in whole minutes, and a limit between two
# minutes is the later one), and sets SWEEP_TRUTH to INFINITE when all of
# them start now, UNAVAILABLE when none does, and otherwise to the longest
# that does, in seconds. The trials that start now must be the shortest
# ones. SWEEP_LATER holds the distinct answers of the others ("start EPOCH"
# or "refused"), SWEEP_CALLS how many calls it made.
Sweep() {
  local nodelist=$1 partition=$2 walltime=$3 ntasks=$4 t longest=0 refused_or_later=0
  shift 4
  local -A later=()
  SWEEP_CALLS=0
  for t in 1 $(seq 60 60 "$walltime"); do
    AskScheduler "$nodelist" "$partition" "$t" "$ntasks" "$@"
    SWEEP_CALLS=$((SWEEP_CALLS + 1))
    if StartsNow "$SCHED_CLASS"; then
      ((refused_or_later == 0)) ||
        Fail "the sweep found $t s starting now after a shorter trial that did not: $SCHED_REPLY"
      longest=$t
    else
      [[ $SCHED_CLASS != unjudged ]] || Fail "srun could not judge $t s: $SCHED_REPLY"
      refused_or_later=1
      later[$SCHED_CLASS]=1
    fi
  done
  SWEEP_LATER=${!later[*]}
  if ((longest == walltime)); then
    SWEEP_TRUTH=INFINITE
  elif ((longest == 0)); then
    SWEEP_TRUTH=UNAVAILABLE
  else
    SWEEP_TRUTH=$longest
  fi
  local class later_text=
  for class in "${!later[@]}"; do
    [[ $class == start\ * ]] && class="start at $(date --date="@${class#start }" +%FT%T)"
    later_text+="${later_text:+, }$class"
  done
  echo "sweep of srun --test-only $*${*:+ }(1 s and every minute to $walltime s, $SWEEP_CALLS calls): $SWEEP_TRUTH${later_text:+; the longer ones: $later_text}"
}

# --- running the probe ------------------------------------------------------

# RunProbe [ENV-ARGS...] -- WALLPROBE-ARGS...: runs wallprobe with the logging
# srun first on PATH; ENV-ARGS go to env(1) (VAR=VALUE or -u VAR). Sets
# PROBE_START (epoch second just before the run), PROBE_OUT, PROBE_ERR,
# PROBE_STATUS, PROBE_TRIALS (the --time of every srun call, in seconds,
# in order), PROBE_FORMATS (the SLURM_TIME_FORMAT each call saw) and
# PROBE_CALLS (the logged calls), and PROBE_SECONDS (how long it ran, to a
# millisecond).
RunProbe() {
  local env_args=() started
  while [[ $1 != -- ]]; do env_args+=("$1"); shift; done
  shift
  : >"$SRUN_LOG"
  PROBE_START=$(date +%s)
  PROBE_STATUS=0
  started=$EPOCHREALTIME
  env "${env_args[@]}" PATH="$SCRATCH/bin:$PATH" "$WALLPROBE" "$@" \
    >"$SCRATCH/probe.out" 2>"$SCRATCH/probe.err" || PROBE_STATUS=$?
  PROBE_SECONDS=$(SecondsSince "$started")
  PROBE_OUT=$(<"$SCRATCH/probe.out")
  PROBE_ERR=$(<"$SCRATCH/probe.err")
  mapfile -t PROBE_CALLS <"$SRUN_LOG"
  PROBE_TRIALS=()
  PROBE_FORMATS=()
  local call hms
  for call in "${PROBE_CALLS[@]}"; do
    hms=$(sed -n 's/.* --time=\([0-9:]*\)\( .*\)\{0,1\}$/\1/p' <<<"$call")
    PROBE_TRIALS+=("$(HmsSeconds "$hms")")
    PROBE_FORMATS+=("${call%% *}")
  done
  echo "wallprobe $(printf '%q ' "$@")-> '$PROBE_OUT' (status $PROBE_STATUS, $PROBE_SECONDS s)"
  echo "  trials (s): ${PROBE_TRIALS[*]}"
  [[ -z $PROBE_ERR ]] || echo "  stderr: $PROBE_ERR"
}

# The probe printed exactly EXPECTED and exited with 0.
ExpectAnswer() {
  [[ $PROBE_STATUS == 0 ]] || Fail "wallprobe exited with $PROBE_STATUS"
  [[ $(wc -l <"$SCRATCH/probe.out") == 1 ]] || Fail "wallprobe printed not exactly one line: '$PROBE_OUT'"
  [[ $PROBE_OUT == "$1" ]] || Fail "wallprobe answered '$PROBE_OUT', expected '$1'"
}

# The probe gave no answer but status 2 and one line naming srun's own first
# line (SCHED_FIRST_LINE of the same request asked directly).
ExpectCannotJudge() {
  local expected="wallprobe: no answer from the scheduler: $SCHED_FIRST_LINE"
  [[ $PROBE_STATUS == 2 ]] || Fail "wallprobe exited with $PROBE_STATUS, not 2"
  [[ $(wc -l <"$SCRATCH/probe.out") == 1 ]] || Fail "wallprobe printed not exactly one line: '$PROBE_OUT'"
  [[ -n $SCHED_FIRST_LINE ]] || Fail "srun said nothing to compare with"
  [[ $PROBE_OUT == "$expected" ]] || Fail "wallprobe printed '$PROBE_OUT', expected '$expected'"
}

# Every srun call carried each ARG as one argument of its own, unchanged.
ExpectInEveryCall() {
  local call arg
  ((${#PROBE_CALLS[@]})) || Fail "wallprobe called srun not at all"
  for call in "${PROBE_CALLS[@]}"; do
    for arg in "$@"; do
      [[ " $call " == *" $(printf '%q' "$arg") "* ]] || Fail "srun ran without '$arg': $call"
    done
  done
}

# No srun call carried ARG.
ExpectInNoCall() {
  local call
  for call in "${PROBE_CALLS[@]}"; do
    [[ " $call " != *" $(printf '%q' "$1") "* ]] || Fail "srun ran with '$1': $call"
  done
}

# The trials were exactly these wall times (seconds), in this order.
ExpectTrials() {
  [[ "${PROBE_TRIALS[*]}" == "$*" ]] || Fail "trials were '${PROBE_TRIALS[*]}', expected '$*'"
}

# Every srun call ran with SLURM_TIME_FORMAT=standard, whatever the caller's.
ExpectStandardTimeFormat() {
  local f
  for f in "${PROBE_FORMATS[@]}"; do
    [[ $f == SLURM_TIME_FORMAT=standard ]] || Fail "srun ran with $f"
  done
}
