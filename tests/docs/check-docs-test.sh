#!/usr/bin/env bash
# scripts/check-docs on small documents: what it passes, and each fault it
# must find (a differing output, an excerpt out of order, a failed command,
# an unmarked block, a mark without a block, an unknown mark, nothing to
# check), in a README and in a manual page.
#
#   check-docs-test.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
skip() {
  echo "SKIPPED: $*"
  echo "docs.check_docs: $*" >>"${JOBTOOLS_SKIP_FILE:-/dev/null}"
  exit 77
}
((EUID == 0)) || skip "scripts/check-docs mounts an overlay, which needs root"
unshare --mount true 2>/dev/null || skip "no private mount namespace (unshare --mount) here"

work=$(mktemp -d "${TMPDIR:-/tmp}/check-docs-test.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
failures=0

# Expect NAME STATUS TEXT: check-docs on $work/NAME ends with STATUS and
# prints a line holding TEXT.
Expect() {
  local name=$1 want=$2 text=$3 status=0
  "$root/scripts/check-docs" "$work/$name" >"$work/$name.out" 2>&1 || status=$?
  if [[ $status != "$want" ]] || ! grep -qF -- "$text" "$work/$name.out"; then
    echo "FAIL: $name: status $status (want $want), output (want a line with '$text'):"
    sed 's/^/  | /' "$work/$name.out"
    failures=$((failures + 1))
  else
    echo "ok: $name: $text"
  fi
}

# Every kind that passes; a command's files go to the scratch overlay, not
# the tree.
cat >"$work/good.md" <<'DOC'
# Good

<!-- docs: run -->

    printf 'x\n' >written-by-check-docs-test.txt && \
      test -s written-by-check-docs-test.txt

<!-- docs: output printf 'a\nb\nc\nd\n' -->

    a
    ...
    d

<!-- docs: excerpt printf 'a\nb\nc\n' -->

    a
    c

<!-- docs: session X=1 -->

    $ echo "$X"
    1
    $ printf 'p\nq\n'
    p
    q

<!-- docs: ci -->

    scripts/install-deps --all && scripts/run-fuzzers [SECONDS]

<!-- docs: skip a reason of its own -->

    no-such-command

<!-- docs: text -->

    effreport [OPTION]... INPUT
DOC
Expect good.md 0 "5 blocks checked, 1 not run, 0 failures"
Expect good.md 0 "not run: $work/good.md:31: a reason of its own"
[[ ! -e $root/written-by-check-docs-test.txt ]] || {
  echo "FAIL: a command's file reached the source tree"
  failures=$((failures + 1))
}

cat >"$work/good.1" <<'DOC'
.TH T 1
.SH EXAMPLES
.PP
.\" docs: output printf 'a --b\n`c`\n'
.nf
.ft CR
a \-\-b
\(gac\(ga
.ft
.fi
DOC
Expect good.1 0 "1 blocks checked, 0 not run, 0 failures"

# One fault a document: NAME, the block, the line expected.
while IFS='|' read -r name document want; do
  printf '%b' "$document" >"$work/$name"
  Expect "$name" 1 "$want"
done <<'CASES'
output.md|<!-- docs: output printf 'a\\nb\\n' -->\n\n    a\n    x\n|output.md:1: output of
longer.md|<!-- docs: output printf 'a\\nb\\n' -->\n\n    a\n|output of printf
excerpt.md|<!-- docs: excerpt printf 'a\\nb\\n' -->\n\n    b\n    a\n|not found, in order: a
status.md|<!-- docs: run -->\n\n    false\n|status.md:1: status 1: false
session.md|<!-- docs: session -->\n\n    $ echo 1\n    2\n|output of echo 1
ci.md|<!-- docs: ci -->\n\n    scripts/not-in-ci --all\n|.ci/run does not run: scripts/not-in-ci --all
unmarked.md|text\n\n    echo unmarked\n|unmarked.md:3: a code block without a docs: mark
unmarked.1|.TH T 1\n.nf\necho\n.fi\n|unmarked.1:2: a code block without a docs: mark
lost-mark.md|<!-- docs: run -->\n\nA paragraph.\n|lost-mark.md:3: a docs: mark without a block
unknown.md|<!-- docs: frobnicate -->\n\n    x\n|unknown docs: mark 'frobnicate'
nothing.md|# Nothing\n\nProse only.\n|no block to check
CASES
# (printf %b makes each \\n of a case the \n that printf in the mark reads.)

((failures == 0)) || exit 1
echo PASS
