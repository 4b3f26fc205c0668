#!/usr/bin/env bash
# effreport's query form on the test cluster's real accounting: jobs of two
# users (root and a second local user), an array, a multi-task step and a
# failed job. Each query (--job, --user, --all-users, --since, --state) must
# give exactly the report of what sacct lists for the same filters, piped
# into the listing route (`sacct ... | effreport -`), in two views, and the
# jobs this test knows it ran for that filter. With slurmdbd stopped the
# report ends with status 2 and sacct's own words.
#
#   effreport-query.sh EFFREPORT
set -euo pipefail
# shellcheck source-path=SCRIPTDIR source=testlib.sh
source "$(dirname "$0")/testlib.sh"

EFFREPORT=${1:?the effreport binary}
readonly FIELDS=JobID,User,NCPUS,Start,Elapsed,Timelimit,State,ReqMem,AllocTRES,MaxRSS,TotalCPU,TRESUsageInTot,TRESUsageInMax,JobName
readonly OTHER_USER=jobtools-query

UseCluster
[[ $(ClusterInfo ACCOUNTING) == 1 ]] || Skip "the test cluster runs without accounting"
(($(NodeCpus) >= 2)) || Skip "node n1 has fewer than 2 CPUs"

# The second user: a local account made for the test (removed after it),
# with an association, which the cluster's enforced limits require.
if ! id "$OTHER_USER" >/dev/null 2>&1; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$OTHER_USER"
  OnExit "userdel '$OTHER_USER'"
fi
sacctmgr -i add user "$OTHER_USER" account=root cluster=ci >/dev/null
OnExit "sacctmgr -i delete user '$OTHER_USER' >/dev/null"
deadline=$((SECONDS + 30))
until scontrol show assoc_mgr users="$OTHER_USER" flags=assoc 2>/dev/null | grep -q "UserName=$OTHER_USER"; do
  ((SECONDS < deadline)) || Fail "the controller did not learn of user $OTHER_USER within 30 s"
  sleep 0.2
done

since=$(AccountingSince)
Submit() { sbatch --parsable -o /dev/null --chdir=/tmp "$@" | cut -d';' -f1; }
multi=$(Submit -n2 -t 5 --wrap 'srun sleep 2')
array=$(Submit --array=1-2 -t 5 --wrap 'sleep 1')
# The two jobs that the State filter must find end 3 s or more after the
# window's start: sacct's window with --state and no --endtime is the one
# second at --starttime, which would miss them.
failed=$(Submit -t 5 --wrap 'sleep 3; exit 3')
other=$(runuser -u "$OTHER_USER" -- sbatch --parsable -o /dev/null --chdir=/tmp -t 5 --wrap 'sleep 3' | cut -d';' -f1)
echo "jobs: multi-task $multi, array $array, failed $failed, user $OTHER_USER's $other"

deadline=$((SECONDS + 90))
until [[ $(sacct -a -n -X -S "$since" -o State | grep -cE 'COMPLETED|FAILED') == 5 &&
  $(sacct -a -n -S "$since" -o State | grep -cE 'RUNNING|PENDING|COMPLETING') == 0 ]]; do
  ((SECONDS < deadline)) || Fail "the jobs did not all end in sacct within 90 s: $(sacct -a -S "$since")"
  sleep 0.5
done

# The job IDs of a --jobs --format=csv report, sorted, on one line.
JobIds() { python3 -c 'import csv, sys; print(" ".join(sorted(r["SLURM_JOBID"] for r in csv.DictReader(sys.stdin) if r["RECORD"] == "job")))' <"$1"; }

# Check NAME "EXPECTED JOB IDS" "QUERY OPTIONS" "SACCT FILTERS": effreport
# with the query options against sacct with the filters piped to the
# listing route, in the table per step and per job with the summaries as
# CSV; and the jobs of the report against those expected.
Check() {
  local name=$1 expected=$2 status
  read -ra query <<<"$3"
  read -ra filters <<<"$4"
  for view in table csv; do
    local options=()
    [[ $view == csv ]] && options=(--jobs --summary --format=csv)
    status=0
    "$EFFREPORT" "${query[@]}" "${options[@]}" >"$name.$view" 2>"$name.$view.err" || status=$?
    [[ $status == 0 ]] || Fail "$name: effreport ${query[*]} ${options[*]}: status $status: $(cat "$name.$view")"
    sacct --noconvert --parsable2 --format=$FIELDS "${filters[@]}" |
      "$EFFREPORT" - "${options[@]}" >"$name.$view.piped" 2>/dev/null
    cmp -s "$name.$view" "$name.$view.piped" ||
      Fail "$name ($view): not the listing route's report: $(diff "$name.$view.piped" "$name.$view")"
  done
  echo "== effreport ${query[*]}"
  cat "$name.table.err" "$name.table"
  [[ $(JobIds "$name.csv") == "$expected" ]] ||
    Fail "$name: the report's jobs are |$(JobIds "$name.csv")|, expected |$expected|"
}

