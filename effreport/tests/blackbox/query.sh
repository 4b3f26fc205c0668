#!/usr/bin/env bash
# effreport's query form against a scripted sacct, first on PATH: the
# arguments and environment sacct gets for each query option, the window
# note, no shell between them, and the report of what sacct answers: a
# listing, an error, rows then an error, a listing cut short, nothing for
# an unknown job, a signal, a hang past --timeout, an interrupt, effreport
# killed, and no sacct at all.
#
#   query.sh CASE EFFREPORT LISTING
#
# LISTING is a listing of the recommended columns; the report of a query is
# compared with the one of the same listing given as INPUT.
set -euo pipefail

case_name=$1 effreport=$2 listing=$3

work=$(mktemp -d "${TMPDIR:-/tmp}/effreport-query.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir bin run

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The scripted sacct. It writes its arguments (one a line, shell-quoted)
# to args.log and the variables it was given to env.log, then answers as
# QUERY_TEST_ANSWER says.
cat >bin/sacct <<EOF
#!/usr/bin/env bash
printf '%q\n' "\$@" >'$work/args.log'
env | sort >'$work/env.log'
listing='$listing'
work='$work'
EOF
cat >>bin/sacct <<'EOF'
case ${QUERY_TEST_ANSWER:-listing} in
  listing) cat "$listing" ;;
  titles) head -n 1 "$listing" ;;
  error)
    echo 'sacct: error: Problem talking to the database: Connection refused' >&2
    exit 1
    ;;
  rows-then-error)
    head -n 4 "$listing"
    echo 'sacct: error: slurmdbd: Query result exceeds size limit' >&2
    exit 1
    ;;
  cut)
    head -n 4 "$listing"
    head -n 5 "$listing" | tail -n 1 | head -c 10
    exit 1
    ;;
  signal) kill -KILL $$ ;;
  hang)
    head -n 4 "$listing"
    # A child that would outlive sacct if only sacct were ended.
    sleep 1000 &
    echo $! >"$work/child.pid"
    wait
    ;;
  flood)
    # A listing without end, and a child that would outlive sacct.
    sleep 1000 &
    echo $! >"$work/child.pid"
    head -n 1 "$listing"
    while :; do tail -n +2 "$listing"; done
    ;;
  rows-then-hang)
    # More rows than a pipe holds, then a wait, and a child that would
    # outlive sacct.
    sleep 1000 &
    echo $! >"$work/child.pid"
    head -n 1 "$listing"
    for ((i = 0; i < 100; i++)); do tail -n +2 "$listing"; done
    wait
    ;;
  warning)
    cat "$listing"
    printf 'sacct: warning: a word beside a complete \033[2Jlisting\n' >&2
    ;;
esac
EOF
chmod +x bin/sacct

