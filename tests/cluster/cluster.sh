#!/usr/bin/env bash
# A throwaway single-node SLURM on loopback, for the scheduler tests.
#
#   cluster.sh check [--accounting]
#       Exit 0 when the scheduler packages (with --accounting also slurmdbd
#       and MariaDB) are installed and we are root; otherwise say what is
#       missing and exit 1.
#   cluster.sh start [--accounting] [--set KEY=VALUE]... [--owner PID]
#       Start a fresh cluster in a new temporary directory: a private munged,
#       slurmctld and one slurmd per node: n1 and n2, each with this
#       machine's CPUs, 2000 MB of memory (the machine's where it has less)
#       and a port of its own; n2 also has two GPUs, a count with no device
#       behind it. Memory is consumable (CR_Core_Memory); a job that names
#       none gets 100 MB per CPU. Partition debug holds n1 alone, partition
#       pair both nodes, partition downp both nodes but is down, partition
#       short n1 with a MaxTime of 30 minutes; EnforcePartLimits is left at
#       SLURM's default (NO), so a job over MaxTime pends instead of being
#       refused. With
#       --accounting also a private MariaDB and slurmdbd, limits enforced,
#       GPUs tracked (AccountingStorageTRES=gres/gpu, so that AllocTRES
#       names them),
#       and partition qoswall (n1) under QOS wall20: MaxWall 20 minutes,
#       longer jobs refused. Besides, limits that leave longer jobs pending
#       (no DenyOnLimit): QOS wall20soft (MaxWall 20 minutes), which root may
#       use, and account lim (MaxWall 15 minutes), of which root is a user;
#       and account cap (GrpTRES cpu=1), of which root is a user too, whose
#       jobs of more than one CPU pend for ever.
#       --set replaces (or adds) a line of slurm.conf. Wait (bounded) until
#       every node is idle, then print the directory.
#       The cluster belongs to the owner process (default: our parent); a
#       later start stops any cluster whose owner has gone.
#   cluster.sh stop DIR
#       Cancel the cluster's jobs, stop the daemons that start recorded, by
#       PID, and remove DIR.
#   cluster.sh run [--accounting] [--set KEY=VALUE]... -- COMMAND [ARG...]
#       Start a cluster, run COMMAND with SLURM_CONF pointing at it, and stop
#       the cluster however COMMAND ends. Exits with COMMAND's status.
#   cluster.sh reap [--owner PID]
#       Stop the clusters whose owner process no longer exists, and those
#       that PID owns.
#   cluster.sh processes DIR
#       List the PIDs of the running processes of the cluster in DIR.
#
# Client commands find a cluster through SLURM_CONF=DIR/etc/slurm.conf.
# CLUSTER_START_TIMEOUT (seconds, default 30) bounds the wait for the node.
set -euo pipefail
# Debian installs the daemons in /usr/sbin, which is not on a user's PATH.
PATH=$PATH:/usr/local/sbin:/usr/sbin:/sbin

readonly TMP_ROOT=${TMPDIR:-/tmp}
readonly DIR_PREFIX=jobtools-slurm.
readonly FIRST_PORT=6817
# slurmctld, slurmd of n1, slurmdbd, MariaDB, slurmd of n2.
readonly PORT_COUNT=5
readonly NODES=(n1 n2)
# The QOS of partition qoswall, and its limit.
readonly QOS_NAME=wall20
readonly QOS_MAX_WALL=00:20:00
# A QOS and an account whose MaxWall leaves longer jobs pending.
readonly SOFT_QOS_NAME=wall20soft
readonly LIMIT_ACCOUNT=lim
readonly ACCOUNT_MAX_WALL=00:15:00
# An account whose group limit holds back any job of more CPUs.
readonly CAP_ACCOUNT=cap
readonly CAP_GRP_TRES=cpu=1
# Memory of each node in MB (less where the machine has less), and what a
# job that names none gets per CPU: small, so that jobs still share a node.
readonly NODE_MEMORY=2000
readonly DEF_MEM_PER_CPU=100
# GPUs of node n2: a count, with no device behind them.
readonly GPU_COUNT=2
readonly START_TIMEOUT=${CLUSTER_START_TIMEOUT:-30}
readonly STOP_TIMEOUT=15