all_jobs=$(printf '%s\n' "$multi" "${array}_1" "${array}_2" "$failed" "$other" | sort | paste -sd ' ')
Check all-users "$all_jobs" "--all-users --since=$since" "--allusers --starttime=$since"
Check user "$other" "--user=$OTHER_USER --since=$since" "--user=$OTHER_USER --starttime=$since"
Check users "$(printf '%s\n' "$failed" "$other" | sort | paste -sd ' ')" \
  "--user=root,$OTHER_USER --since=$since --state=FAILED,COMPLETED --job=$failed,$other" \
  "--user=root,$OTHER_USER --starttime=$since --endtime=now --state=FAILED,COMPLETED --jobs=$failed,$other"
Check state "$failed" "--all-users --since=$since --state=FAILED" "--allusers --starttime=$since --endtime=now --state=FAILED"
Check job-array "${array}_1 ${array}_2" "--job=$array" "--jobs=$array --starttime=1970-01-02T00:00:00"
Check job-task "${array}_2" "--job=${array}_2" "--jobs=${array}_2 --starttime=1970-01-02T00:00:00"
Check job-multi "$multi" "--job=$multi" "--jobs=$multi --starttime=1970-01-02T00:00:00"
grep -q "^ *$multi\.0 " job-multi.table || Fail "the multi-task step $multi.0 has no row"
[[ $(cat all-users.table.err) == "Window: from $since to now" ]] || Fail "the window note: $(cat all-users.table.err)"
[[ $(cat job-multi.table.err) == "Window: any time (--job without --since) to now" ]] ||
  Fail "the window note of --job: $(cat job-multi.table.err)"

# A job that the accounting does not know: sacct lists nothing and says
# nothing; the report says so.
status=0
"$EFFREPORT" --job=999999 >unknown.out 2>/dev/null || status=$?
[[ $status == 2 && $(tail -n 1 unknown.out) == "sacct lists no job of --job=999999" ]] ||
  Fail "an unknown job: status $status: $(cat unknown.out)"

# slurmdbd stopped: sacct's own words, status 2. It is started again as
# the cluster started it, so that the tests after this one find it.
dbd_pid=$(awk '$1 == "slurmdbd" { pid = $2 } END { print pid }' "$CLUSTER_DIR/run/daemons")
[[ -n $dbd_pid ]] || Fail "no slurmdbd in $CLUSTER_DIR/run/daemons"
RestartDbd() {
  SLURM_CONF=$SLURM_CONF nohup slurmdbd -D </dev/null >>"$CLUSTER_DIR/log/slurmdbd.out" 2>&1 9<&- &
  echo "slurmdbd $!" >>"$CLUSTER_DIR/run/daemons"
  local deadline=$((SECONDS + 30))
  until sacct -n -X -S now-1hours -o JobID >/dev/null 2>&1; do
    ((SECONDS < deadline)) || Fail "slurmdbd did not answer again within 30 s"
    sleep 0.2
  done
}
kill "$dbd_pid"
OnExit RestartDbd
deadline=$((SECONDS + 30))
while kill -0 "$dbd_pid" 2>/dev/null; do
  ((SECONDS < deadline)) || Fail "slurmdbd did not stop within 30 s"
  sleep 0.1
done
sacct_words=$(sacct --allusers -S now-1hours 2>&1 >/dev/null | tail -n 1) || true
status=0
"$EFFREPORT" --all-users >dbd.out 2>/dev/null || status=$?
echo "== effreport --all-users, slurmdbd stopped (status $status)"
cat dbd.out
[[ $status == 2 ]] || Fail "slurmdbd stopped: status $status"
[[ -n $sacct_words && $(tail -n 1 dbd.out) == "sacct failed with status 1: "*"$sacct_words" ]] ||
  Fail "slurmdbd stopped: the message does not end with sacct's words |$sacct_words|"
echo "PASS"