# Runs effreport in run/ with the scripted sacct on PATH:
# query ANSWER ARG... sets $status, out.txt and err.txt.
query() {
  local answer=$1
  shift
  status=0
  (cd run && PATH=$work/bin:$PATH QUERY_TEST_ANSWER=$answer "$effreport" "$@" >../out.txt 2>../err.txt) ||
    status=$?
}
expect_status() { [[ $status == "$1" ]] || fail "$2: status $status, expected $1 (out: $(cat out.txt))"; }
# expect_child_gone WHAT: sacct's child (child.pid) is gone, or at most a
# zombie until its new parent reaps it, within 20 s (a loaded machine may
# delay the kill); else it is killed, and "outlived WHAT" fails.
expect_child_gone() {
  local child state i
  child=$(cat child.pid)
  for ((i = 0; i < 400; i++)); do
    state=$(cut -d' ' -f3 "/proc/$child/stat" 2>/dev/null) || true
    [[ -z $state || $state == Z ]] && break
    sleep 0.05
  done
  if [[ -n $state && $state != Z ]]; then
    kill "$child"
    fail "sacct's child outlived $1 (state $state)"
  fi
}
# stopped_before_stalled_reader ANSWER SECONDS: effreport with sacct
# answering ANSWER, its standard output a FIFO that nobody reads, sent
# SIGTERM SECONDS after sacct started; status 143 is expected. Held, the
# signal would wait for ever; taken, it ends effreport at its next write,
# which a loaded machine (a sanitizer build beside other tests) may take
# seconds to reach. Still there after 20 s, effreport gets a reader, so
# that it ends at all, and slow.txt says so.
stopped_before_stalled_reader() {
  mkfifo stalled
  exec 3<>stalled
  status=0
  (cd run
    PATH=$work/bin:$PATH QUERY_TEST_ANSWER=$1 "$effreport" --all-users --timeout=60 >../stalled 2>../err.txt &
    pid=$!
    until [[ -s ../child.pid ]]; do sleep 0.05; done
    sleep "$2"
    kill -TERM "$pid"
    for ((i = 0; i < 400; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    if kill -0 "$pid" 2>/dev/null; then
      touch ../slow.txt
      exec 3<&-
      cat ../stalled >/dev/null &
    fi
    wait "$pid") || status=$?
  exec 3<&-
  expect_status 143 "SIGTERM with a stalled reader ($1)"
}
# The arguments sacct got, on one line.
args() { paste -sd ' ' args.log; }
readonly fixed="sacct --noconvert --parsable2 --format=JobID\\,User\\,NCPUS\\,Start\\,Elapsed\\,Timelimit\\,State\\,ReqMem\\,AllocTRES\\,MaxRSS\\,TotalCPU\\,TRESUsageInTot\\,TRESUsageInMax\\,JobName"
# The report of LISTING given as INPUT, for comparison.
"$effreport" "$listing" >listing_route.out
"$effreport" --jobs --summary --format=csv "$listing" >listing_route_jobs.out

case $case_name in
  options)
    # Each query option as sacct gets it, the window always explicit.
    while IFS='|' read -r options expected; do
      read -ra words <<<"$options"
      query listing "${words[@]}"
      expect_status 0 "$options"
      [[ $(args) == "${fixed#sacct } $expected" ]] || fail "$options: sacct got |$(args)|, expected |$expected|"
    done <<'CASES'
--all-users|--starttime=now-7days --endtime=now --allusers
--since=2026-12-01|--starttime=2026-12-01 --endtime=now
--since=now-2days --until=2026-12-05T08:00|--starttime=now-2days --endtime=2026-12-05T08:00
--job=123|--starttime=1970-01-02T00:00:00 --endtime=now --jobs=123
--job=123_4,125 --job=130+1|--starttime=1970-01-02T00:00:00 --endtime=now --jobs=123_4\,125\,130+1
--job=123 --since=2026-12-01|--starttime=2026-12-01 --endtime=now --jobs=123
--user=alice,bob --user carol|--starttime=now-7days --endtime=now --user=alice\,bob\,carol
--state=COMPLETED,FAILED --all-users|--starttime=now-7days --endtime=now --allusers --state=COMPLETED\,FAILED
--partition=debug --account=physics,chem --cluster=north|--starttime=now-7days --endtime=now --partition=debug --accounts=physics\,chem --clusters=north
--timeout=20 --jobs --summary --format=json|--starttime=now-7days --endtime=now
CASES
    ;;
  window)
    # Said once, on standard error, before anything else.
    while IFS='|' read -r options expected; do
      read -ra words <<<"$options"
      query listing "${words[@]}"
      [[ $(cat err.txt) == "$expected" ]] || fail "$options: standard error |$(cat err.txt)|, expected |$expected|"
    done <<'CASES'