Say() { printf 'cluster: %s\n' "$*" >&2; }
Die() { Say "$*"; exit 1; }

# --- processes -------------------------------------------------------------

# One-letter state of a process ("R", "S", "Z", ...), empty when it is gone.
ProcState() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  printf '%s' "${stat%% *}"
}

# Whether PID runs. A zombie counts as stopped: PID 1 reaps orphans late on
# these machines, and kill -0 still succeeds on a zombie.
IsRunning() {
  local state
  state=$(ProcState "$1")
  [[ -n $state && $state != Z ]]
}

# Start time of PID in clock ticks since boot; tells a process from a later
# one that reuses its PID.
ProcStartTime() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  stat=${stat##*) }
  # Field 22 of the whole line is field 20 after "pid (comm) ".
  awk '{ print $20 }' <<<"$stat"
}

# Whether PID is the daemon NAME of the cluster in DIR: right command name and
# started with SLURM_CONF of that cluster in its environment.
IsOurDaemon() {
  local pid=$1 name=$2 dir=$3 comm
  IsRunning "$pid" || return 1
  comm=$(cat "/proc/$pid/comm" 2>/dev/null) || return 1
  [[ $comm == "$name" ]] || return 1
  local entry entries
  mapfile -d '' entries 2>/dev/null <"/proc/$pid/environ" || return 1
  for entry in "${entries[@]}"; do
    [[ $entry == "SLURM_CONF=$dir/etc/slurm.conf" ]] && return 0
  done
  return 1
}

