#!/usr/bin/env bash
# The cluster script itself: the node it describes, and that every way out
# (normal end, a start that fails, a signal, an owner that dies) leaves no
# process and no directory behind.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cluster=$here/cluster.sh
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$here/testlib.sh"

why=$("$cluster" check) || Skip "$why"

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/jobtools-slurm-test.XXXXXX")
OWNER=
trap '[[ -n $OWNER ]] && kill "$OWNER" 2>/dev/null; rm -rf -- "$SCRATCH"' EXIT

# The cluster directory that a start announced on standard error.
AnnouncedDir() {
  sed -n 's/^cluster: starting a cluster in //p' "$1" | tail -n 1
}

# Whether process PID has a child named NAME.
HasChild() {
  local file line rest
  for file in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$file" || continue
    [[ $line == *" ($2) "* ]] || continue
    rest=${line##*) }
    read -r _ rest _ <<<"$rest"
    [[ $rest == "$1" ]] && return 0
  done
  return 1
}

# Nothing of the cluster in DIR is left: no directory, no running process.
ExpectGone() {
  local dir=$1 what=$2 left
  [[ -n $dir ]] || Fail "$what: no cluster directory was announced"
  [[ ! -e $dir ]] || Fail "$what: $dir is left behind"
  left=$("$cluster" processes "$dir")
  [[ -z $left ]] || Fail "$what: processes left running: $(for p in $left; do echo "$p $(cat "/proc/$p/comm")"; done)"
  echo "$what: $dir and its processes are gone"
}

# 1. A normal run: the node has this machine's CPUs as slurmd -C sees them
#    and 2000 MB of memory (the machine's where it has less), n2 its two
#    GPUs, partition downp is down over nodes that are up (idle once the
#    steps before have completed); each node runs a step on its own slurmd,
#    a step holding a GPU runs, the command's status comes back, and
#    everything is stopped.
status=0
# shellcheck disable=SC2016 # the inner shell expands what the quotes hold
"$cluster" run -- bash -c '
  scontrol show node n1 -o | grep -o -e " CPUTot=[0-9]*" -e " RealMemory=[0-9]*"
  sinfo -h -p debug -o "%a %l %t"
  srun -p pair -N2 -n2 -w "n[1-2]" printenv SLURMD_NODENAME | sort | paste -sd " "
  scontrol show node n2 -o | grep -o " Gres=[^ ]*"
  srun -p pair -w n2 --gres=gpu:1 printenv SLURMD_NODENAME
  # n2 may still be completing that step for a moment: its state is read
  # again, for up to 10 s, until both nodes are idle.
  for _ in {1..50}; do
    state=$(sinfo -h -p downp -o "%a %t")
    [[ $state == "down idle" ]] && break
    sleep 0.2
  done
  echo "$state"
  exit 3' >"$SCRATCH/run.out" 2>"$SCRATCH/run.err" || status=$?
cat "$SCRATCH/run.out"
((status == 3)) || Fail "run: the command's status 3 came back as $status: $(cat "$SCRATCH/run.err")"
machine=$(slurmd -C | head -n 1)
cpus=$(grep -o ' CPUs=[0-9]*' <<<"$machine")
memory=$(grep -o ' RealMemory=[0-9]*' <<<"$machine")
memory=${memory#* RealMemory=}
((memory < 2000)) || memory=2000
expected=(" CPUTot=${cpus#* CPUs=}" " RealMemory=$memory" "up 1-00:00:00 idle" "n1 n2" " Gres=gpu:2" n2 "down idle")
[[ $(<"$SCRATCH/run.out") == "$(printf '%s\n' "${expected[@]}")" ]] ||
  Fail "run printed the above, expected: $(printf '|%s|' "${expected[@]}")"
ExpectGone "$(AnnouncedDir "$SCRATCH/run.err")" "run"

# 2. A start that cannot finish (here slurmd exits at once) fails with the
#    reason and the logs, and stops what it started.
mkdir "$SCRATCH/bin"
cat >"$SCRATCH/bin/slurmd" <<EOF
#!/bin/sh
[ "\$1" = -C ] && exec '$(command -v slurmd)' -C
echo "slurmd: not starting" >&2
exit 1
EOF
chmod +x "$SCRATCH/bin/slurmd"
status=0
PATH=$SCRATCH/bin:$PATH "$cluster" start >"$SCRATCH/fail.out" 2>"$SCRATCH/fail.err" || status=$?
((status == 1)) || Fail "a start whose slurmd exits exited with $status"
grep -q 'slurmd[.a-z0-9]* (PID [0-9]*) exited while waiting for idle nodes' "$SCRATCH/fail.err" ||
  Fail "no reason given: $(cat "$SCRATCH/fail.err")"
grep -q 'last lines of slurmd.out' "$SCRATCH/fail.err" || Fail "no log tails shown"
[[ ! -s $SCRATCH/fail.out ]] || Fail "a failed start printed a directory"
ExpectGone "$(AnnouncedDir "$SCRATCH/fail.err")" "failed start"

# 3. A signal while the command runs: the command and the cluster stop.
"$cluster" run -- sleep 300 2>"$SCRATCH/signal.err" &
runner=$!
deadline=$((SECONDS + 30))
until dir=$(AnnouncedDir "$SCRATCH/signal.err") && [[ -n $dir ]] &&
  HasChild "$runner" sleep; do
  ((SECONDS < deadline)) || { kill "$runner"; Fail "the cluster for the signal case did not start"; }
  sleep 0.1
done
kill -TERM "$runner"
status=0
wait "$runner" || status=$?
((status != 0)) || Fail "run reported success after SIGTERM"
ExpectGone "$dir" "SIGTERM"

# 4. A cluster whose owner has died is stopped by the next start (here by
#    reap, which start calls).
sleep 600 &
OWNER=$!
dir=$("$cluster" start --owner "$OWNER" 2>"$SCRATCH/owner.err")
"$cluster" reap 2>"$SCRATCH/reap1.err"
[[ -d $dir ]] || Fail "reap stopped a cluster whose owner lives"
kill "$OWNER"
wait "$OWNER" 2>/dev/null || true
OWNER=
"$cluster" reap 2>"$SCRATCH/reap2.err"
grep -q "stopping the cluster in $dir: its owner has gone" "$SCRATCH/reap2.err" || Fail "reap said: $(cat "$SCRATCH/reap2.err")"
ExpectGone "$dir" "dead owner"
echo PASS
