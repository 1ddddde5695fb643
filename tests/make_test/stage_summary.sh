#!/usr/bin/env bash
# tools/test-stage.sh and tools/test-summary.sh on fake stages whose logs
# look like ctest's, pytest's, a fuzzing run's, a failed build and a
# skipped stage: the counts, the table, the failing output shown, the last
# line and the exit status.
#   bash stage_summary.sh <tools folder>
set -u
tools=$1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
problems=0
check() {  # check <what> <expected> <actual>
  if [ "$2" != "$3" ]; then
    echo "FAIL $1: expected [$2], got [$3]"
    problems=$((problems + 1))
  fi
}
stage() { bash "$tools/test-stage.sh" "$@" >/dev/null; }

stage suite "$logs" bash -c '
  echo "1/3 Test  #1: a.one ......   Passed    0.01 sec"
  echo "the output of a passing test"
  echo "67% tests passed, 0 tests failed out of 3"
  echo "The following tests did not run:"
  printf "\t  3 - a.three  # GetParam() = x (Skipped)\n"'
check "ctest counts" "passed 2 2 0 1" "$(cut -d' ' -f1-5 "$logs/suite.counts")"

stage broken "$logs" bash -c '
  echo "1/3 Test  #1: b.one ......   Passed    0.01 sec"
  echo "2/3 Test  #2: b.two ......***Failed    0.01 sec"
  echo "why b.two failed"
  echo "3/3 Test  #3: b.three ....   Passed    0.01 sec"
  echo "quiet output of b.three"
  echo "67% tests passed, 1 tests failed out of 3"
  echo "The following tests FAILED:"
  printf "\t  2 - b.two (Failed)\n"
  exit 8'
check "ctest failure counts" "FAILED 3 2 1 0" "$(cut -d' ' -f1-5 "$logs/broken.counts")"

stage python "$logs" bash -c 'echo "======= 12 passed, 2 skipped in 3.21s ======="'
check "pytest counts" "passed 12 12 0 2" "$(cut -d' ' -f1-5 "$logs/python.counts")"

stage fuzz "$logs" bash -c 'echo "dunvel-stage-counts: 4 passed, 0 failed, 0 skipped"'
check "stage's own counts" "passed 4 4 0 0" "$(cut -d' ' -f1-5 "$logs/fuzz.counts")"

stage m32 "$logs" bash -c 'echo "skipping the m32 stage: install g++-multilib to run it" >&2'
check "skipped stage" "skipped 0 0 0 0" "$(cut -d' ' -f1-5 "$logs/m32.counts")"

stage build "$logs" bash -c 'echo "foo.cpp:3: error: no"; exit 2'
check "failed build counts one failure" "FAILED 1 0 1 0" "$(cut -d' ' -f1-5 "$logs/build.counts")"

# All stages passed or skipped: exit 0 and the totals as the last line.
out=$(bash "$tools/test-summary.sh" "$logs" suite python fuzz m32)
check "exit status when all passed" 0 $?
check "last line" "18 passed, 0 failed, 3 skipped" "$(tail -n 1 <<<"$out")"
# (the time column left out: a stage may take a second even here)
check "table row" "suite      passed         2       2       0       1" \
      "$(grep '^suite ' <<<"$out" | sed 's/ *[0-9]*m[0-9][0-9]s$//')"
check "no failure shown" "" "$(grep '====' <<<"$out")"

# A failed stage: exit 1, its failing test's output, not the passing tests'.
out=$(bash "$tools/test-summary.sh" "$logs" suite broken build m32)
check "exit status with a failure" 1 $?
check "last line with failures" "4 passed, 2 failed, 1 skipped" "$(tail -n 1 <<<"$out")"
check "failing output shown" 1 "$(grep -c '^why b.two failed$' <<<"$out")"
check "passing output not shown" 0 "$(grep -c 'quiet output of b.three' <<<"$out")"
check "build error shown" 1 "$(grep -c '^foo.cpp:3: error: no$' <<<"$out")"

# A stage that left no counts (it never ran) is a failure.
out=$(bash "$tools/test-summary.sh" "$logs" suite lost)
check "exit status for a lost stage" 1 $?
check "lost stage row" "lost       FAILED" "$(grep '^lost ' <<<"$out" | cut -c1-17)"

[ "$problems" -eq 0 ] && echo "stage summary: all checks passed"
exit $(( problems > 0 ))
