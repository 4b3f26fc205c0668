#!/usr/bin/env bash
# Run by ctest before and after the tests (CTestCustom.cmake in the build
# tree). ctest shows a skipped test only as "Skipped"; a test that skips
# appends one line "WHAT: REASON" to FILE (the GoogleTest programs through
# tests/gtest_skips.cpp, the scripts themselves), and after the run each
# distinct line is printed once, with the number of tests that gave it.
# JUNIT is the JUnit report that ctest writes when asked (the presets ask):
# where it lists more skipped tests than there are reasons, every skipped
# test is named, so that no skip goes unseen.
#
# In CI (CI=true) a skipped test is a failure: "show" then exits with 1,
# and ctest with it.
#
#   skip-reasons.sh clear FILE JUNIT   before the tests: forget an earlier run's
#   skip-reasons.sh show FILE JUNIT    after them: print the reasons, forget them
set -euo pipefail
action=${1:?clear or show}
file=${2:?the skip file}
junit=${3:?the JUnit report}

# The names of the tests that the JUnit report lists as skipped, one a
# line. ctest writes each test case's element on one line and its
# <skipped> element on the next; a test that could not run at all (a
# missing program, a failed fixture) is a failure of its own, not a skip.
SkippedInReport() {
  awk '/<testcase / { match($0, /name="[^"]*"/); name = substr($0, RSTART + 6, RLENGTH - 7) }
       /<skipped message="SKIP_(RETURN_CODE=|REGULAR_EXPRESSION_MATCHED)/ { print name }' "$junit"
}

case $action in
  clear) rm -f -- "$file" "$junit" ;;
  show)
    reasons=0
    if [[ -s $file ]]; then
      reasons=$(wc -l <"$file")
      sort -- "$file" | uniq -c | sed -E 's/^ *1 (.*)$/Skipped, \1/; s/^ *([0-9]+) (.*)$/Skipped, \2 (\1 tests)/'
    fi
    rm -f -- "$file"
    skipped=()
    if [[ -f $junit ]]; then
      mapfile -t skipped < <(SkippedInReport)
    fi
    if ((${#skipped[@]} > reasons)); then
      echo "Skipped: ${#skipped[@]} tests, and $reasons gave a reason: ${skipped[*]}"
    fi
    if [[ ${CI:-} == true ]] && ((reasons > 0 || ${#skipped[@]} > 0)); then
      echo "In CI (CI=true) a skipped test is a failure."
      exit 1
    fi
    ;;
  *)
    echo "usage: $0 clear|show FILE JUNIT" >&2
    exit 2
    ;;
esac
