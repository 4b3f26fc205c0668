#!/usr/bin/env bash
# CTest fixture for the scheduler tests: one cluster, with accounting, for
# every test labelled slurm.
#
#   fixture.sh setup ENV_FILE     start the cluster, write its directory to ENV_FILE
#   fixture.sh cleanup ENV_FILE   stop it and remove ENV_FILE
#
# When SLURM is not installed (or we are not root) setup skips (status 77).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$here/testlib.sh"
action=${1:?setup or cleanup}
# Seconds since START (an EPOCHREALTIME), to a tenth.
Since() {
  local us=$((${EPOCHREALTIME/./} - ${1/./}))
  printf '%d.%d' $((us / 1000000)) $((us / 100000 % 10))
}
env_file=${2:?the cluster environment file}

case $action in
  setup)
    rm -f -- "$env_file"
    why=$("$here/cluster.sh" check --accounting) || Skip "$why"
    started=$EPOCHREALTIME
    # The cluster belongs to ctest (our parent): if ctest is killed before
    # the cleanup runs, the next start stops this cluster.
    dir=$("$here/cluster.sh" start --accounting --owner "$PPID")
    echo "cluster in $dir, node n1 idle after $(Since "$started") s"
    echo "CLUSTER_DIR=$dir" >"$env_file"
    ;;
  cleanup)
    if [[ -f $env_file ]]; then
      dir=$(sed -n 's/^CLUSTER_DIR=//p' "$env_file")
      rm -f -- "$env_file"
      started=$EPOCHREALTIME
      "$here/cluster.sh" stop "$dir"
      echo "cluster in $dir stopped after $(Since "$started") s"
    fi
    # A set-up that ctest killed (time-out) may have left a cluster of this
    # run without saying where.
    "$here/cluster.sh" reap --owner "$PPID"
    ;;
  *)
    echo "usage: $0 setup|cleanup ENV_FILE" >&2
    exit 2
    ;;
esac