--all-users|Window: from now-7days (the last 7 days; --since=TIME for another start) to now
--since=2026-12-01 --until=now-1day|Window: from 2026-12-01 to now-1day
--job=7|Window: any time (--job without --since) to now
CASES
    ;;
  no_shell)
    # Each value is one argument, whatever it holds: nothing is run.
    # shellcheck disable=SC2016 # for effreport, not this shell, to expand
    query listing "--user=a;touch x" '--partition=$(touch y)' "--since=\`touch z\`" "--state=a b"
    expect_status 0 "no shell"
    [[ $(args) == "${fixed#sacct } --starttime=\\\`touch\\ z\\\` --endtime=now --user=a\\;touch\\ x --state=a\\ b --partition=\\\$\\(touch\\ y\\)" ]] ||
      fail "sacct got |$(args)|"
    for made in x y z run/x run/y run/z; do [[ ! -e $made ]] || fail "$made was created"; done
    ;;
  environment)
    # SACCT_FORMAT cannot change the columns, the caller's job does not
    # reach sacct, the cluster to ask does; the time form is effreport's.
    status=0
    (cd run && PATH=$work/bin:$PATH SACCT_FORMAT=JobID SACCT_FEDERATION=1 SLURM_JOB_ID=99 SLURM_CPUS_PER_TASK=4 \
      SRUN_CPUS_PER_TASK=4 SLURM_TIME_FORMAT=%s SLURM_CONF=/etc/north.conf SLURM_CLUSTERS=north \
      "$effreport" --all-users >../out.txt 2>../err.txt) || status=$?
    expect_status 0 environment
    grep -E '^(SACCT|SLURM|SRUN)' env.log >seen.txt || true
    printf '%s\n' SLURM_CLUSTERS=north SLURM_CONF=/etc/north.conf SLURM_TIME_FORMAT=standard | cmp -s - seen.txt ||
      fail "sacct's variables: $(paste -sd ' ' seen.txt)"
    cmp -s out.txt listing_route.out || fail "the report differs from the listing route's"
    ;;
  listing)
    # The report of what sacct printed is the listing route's, in every view.
    query listing --all-users
    expect_status 0 listing
    cmp -s out.txt listing_route.out || fail "the report differs from the listing route's: $(diff listing_route.out out.txt)"
    query listing --all-users --jobs --summary --format=csv
    expect_status 0 "listing, --jobs --summary --format=csv"
    cmp -s out.txt listing_route_jobs.out || fail "--jobs --summary --format=csv differs from the listing route's"
    # What sacct says beside a complete listing follows the report on
    # standard error.
    query warning --all-users
    expect_status 0 warning
    cmp -s out.txt listing_route.out || fail "warning: the report differs from the listing route's"
    # Passed on as a message quotes a text: no byte of it reaches the
    # terminal as a control.
    [[ $(tail -n 1 err.txt) == 'sacct: warning: a word beside a complete \x1b[2Jlisting' ]] ||
      fail "warning: $(cat -v err.txt)"
    ;;
  failures)
    # Each failure: status 2, the rows read before it, then its message.
    titles=$(head -n 1 listing_route.out)
    rows=$(head -n 4 "$listing" >partial.txt && "$effreport" partial.txt)
    while IFS='|' read -r answer options expected_rows message; do
      read -ra words <<<"$options"
      query "$answer" "${words[@]}"
      expect_status 2 "$answer"
      case $expected_rows in
        titles) expected=$titles ;;
        partial) expected=$rows ;;
        none) expected="" ;;
      esac
      printf '%s%s\n' "${expected:+$expected$'\n'}" "$message" | cmp -s - out.txt ||
        fail "$answer: standard output |$(cat out.txt)|, expected the $expected_rows rows, then |$message|"
    done <<'CASES'