# The running processes that belong to the cluster in DIR: started with its
# SLURM_CONF in their environment, or holding a file in DIR open. This
# script and its children are left out.
ClusterProcesses() {
  local dir=$1 path pid entry entries
  {
    for path in /proc/[0-9]*; do
      pid=${path#/proc/}
      mapfile -d '' entries 2>/dev/null <"$path/environ" || continue
      for entry in "${entries[@]}"; do
        [[ $entry == "SLURM_CONF=$dir/etc/slurm.conf" ]] && { echo "$pid"; break; }
      done
    done
    # find complains about processes that end while it looks.
    find /proc/[0-9]*/cwd /proc/[0-9]*/fd -maxdepth 1 -lname "$dir/*" 2>/dev/null | cut -d/ -f3 || true
  } | sort -un | while read -r pid; do
    [[ $pid == "$$" ]] && continue
    [[ $(awk '/^PPid:/ { print $2 }' "/proc/$pid/status" 2>/dev/null) == "$$" ]] && continue
    if IsRunning "$pid"; then echo "$pid"; fi
  done
}

# Wait until PID stops running, at most SECONDS; status 1 on timeout.
WaitStopped() {
  local pid=$1 deadline=$((SECONDS + $2))
  while IsRunning "$pid"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.05
  done
}

# --- ports -----------------------------------------------------------------

# Every local TCP port that some socket on this machine holds, any state.
PortsInUse() {
  local file _ local_address _rest
  for file in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $file ]] || continue
    while read -r _ local_address _rest; do
      [[ $local_address == *:* ]] || continue
      echo $((16#${local_address##*:}))
    done <"$file"
  done
}

# The first block of PORT_COUNT consecutive free ports from FIRST_PORT up.
PickPorts() {
  local used base p free
  used=" $(PortsInUse | sort -un | tr '\n' ' ') "
  for ((base = FIRST_PORT; base < FIRST_PORT + 100 * PORT_COUNT; base += PORT_COUNT)); do
    free=1
    for ((p = base; p < base + PORT_COUNT; p++)); do
      [[ $used == *" $p "* ]] && { free=0; break; }
    done
    ((free)) && { echo "$base"; return 0; }
  done
  return 1
}

# Whether something listens on 127.0.0.1:PORT (or any address).
IsListening() {
  local file _ local_address _rem state _rest
  for file in /proc/net/tcp /proc/net/tcp6; do
    [[ -r $file ]] || continue
    while read -r _ local_address _rem state _rest; do
      [[ $state == 0A && $local_address == *:* ]] || continue
      (($((16#${local_address##*:})) == $1)) && return 0
    done <"$file"
  done
  return 1
}

# --- the cluster's directory -------------------------------------------------

Check() {
  local missing=() cmd
  for cmd in slurmctld slurmd srun sinfo squeue scancel scontrol munged mungekey; do
    command -v "$cmd" >/dev/null || missing+=("$cmd")
  done
  if ((${#missing[@]})); then
    echo "SLURM is not installed (missing: ${missing[*]}); scripts/install-deps --all installs it"
    return 1
  fi
  if ((EUID != 0)); then
    echo "the test cluster runs its daemons as root; run the tests as root"
    return 1
  fi
}

CheckAccounting() {
  local missing=() cmd
  for cmd in slurmdbd sacct sacctmgr mariadbd mariadb-install-db mariadb-admin; do
    command -v "$cmd" >/dev/null || missing+=("$cmd")
  done
  if ((${#missing[@]})); then
    echo "accounting is not installed (missing: ${missing[*]}); scripts/install-deps --all installs it"
    return 1
  fi
}

# Value of KEY in DIR/cluster.info; empty when the file has gone (another
# test run may be stopping that cluster right now).
InfoValue() {
  sed -n "s/^$2=//p" "$1/cluster.info" 2>/dev/null || true
}

WriteSlurmConf() {
  local dir=$1 base=$2 accounting=$3 node memory i
  shift 3
  # slurmd -C describes this machine; keep all but its name and its memory.
  node=$(slurmd -C | head -n 1)
  node=${node#NodeName=* }
  memory=${node#*RealMemory=}
  memory=${memory%% *}
  ((memory < NODE_MEMORY)) || node=${node/RealMemory=$memory/RealMemory=$NODE_MEMORY}
  # The backfill scheduler runs every second (bf_interval, 30 s by
  # default). It alone starts a heterogeneous job, and it marks the nodes
  # that it plans for a pending job PLANNED ("plnd") until its next run,
  # even when that job has started and ended since: at 30 s the nodes stay
  # "plnd", with no job, for up to half a minute after a test's jobs end.
  {
    cat <<EOF
ClusterName=ci
SlurmctldHost=localhost
SlurmctldPort=$base
SlurmdPort=$((base + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/munge.socket
MpiDefault=none
MailProg=/bin/true
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/linux
JobAcctGatherFrequency=task=1
JobCompType=jobcomp/none
SchedulerType=sched/backfill
SchedulerParameters=bf_interval=1
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
DefMemPerCPU=$DEF_MEM_PER_CPU
GresTypes=gpu
ReturnToService=2
StateSaveLocation=$dir/state/ctld
SlurmdSpoolDir=$dir/state/d.%n
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.%n.pid
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.%n.log
NodeName=n1 NodeHostname=localhost NodeAddr=127.0.0.1 $node State=UNKNOWN
NodeName=n2 NodeHostname=localhost NodeAddr=127.0.0.1 Port=$((base + 4)) $node Gres=gpu:$GPU_COUNT State=UNKNOWN
PartitionName=debug Nodes=n1 Default=YES MaxTime=1-00:00:00 State=UP
PartitionName=pair Nodes=n1,n2 MaxTime=1-00:00:00 State=UP
PartitionName=downp Nodes=n1,n2 MaxTime=1-00:00:00 State=DOWN
PartitionName=short Nodes=n1 MaxTime=30 State=UP
EOF
    if ((accounting)); then
      cat <<EOF
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=localhost
AccountingStoragePort=$((base + 2))
AccountingStoragePass=$dir/munge/munge.socket
AccountingStorageEnforce=associations,limits,qos
AccountingStorageTRES=gres/gpu
PartitionName=qoswall Nodes=n1 QOS=$QOS_NAME MaxTime=1-00:00:00 State=UP
EOF
    else
      echo "AccountingStorageType=accounting_storage/none"
    fi
  } >"$dir/etc/slurm.conf"
  SetConf "$dir/etc/slurm.conf" "$@"
  # slurmd 22.05 loads a cgroup plugin whatever the other plugins are, and
  # by default looks at /sys/fs/cgroup to choose one: where nothing is
  # mounted there it refuses to start. Named here, the plugin is loaded
  # without a look, and with linuxproc, task/none and jobacct_gather/linux
  # nothing ever calls it.
  echo "CgroupPlugin=cgroup/v1" >"$dir/etc/cgroup.conf"
  # The GPUs of n2 are a count. slurmd drops a GPU that names no file, so
  # each names an empty plain file: nothing is detected, no device bound.
  mkdir "$dir/gpu"
  for ((i = 0; i < GPU_COUNT; i++)); do : >"$dir/gpu/$i"; done
  printf 'AutoDetect=off\nNodeName=n2 Name=gpu File=%s/gpu/[0-%d]\n' "$dir" $((GPU_COUNT - 1)) >"$dir/etc/gres.conf"

  ((accounting)) || return 0
  # slurmdbd reads slurmdbd.conf beside $SLURM_CONF and insists on mode 600.
  (
    umask 077
    cat >"$dir/etc/slurmdbd.conf" <<EOF
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
DbdHost=localhost
DbdPort=$((base + 2))
SlurmUser=root
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$((base + 3))
StorageUser=root
StorageLoc=slurm_acct_db
LogFile=$dir/log/slurmdbd.log
PidFile=$dir/run/slurmdbd.pid
EOF
  )
}

# Replace the line KEY=... of a configuration file by KEY=VALUE, for each
# KEY=VALUE given, or add it when there is none.
SetConf() {
  local file=$1 setting key
  shift
  for setting in "$@"; do
    key=${setting%%=*}
    [[ $key =~ ^[A-Za-z]+$ && $setting == *=* ]] || Die "--set: '$setting' is not KEY=VALUE"
    if grep -q "^$key=" "$file"; then
      # Through awk, so that no character of VALUE means anything.
      awk -v key="$key" -v line="$setting" 'index($0, key "=") == 1 { $0 = line } { print }' \
        "$file" >"$file.new"
      mv -- "$file.new" "$file"
    else
      printf '%s\n' "$setting" >>"$file"
    fi
  done
}

# The name under which the slurmd of node N is recorded: slurmd for n1,
# slurmd.N for the others.
SlurmdName() {
  if [[ $1 == "${NODES[0]}" ]]; then echo slurmd; else echo "slurmd.$1"; fi
}

# Run a daemon in the foreground of a background job, so that $! is the
# daemon itself, and record its PID. Its output goes to a log, never to our
# caller's pipes, and it does not inherit the start lock.
StartDaemon() {
  local dir=$1 name=$2
  shift 2
  SLURM_CONF=$dir/etc/slurm.conf nohup "$@" \
    </dev/null >>"$dir/log/$name.out" 2>&1 9<&- &
  echo "$name $!" >>"$dir/run/daemons"
}

# Poll COMMAND until it succeeds, at most SECONDS, while every recorded
# daemon keeps running.
WaitFor() {
  local dir=$1 seconds=$2 what=$3
  shift 3
  local deadline=$((SECONDS + seconds)) name pid
  until "$@" >/dev/null 2>&1; do
    while read -r name pid; do
      IsRunning "$pid" || { Say "$name (PID $pid) exited while waiting for $what"; return 1; }
    done <"$dir/run/daemons"
    ((SECONDS < deadline)) || { Say "no $what within $seconds s"; return 1; }
    sleep 0.05
  done
}

NodesAreIdle() { [[ $(sinfo -h -N -n "$(IFS=,; echo "${NODES[*]}")" -o %t | sort -u) == idle ]]; }
ClusterIsRegistered() { sacctmgr -n -P list cluster format=Cluster | grep -qx ci; }
# The controller has root's associations with accounts lim and cap.
AccountIsKnown() {
  local account
  for account in "$LIMIT_ACCOUNT" "$CAP_ACCOUNT"; do
    scontrol show assoc_mgr users=root accounts="$account" flags=assoc 2>/dev/null |
      grep -q "Account=$account UserName=root" || return 1
  done
}

ShowLogs() {
  local dir=$1 log
  for log in "$dir"/log/*; do
    [[ -s $log ]] || continue
    Say "--- last lines of ${log##*/}:"
    tail -n 15 "$log" >&2
  done
}

# --- start, stop, reap ----------------------------------------------------

Start() {
  local accounting=0 owner=$PPID settings=()
  while (($#)); do
    case $1 in
      --accounting) accounting=1 ;;
      --owner) owner=$2; shift ;;
      --set) settings+=("${2:?--set needs KEY=VALUE}"); shift ;;
      *) Die "start: unknown option $1" ;;
    esac
    shift
  done
  Check >&2 || exit 1
  if ((accounting)); then CheckAccounting >&2 || exit 1; fi
  Reap

  local dir
  dir=$(mktemp -d "$TMP_ROOT/${DIR_PREFIX}XXXXXX")
  Say "starting a cluster in $dir"
  STARTING_DIR=$dir
  # Until the node is idle, any way out stops what was started.
  trap 'Stop "$STARTING_DIR" >&2' EXIT
  trap 'exit 1' INT TERM HUP

  # munged wants every directory above its socket searchable by all.
  chmod 755 "$dir"
  mkdir -p "$dir"/{etc,munge,run,log,state/ctld,db}
  chmod 755 "$dir/munge"
  : >"$dir/run/daemons"
  printf 'OWNER_PID=%s\nOWNER_START=%s\n' "$owner" "$(ProcStartTime "$owner")" >"$dir/cluster.info"

  # Port choice and start-up are serialised across concurrent starts, so
  # that two clusters never pick the same ports.
  exec 9<"$TMP_ROOT"
  flock -w 60 9 || Die "could not lock $TMP_ROOT to choose ports"
  local base
  base=$(PickPorts) || Die "no $PORT_COUNT free TCP ports from $FIRST_PORT up"
  printf 'PORT_BASE=%s\nACCOUNTING=%s\n' "$base" "$accounting" >>"$dir/cluster.info"
  WriteSlurmConf "$dir" "$base" "$accounting" "${settings[@]}"
  export SLURM_CONF=$dir/etc/slurm.conf

  mungekey -c -b 1024 -k "$dir/munge/munge.key"
  StartDaemon "$dir" munged munged -F --socket="$dir/munge/munge.socket" \
    --key-file="$dir/munge/munge.key" --pid-file="$dir/run/munged.pid" \
    --seed-file="$dir/munge/munged.seed" --log-file="$dir/log/munged.log"
  WaitFor "$dir" 10 "munge socket" test -S "$dir/munge/munge.socket" || Fail "$dir"

  if ((accounting)); then
    mariadb-install-db --no-defaults --user=root --datadir="$dir/db/data" \
      --auth-root-authentication-method=normal --skip-test-db \
      >"$dir/log/mariadb-install.log" 2>&1 || Fail "$dir"
    StartDaemon "$dir" mariadbd mariadbd --no-defaults --user=root \
      --datadir="$dir/db/data" --socket="$dir/db/mysqld.sock" \
      --pid-file="$dir/db/mysqld.pid" --port=$((base + 3)) \
      --bind-address=127.0.0.1 --innodb-buffer-pool-size=64M \
      --log-error="$dir/log/mariadbd.log"
    WaitFor "$dir" 20 "MariaDB" mariadb-admin --no-defaults \
      --socket="$dir/db/mysqld.sock" ping || Fail "$dir"
    StartDaemon "$dir" slurmdbd slurmdbd -D
    WaitFor "$dir" 20 "slurmdbd" IsListening $((base + 2)) || Fail "$dir"
    # Before slurmctld starts, so that partition qoswall finds its QOS.
    sacctmgr -i add qos "$QOS_NAME" MaxWall="$QOS_MAX_WALL" Flags=DenyOnLimit \
      >"$dir/log/sacctmgr.log" 2>&1 || Fail "$dir"
  fi

  StartDaemon "$dir" slurmctld slurmctld -D -f "$dir/etc/slurm.conf"
  local n
  for n in "${NODES[@]}"; do
    StartDaemon "$dir" "$(SlurmdName "$n")" slurmd -D -f "$dir/etc/slurm.conf" -N "$n"
  done
  WaitFor "$dir" "$START_TIMEOUT" "idle nodes ${NODES[*]}" NodesAreIdle || Fail "$dir"
  if ((accounting)); then
    WaitFor "$dir" "$START_TIMEOUT" "cluster ci in accounting" ClusterIsRegistered || Fail "$dir"
    {
      sacctmgr -i add qos "$SOFT_QOS_NAME" MaxWall="$QOS_MAX_WALL" &&
        sacctmgr -i add account "$LIMIT_ACCOUNT" cluster=ci MaxWall="$ACCOUNT_MAX_WALL" &&
        sacctmgr -i add user root account="$LIMIT_ACCOUNT" cluster=ci &&
        sacctmgr -i modify user root set qos+="$SOFT_QOS_NAME" &&
        sacctmgr -i add account "$CAP_ACCOUNT" cluster=ci GrpTRES="$CAP_GRP_TRES" &&
        sacctmgr -i add user root account="$CAP_ACCOUNT" cluster=ci
    } >>"$dir/log/sacctmgr.log" 2>&1 || Fail "$dir"
    WaitFor "$dir" "$START_TIMEOUT" "accounts $LIMIT_ACCOUNT and $CAP_ACCOUNT in the controller" AccountIsKnown ||
      Fail "$dir"
  fi

  exec 9<&-
  trap - EXIT INT TERM HUP
  echo "$dir"
}

Fail() {
  ShowLogs "$1"
  exit 1
}

Stop() {
  local dir=${1:?stop needs the cluster directory}
  [[ ${dir##*/} == "$DIR_PREFIX"* ]] || Die "stop: $dir is not a cluster directory"
  [[ -d $dir ]] || return 0
  local -x SLURM_CONF=$dir/etc/slurm.conf
  local -A pid_of=()
  local name pid status=0
  if [[ -f $dir/run/daemons ]]; then
    while read -r name pid; do pid_of[$name]=$pid; done <"$dir/run/daemons"
  fi

  # With proctrack/linuxproc a stopped slurmd leaves its jobs running, so
  # cancel them while the controller still answers.
  if [[ -n ${pid_of[slurmctld]:-} ]] && IsOurDaemon "${pid_of[slurmctld]}" slurmctld "$dir"; then
    local jobs deadline=$((SECONDS + STOP_TIMEOUT))
    jobs=$(squeue -h -o %A 2>/dev/null) || jobs=
    if [[ -n $jobs ]]; then
      # shellcheck disable=SC2086 # one job ID a word
      scancel $jobs 2>/dev/null || true
      while [[ -n $(squeue -h -o %A 2>/dev/null) ]]; do
        ((SECONDS < deadline)) || { Say "jobs still queued after $STOP_TIMEOUT s"; status=1; break; }
        sleep 0.1
      done
    fi
  fi

  local n slurmds=()
  for n in "${NODES[@]}"; do slurmds+=("$(SlurmdName "$n")"); done
  for name in "${slurmds[@]}" slurmctld slurmdbd mariadbd munged; do
    pid=${pid_of[$name]:-}
    [[ -n $pid ]] || continue
    IsOurDaemon "$pid" "${name%%.*}" "$dir" || continue
    kill -TERM "$pid" 2>/dev/null || true
    if ! WaitStopped "$pid" "$STOP_TIMEOUT"; then
      Say "$name (PID $pid) ignored SIGTERM for $STOP_TIMEOUT s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
      WaitStopped "$pid" 5 || status=1
    fi
  done

  # Whatever still runs with this cluster's SLURM_CONF in its environment or
  # a file open in its directory was started by it (a job, or a job step
  # that outlived slurmd): report it and stop it. A cancelled job leaves the
  # queue before its processes have all ended, so they get a moment first.
  unset SLURM_CONF
  local left deadline=$((SECONDS + 5))
  while left=$(ClusterProcesses "$dir") && [[ -n $left ]] && ((SECONDS < deadline)); do
    sleep 0.2
  done
  for pid in $left; do
    IsRunning "$pid" || continue
    Say "stray process $pid ($(cat "/proc/$pid/comm" 2>/dev/null)) of the cluster in $dir; killing it"
    kill -KILL "$pid" 2>/dev/null || true
    status=1
  done

  rm -rf -- "$dir"
  return "$status"
}

# Stop every cluster whose owner process has gone (a test run that was
# killed before it could stop its cluster), and with --owner PID also those
# that PID owns (a start that was killed before it could say where).
Reap() {
  local dir owner start mine=
  [[ ${1:-} == --owner ]] && mine=${2:?reap --owner needs a PID}
  for dir in "$TMP_ROOT/$DIR_PREFIX"*; do
    [[ -d $dir ]] || continue
    if [[ -f $dir/cluster.info ]]; then
      owner=$(InfoValue "$dir" OWNER_PID)
      start=$(InfoValue "$dir" OWNER_START)
      [[ -f $dir/cluster.info ]] || continue # stopped by someone else meanwhile
      if [[ -n $mine && $owner == "$mine" ]]; then
        Say "stopping the cluster in $dir, owned by $mine"
        Stop "$dir" >&2 || true
        continue
      fi
      if [[ -n $owner ]] && IsRunning "$owner" && [[ $(ProcStartTime "$owner") == "$start" ]]; then
        continue
      fi
    elif [[ -n $(find "$dir" -maxdepth 0 -mmin -1) ]]; then
      continue # being created right now
    fi
    Say "stopping the cluster in $dir: its owner has gone"
    Stop "$dir" >&2 || true
  done
}

Run() {
  local start_args=()
  while (($#)) && [[ $1 != -- ]]; do start_args+=("$1"); shift; done
  [[ ${1:-} == -- ]] && shift
  (($#)) || Die "run: no command given"
  local dir
  dir=$(Start "${start_args[@]}" --owner $$) || exit 1
  CLUSTER_DIR=$dir
  COMMAND_PID=
  trap 'Stop "$CLUSTER_DIR"' EXIT
  # On a signal, end the command first; the EXIT trap then stops the cluster.
  trap '[[ -n $COMMAND_PID ]] && kill -TERM "$COMMAND_PID" 2>/dev/null; exit 1' INT TERM HUP
  # The command runs in the background so that a signal interrupts the wait.
  SLURM_CONF=$dir/etc/slurm.conf "$@" <&0 &
  COMMAND_PID=$!
  local status=0
  wait "$COMMAND_PID" || status=$?
  COMMAND_PID=
  exit "$status"
}

case ${1:-} in
  check)
    Check || exit 1
    if [[ ${2:-} == --accounting ]]; then CheckAccounting || exit 1; fi ;;
  start) shift; Start "$@" ;;
  stop) shift; Stop "$@" ;;
  run) shift; Run "$@" ;;
  reap) shift; Reap "$@" ;;
  processes) shift; ClusterProcesses "${1:?processes needs the cluster directory}" ;;
  *) sed -n '2,/^set -euo/{/^#/s/^# \{0,1\}//p}' "$0" >&2; exit 2 ;;
esac
