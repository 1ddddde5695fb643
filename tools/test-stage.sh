#!/usr/bin/env bash
# Runs one stage of `make test` with its whole output in a log file, prints
# one line when it starts and one when it ends, and records what it counted
# for tools/test-summary.sh.
#   bash tools/test-stage.sh <stage> <log folder> <command ...>
# Leaves <log folder>/<stage>.log and <stage>.counts, one line:
#   <status> <run> <passed> <failed> <skipped> <seconds>
# status: passed, FAILED, or skipped (the stage said "skipping the ... stage"
# and ran nothing). The counts come from the log's own summary lines:
#   ctest    "NN% tests passed, F tests failed out of T", and the tests
#            listed as (Skipped), (Not Run) or (Disabled);
#   pytest   its closing line "== P passed, F failed, S skipped ... in Ts =="
#            (errors count as failed);
#   any      "dunvel-stage-counts: P passed, F failed, S skipped", which a
#            stage of another kind prints once per run.
# Several summaries in one log are added up. A stage that fails without
# reporting a failed test (a build error) counts as one failed test, so that
# the totals never read "0 failed" for a failed run. Always exits 0: the
# summary decides.
set -u
stage=$1
logs=$2
shift 2
log="$logs/$stage.log"
mkdir -p "$logs"

printf '%-10s ... ' "$stage"
start=$(date +%s)
"$@" >"$log" 2>&1
rc=$?
seconds=$(( $(date +%s) - start ))

read -r run passed failed skipped < <(awk '
  /[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+/ {
    for (i = 1; i <= NF; i++) {
      if ($(i) == "failed" && $(i-1) ~ /^tests?$/) f += $(i-2)
      if ($(i) == "of") t += $(i+1)
    }
  }
  /^[ \t]*[0-9]+ - .*\((Skipped|Not Run|Disabled)\)[ \t]*$/ { s += 1 }
  /^=+ .*( passed| failed| skipped| error).* in [0-9.]+s/ {
    for (i = 1; i <= NF; i++) {
      w = $(i); sub(/,$/, "", w)
      if (w == "passed") pp += $(i-1)
      if (w == "failed" || w == "error" || w == "errors") pf += $(i-1)
      if (w == "skipped") ps += $(i-1)
    }
  }
  /^dunvel-stage-counts: [0-9]+ passed, [0-9]+ failed, [0-9]+ skipped$/ {
    gp += $2; gf += $4; gs += $6
  }
  END {
    passed = t - f - s + pp + gp
    failed = f + pf + gf
    skipped = s + ps + gs
    printf "%d %d %d %d\n", passed + failed, passed, failed, skipped
  }' "$log")

if [ "$rc" -eq 0 ]; then
  status=passed
  if [ "$run" -eq 0 ] && grep -q '^skipping the .* stage' "$log"; then status=skipped; fi
else
  status=FAILED
  if [ "$failed" -eq 0 ]; then failed=1; run=$((run + 1)); fi
fi
echo "$status $run $passed $failed $skipped $seconds" > "$logs/$stage.counts"

case $status in
  passed)  echo "$passed passed, $skipped skipped (${seconds}s)" ;;
  skipped) echo "skipped: $(grep -m1 '^skipping the .* stage' "$log")" ;;
  FAILED)  echo "FAILED: $failed failed, $passed passed (${seconds}s), log $log" ;;
esac
exit 0