error|--all-users|none|sacct failed with status 1: sacct: error: Problem talking to the database: Connection refused
rows-then-error|--all-users|partial|sacct failed with status 1: sacct: error: slurmdbd: Query result exceeds size limit
signal|--all-users|none|sacct was ended by SIGKILL
titles|--job=999|titles|sacct lists no job of --job=999
CASES
    # A listing cut short: its last line refused as the listing route
    # refuses it, then sacct's end.
    query cut --all-users
    expect_status 2 cut
    [[ $(tail -n 1 out.txt) == "sacct failed with status 1" ]] || fail "cut: $(cat out.txt)"
    grep -q 'without a line feed' out.txt || fail "cut: the last line is not refused: $(cat out.txt)"
    # No job asked by ID: an empty listing is the report of no job.
    query titles --all-users
    expect_status 0 "titles"
    [[ $(cat out.txt) == "$titles" ]] || fail "titles: $(cat out.txt)"
    ;;
  timeout)
    # A hang past --timeout: its process group ended, the rows before it
    # kept, status 2.
    start=$SECONDS
    query hang --all-users --timeout=1
    expect_status 2 hang
    ((SECONDS - start < 10)) || fail "the hang took $((SECONDS - start)) s to end"
    [[ $(tail -n 1 out.txt) == "sacct did not finish within 1 s (--timeout=SECONDS gives it longer)" ]] ||
      fail "hang: $(cat out.txt)"
    [[ $(head -n -1 out.txt) == "$(head -n 4 "$listing" >partial.txt && "$effreport" partial.txt)" ]] ||
      fail "hang: the rows before it: $(cat out.txt)"
    # Killed with its group, it is at most a zombie until its new parent
    # reaps it (once the kill has taken, which a loaded machine may delay).
    [[ -s child.pid ]] || fail "hang: sacct's child did not start"
    expect_child_gone "the timeout"
    ;;
  interrupt)
    # A stop signal (SIGTERM here: a background job of a script ignores
    # SIGINT) stops sacct and then effreport, by the same signal, after the
    # rows and the word of it.
    status=0
    (cd run
      PATH=$work/bin:$PATH QUERY_TEST_ANSWER=hang "$effreport" --all-users --timeout=20 >../out.txt 2>../err.txt &
      pid=$!
      until [[ -s ../child.pid ]]; do sleep 0.05; done
      kill -TERM "$pid"
      wait "$pid") || status=$?
    expect_status 143 interrupt
    [[ $(tail -n 1 out.txt) == "sacct was stopped by SIGTERM" ]] || fail "interrupt: $(cat out.txt)"
    ;;
  stalled_reader)
    # A stop signal while the report waits for a reader that reads nothing
    # more (a pager stopped, a pipe whose far end hangs): effreport ends by
    # it at once, and sacct with what it started.
    stopped_before_stalled_reader flood 0.5
    [[ ! -e slow.txt ]] || fail "stalled reader: SIGTERM did not end effreport within 20 s"
    expect_child_gone "effreport stopped"
    ;;
  stopped_then_stalled)
    # A stop signal taken while sacct is awaited, then the rows read
    # before it left for a reader that reads nothing (more than a pipe
    # holds): effreport gives the reader a moment, then ends by the signal.
    stopped_before_stalled_reader rows-then-hang 1
    [[ ! -e slow.txt ]] || fail "stopped then stalled: effreport waited for its reader for more than 20 s"
    ;;
  orphan)
    # effreport killed outright: sacct and what it started go with it.
    (cd run
      PATH=$work/bin:$PATH QUERY_TEST_ANSWER=hang "$effreport" --all-users --timeout=20 >../out.txt 2>../err.txt &
      pid=$!
      until [[ -s ../child.pid ]]; do sleep 0.05; done
      kill -KILL "$pid"
      wait "$pid" || true)
    expect_child_gone "effreport killed"
    ;;
  not_found)
    # No sacct on PATH.
    status=0
    (cd run && PATH=/nonexistent "$effreport" --all-users >../out.txt 2>../err.txt) || status=$?
    expect_status 2 "not found"
    [[ $(cat out.txt) == "Can't run sacct: No such file or directory (no sacct on PATH: is SLURM's client installed?)" ]] ||
      fail "not found: $(cat out.txt)"
    ;;
  usage)
    # A query option with an operand, and bad values: refused before sacct
    # runs.
    while IFS='|' read -r options message; do
      read -ra words <<<"$options"
      rm -f args.log
      query listing "${words[@]}"
      expect_status 255 "$options"
      printf '%s\nUsage: effreport [OPTION]... QUERY-OPTION...\n' "$message" | cmp -s - out.txt ||
        fail "$options: $(cat out.txt)"
      [[ ! -e args.log ]] || fail "$options: sacct ran"
    done <<'CASES'
--job=1 listing.txt|A query option asks sacct for the jobs: no INPUT |listing.txt| with it
listing.txt --since=now-1day|A query option asks sacct for the jobs: no INPUT |listing.txt| with it
--user=a --all-users|Options --user and --all-users exclude each other
--job=1,,2|Option --job has an empty item in |1,,2|
--user=a,|Option --user has an empty item in |a,|
--since=|Option --since needs a value
--timeout=0|--timeout must be a whole number of seconds, at least 1
--timeout=1.5|--timeout must be a whole number of seconds, at least 1
CASES
    ;;
  *)
    echo "unknown case $case_name"
    exit 1
    ;;
esac

((failures == 0)) || exit 1
echo PASS
