#!/usr/bin/env bash
# Runs the effreport binary under one kind of system fault and checks that
# nothing is lost without a word: the messages, the exit status and what
# each output holds.
#
#   io_faults.sh CASE EFFREPORT LISTING REPORT READ_FAULT_LIBRARY SANITIZED
#
# LISTING is a small listing and REPORT its report; where a case needs more
# than a pipe or a small file system holds, the listing's job lines are
# repeated. SANITIZED is 1 for a sanitizer build, which has no
# address_space cases. Exits with 77 (skipped), saying why, where a case
# needs what this machine does not allow.
set -euo pipefail

case_name=$1 effreport=$2 listing=$3 report=$4 read_fault=$5 sanitized=$6

skip() {
  echo "SKIPPED: $*"
  echo "effreport.io.$case_name: $*" >>"${JOBTOOLS_SKIP_FILE:-/dev/null}"
  exit 77
}

# The small and the read-only file systems are mounted in a private mount
# namespace, which goes away with this script. (Not as root, a read-only
# OUTPUT is a file of mode 0444 instead.)
if [[ ${EFFREPORT_IO_NAMESPACE:-} != 1 ]]; then
  case $case_name in
    small_tmpfs)
      [[ $(id -u) == 0 ]] || skip "mounting a small tmpfs needs root"
      unshare -m true 2>/dev/null || skip "no private mount namespace (unshare -m) here"
      EFFREPORT_IO_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
      ;;
    read_only_output)
      if [[ $(id -u) == 0 ]]; then
        unshare -m true 2>/dev/null ||
          skip "as root, a read-only OUTPUT needs a read-only file system in a private mount namespace (unshare -m)"
        EFFREPORT_IO_NAMESPACE=1 exec unshare -m --propagation private "$0" "$@"
      fi
      ;;
  esac
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/effreport-io.XXXXXX")
cleanup() {
  local mounted
  for mounted in "$work/small" "$work/ro"; do
    if mountpoint -q "$mounted" 2>/dev/null; then umount "$mounted"; fi
  done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# same LABEL FILE EXPECTED_FILE
same() {
  cmp -s "$2" "$3" || fail "$1: $2 ($(wc -c <"$2") bytes) differs from the expected ($(wc -c <"$3") bytes)"
}
# has LABEL FILE TEXT: FILE holds exactly TEXT.
has() {
  printf '%s' "$3" | cmp -s - "$2" || fail "$1: got |$(cat "$2")|, want |$3|"
}
# prefix LABEL FILE WHOLE: FILE holds the start of WHOLE, something but not all.
prefix() {
  local size
  size=$(wc -c <"$2")
  if ((size == 0 || size >= $(wc -c <"$3"))); then
    fail "$1: $2 holds $size bytes"
  else
    head -c "$size" "$3" | cmp -s - "$2" || fail "$1: $2 is not the start of the report"
  fi
}
# check LABEL STATUS STDOUT STDERR: $status and the files out and err; STDOUT
# is the file of the expected standard output (- when it went elsewhere),
# STDERR the expected text.
check() {
  [[ $status == "$2" ]] || fail "$1: status $status, want $2"
  if [[ $3 != - ]]; then same "$1: standard output" out "$3"; fi
  has "$1: standard error" err "$4"
}
# run [ARGS]: the program, standard output to out, standard error to err.
run() {
  status=0
  "$effreport" "$@" >out 2>err || status=$?
}
# run_to FILE [ARGS]: the same with standard output to FILE.
run_to() {
  local to=$1
  shift
  status=0
  "$effreport" "$@" >"$to" 2>err || status=$?
}
# want FILE [TEXT]: the report, then TEXT and a line feed when given.
want() {
  cat "$1"
  if (($# > 1)); then printf '%s\n' "$2"; fi
}
# big.txt: the listing's job lines 2000 times over; big.out: its report
# (1.5 MB, far more than a pipe or the small file system holds).
make_big() {
  local body rows i
  body=$(tail -n +3 "$listing" && echo x)
  rows=$(tail -n +2 "$report" && echo x)
  {
    head -n 2 "$listing"
    for ((i = 0; i < 2000; i++)); do printf '%s' "${body%x}"; done
  } >big.txt
  {
    head -n 1 "$report"
    for ((i = 0; i < 2000; i++)); do printf '%s' "${rows%x}"; done
  } >big.out
}

nospace="No space left on device"
case $case_name in
  full_disk)
    run "$listing" /dev/full
    want "$report" "Can't write output file |/dev/full|: $nospace" >want.out
    check "OUTPUT /dev/full" 255 want.out ""

    run_to /dev/full "$listing" copy.txt
    check "standard output /dev/full" 255 - "Can't write standard output: $nospace"$'\n'
    same "standard output /dev/full: OUTPUT" copy.txt "$report"

    run_to /dev/full "$listing"
    check "standard output /dev/full, no OUTPUT" 255 - "Can't write standard output: $nospace"$'\n'

    run_to /dev/full "$listing" /dev/full
    check "both /dev/full" 255 - "Can't write output file |/dev/full|: $nospace"$'\n'"Can't write standard output: $nospace"$'\n'
    ;;

  small_tmpfs)
    make_big
    mkdir small
    mount -t tmpfs -o size=64k effreport-io small
    run big.txt small/report.txt
    want big.out "Can't write output file |small/report.txt|: $nospace" >want.out
    check "OUTPUT on a full tmpfs" 255 want.out ""
    prefix "OUTPUT on a full tmpfs" small/report.txt big.out

    # Nearly full: standard output goes there, OUTPUT elsewhere is completed.
    rm small/report.txt
    head -c 40000 /dev/zero >small/filler
    run_to small/out.txt big.txt copy.txt
    check "standard output on a nearly full tmpfs" 255 - "Can't write standard output: $nospace"$'\n'
    prefix "standard output on a nearly full tmpfs" small/out.txt big.out
    same "standard output on a nearly full tmpfs: OUTPUT" copy.txt big.out
    ;;

  file_size_limit)
    # ulimit -f counts 1024-byte blocks and holds for every regular file the
    # program writes, so standard output goes through a pipe here. SIGXFSZ
    # as a shell leaves it for its commands, whatever this script was given:
    # the program itself has to keep it from ending the run.
    make_big
    set +e
    (
      ulimit -f 64
      exec env --default-signal=XFSZ "$effreport" big.txt report.txt
    ) 2>err | cat >out
    status=${PIPESTATUS[0]}
    set -e
    want big.out "Can't write output file |report.txt|: File too large" >want.out
    check "OUTPUT beyond ulimit -f" 255 want.out ""
    head -c 65536 big.out >want.file
    same "OUTPUT beyond ulimit -f: OUTPUT" report.txt want.file

    # Both outputs beyond the limit: each named once, on standard error.
    status=0
    (
      ulimit -f 64
      exec env --default-signal=XFSZ "$effreport" big.txt copy.txt >stdout.txt
    ) 2>err || status=$?
    check "both beyond ulimit -f" 255 - \
      "Can't write output file |copy.txt|: File too large"$'\n'"Can't write standard output: File too large"$'\n'
    same "both beyond ulimit -f: standard output" stdout.txt want.file
    same "both beyond ulimit -f: OUTPUT" copy.txt want.file
    ;;

  closed_pipe)
    # SIGPIPE as a shell leaves it for its commands, whatever this script
    # was given: the program itself has to keep it from ending the run.
    make_big
    set +e
    env --default-signal=PIPE "$effreport" big.txt report.txt 2>err | head -n 1 >out
    status=${PIPESTATUS[0]}
    set -e
    head -n 1 big.out >want.out
    check "| head -1" 255 want.out "Can't write standard output: Broken pipe"$'\n'
    same "| head -1: OUTPUT" report.txt big.out

    set +e
    env --default-signal=PIPE "$effreport" big.txt 2>err | head -n 1 >out
    status=${PIPESTATUS[0]}
    set -e
    check "| head -1, no OUTPUT" 255 want.out "Can't write standard output: Broken pipe"$'\n'
    ;;

  closed_descriptors)
    # A closed standard output must not become OUTPUT's descriptor.
    status=0
    "$effreport" "$listing" report.txt >&- 2>err || status=$?
    check ">&-" 0 - ""
    same ">&-: OUTPUT" report.txt "$report"

    status=0
    "$effreport" "$listing" report.txt <&- >&- 2>&- || status=$?
    [[ $status == 0 ]] || fail "<&- >&- 2>&-: status $status"
    same "<&- >&- 2>&-: OUTPUT" report.txt "$report"

    status=0
    "$effreport" missing.txt report.txt >&- 2>err || status=$?
    check ">&-, INPUT missing" 255 - ""
    same ">&-, INPUT missing: OUTPUT kept" report.txt "$report"
    ;;

  unopenable_output)
    # The report goes to standard output; the failure is said at the end.
    mkdir dir
    : >file
    for output in no/such/dir/report.txt dir "" file/report.txt; do
      case $output in
        dir) reason="Is a directory" ;;
        file/*) reason="Not a directory" ;;
        *) reason="No such file or directory" ;;
      esac
      run "$listing" "$output"
      want "$report" "Can't open output file |$output|: $reason" >want.out
      check "OUTPUT |$output|" 255 want.out ""
    done
    [[ ! -e no ]] || fail "no/such/dir/report.txt: something was created"
    [[ ! -s file ]] || fail "file/report.txt: the file was written"

    # With the report failing too, both are said, in that order.
    printf 'JobID User\n' >bad.txt
    run bad.txt dir
    {
      printf 'Bad header!\nExpected |%s|\nAcutal   |JobID User\n|\n' "$(head -c 116 "$listing")"
      printf "Can't open output file |dir|: Is a directory\n"
    } >want.out
    check "bad header, OUTPUT a directory" 255 want.out ""
    ;;

  read_only_output)
    # A read-only place for OUTPUT: a file of mode 0444, which only root
    # may write anyway, or as root a read-only file system.
    if [[ $(id -u) != 0 ]]; then
      printf 'old\n' >report.txt
      chmod 0444 report.txt
      output=report.txt reason="Permission denied"
    else
      mkdir ro
      mount -t tmpfs -o ro,size=64k effreport-ro ro
      output=ro/report.txt reason="Read-only file system"
    fi
    run "$listing" "$output"
    want "$report" "Can't open output file |$output|: $reason" >want.out
    check "read-only OUTPUT $output" 255 want.out ""
    if [[ $output == report.txt ]]; then has "read-only OUTPUT: kept" report.txt $'old\n'; fi
    ;;

  fifo)
    # Opening the FIFO for writing would wait for a reader for ever.
    mkfifo f
    ln -s f link
    for output in f link; do
      status=0
      timeout 10 "$effreport" f "$output" >out 2>err || status=$?
      printf 'Output file |%s| is the input file\n' "$output" >want.out
      check "FIFO as INPUT and OUTPUT $output" 255 want.out ""
    done
    ;;

  read_error)
    mkdir dir
    run dir report.txt
    printf "Can't read input file |dir|: Is a directory\n" >want.out
    check "a directory as INPUT" 255 want.out ""
    has "a directory as INPUT: OUTPUT" report.txt ""

    # EIO after a given number of bytes. The rows of the lines read whole
    # before it stay, in both outputs, then the message; the line it cuts is
    # not reported.
    make_big
    fault_env=(LD_PRELOAD="$read_fault")
    if [[ $sanitized == 1 ]]; then
      fault_env+=(ASAN_OPTIONS="${ASAN_OPTIONS:-}:verify_asan_link_order=0")
    fi
    eio="Can't read input file |big.txt|: Input/output error"
    status=0
    env "${fault_env[@]}" READ_FAULT_AFTER=50 "$effreport" big.txt report.txt >out 2>err || status=$?
    printf '%s\n' "$eio" >want.out
    check "EIO inside the column titles" 255 want.out ""
    has "EIO inside the column titles: OUTPUT" report.txt ""

    after=300001
    head -c "$after" big.txt >cut.txt
    if [[ $(tail -c 1 cut.txt) == "" ]]; then fail "byte $after of big.txt should be inside a line"; fi
    # The lines read whole, reported on their own, make the expected output.
    sed '$d' cut.txt >whole.txt
    "$effreport" whole.txt >want.out
    printf '%s\n' "$eio" >>want.out
    status=0
    env "${fault_env[@]}" READ_FAULT_AFTER="$after" "$effreport" big.txt report.txt >out 2>err || status=$?
    check "EIO after $after bytes" 255 want.out ""
    same "EIO after $after bytes: OUTPUT" report.txt want.out
    ;;

  address_space)
    # From limits too small for the dynamic loader (status 127, before the
    # program runs) up to the first one that is enough: in between, every
    # run must say it is out of memory, without aborting.
    ooms=0
    complete=0
    printf 'Out of memory\n' >want.out
    for ((kb = 1024; kb <= 262144 && !complete; kb += 32)); do
      status=0
      (
        ulimit -v "$kb"
        exec "$effreport" "$listing" report.txt
      ) >out 2>err || status=$?
      if ((status == 127)) && [[ ! -s out && -s err ]]; then continue; fi
      if ((status == 0)); then
        complete=1
        check "ulimit -v $kb" 0 "$report" ""
        same "ulimit -v $kb: OUTPUT" report.txt "$report"
      else
        ooms=$((ooms + 1))
        check "ulimit -v $kb" 255 want.out ""
      fi
    done
    ((complete)) || fail "no limit up to 256 MB was enough for the report"
    ((ooms)) || fail "no limit gave the out-of-memory message"
    echo "$ooms limits ran out of memory"
    ;;

  address_space_after_rows)
    # Out of memory after rows (ever more users to sum up, from a listing
    # that does not end): the message follows the rows in OUTPUT too, as
    # any other failure's.
    status=0
    awk 'BEGIN {
      print "JobID|User|NCPUS|Start|Elapsed|ReqMem|MaxRSS|TotalCPU"
      for (i = 1; i <= 20000000; i++) {
        printf "%d|user%d|1|2024-03-04T09:15:02|00:01:00|1M||00:00:01\n", i, i
        printf "%d.batch||1|2024-03-04T09:15:02|00:01:00||1K|00:00:01\n", i
      }
    }' | (
      ulimit -v 32768
      exec "$effreport" --summary - report.txt
    ) >out 2>err || status=${PIPESTATUS[1]}
    [[ $status == 255 ]] || fail "a listing without end under ulimit -v: status $status, want 255"
    [[ $(tail -n 1 out) == "Out of memory" ]] || fail "standard output does not end with Out of memory"
    (($(wc -l <out) > 1000)) || fail "no rows before Out of memory: $(head -c 300 out)"
    has "standard error" err ""
    same "OUTPUT" report.txt out
    ;;

  stdout_is_input)
    # Standard output appending to INPUT (directly, through a link, or as
    # standard input) would make the report read itself: refused before
    # anything is written, on standard error, since standard output is the
    # listing.
    make_big
    cp big.txt copy.txt
    ln big.txt link.txt
    for form in "big.txt" "link.txt" "-" "big.txt report.txt" "--jobs big.txt"; do
      read -r -a args <<<"$form"
      status=0
      # shellcheck disable=SC2094 # reading and writing big.txt is the case
      "$effreport" "${args[@]}" <big.txt >>big.txt 2>err || status=$?
      [[ $status == 255 ]] || fail "effreport $form >>big.txt: status $status, want 255"
      has "effreport $form >>big.txt: standard error" err "Output file |-| is the input file"$'\n'
      same "effreport $form >>big.txt: INPUT" big.txt copy.txt
      [[ ! -e report.txt ]] || fail "effreport $form >>big.txt: OUTPUT created"
    done
    # Another regular file, or /dev/null, as standard output is fine.
    run big.txt
    check "standard output another file" 0 big.out ""
    status=0
    "$effreport" /dev/null >/dev/null 2>err || status=$?
    [[ $status == 255 ]] || fail "/dev/null as INPUT and standard output: status $status, want 255 (empty)"
    has "/dev/null as INPUT and standard output: standard error" err ""
    ;;

  *)
    echo "unknown case $case_name" >&2
    exit 2
    ;;
esac

((failures == 0))
