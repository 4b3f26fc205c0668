#!/usr/bin/env bash
# Run by ctest before and after the tests (CTestCustom.cmake in the build
# tree). A test that skips appends "NAME: REASON" to FILE; ctest itself shows
# only "Skipped", so after the run each distinct reason is printed.
#
#   skip-reasons.sh clear FILE    before the tests: forget an earlier run's
#   skip-reasons.sh show FILE     after them: print the reasons, forget them
set -euo pipefail
action=${1:?clear or show}
file=${2:?the skip file}

case $action in
  clear) rm -f -- "$file" ;;
  show)
    if [[ -s $file ]]; then
      sort -u -- "$file" | sed 's/^/Skipped, /'
    fi
    rm -f -- "$file"
    ;;
  *)
    echo "usage: $0 clear|show FILE" >&2
    exit 2
    ;;
esac
