#!/usr/bin/env bash
# The end of `make test`: the table of its stages from the files that
# tools/test-stage.sh left, the output of every failed stage's failing tests,
# and the totals as one plain last line, "N passed, N failed, N skipped".
# Exits 1 when a stage failed (or left no counts), else 0.
#   bash tools/test-summary.sh <log folder> <stage ...>
set -u
logs=$1
shift

# The failing tests' output from a ctest log: each block from a failed
# test's status line to the next status line (ctest --output-on-failure
# prints the output there); otherwise the log's tail.
failure_excerpt() {
  local log=$1
  if grep -qE 'Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)|\(Failed\)$' "$log"; then
    awk '
      /Test +#[0-9]+: .*\*\*\*(Failed|Exception|Timeout)/ { show = 1; print; next }
      /^ *Start +[0-9]+: / || /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { show = 0 }
      /^The following tests FAILED:/ { show = 1 }
      show { print }' "$log" | head -n 300
  else
    tail -n 60 "$log"
  fi
}

status=0
total_run=0; total_passed=0; total_failed=0; total_skipped=0
rows=()
for stage in "$@"; do
  if [ -f "$logs/$stage.counts" ]; then
    read -r state run passed failed skipped seconds < "$logs/$stage.counts"
  else
    state=FAILED; run=1; passed=0; failed=1; skipped=0; seconds=0
  fi
  [ "$state" = FAILED ] && status=1
  total_run=$((total_run + run)); total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed)); total_skipped=$((total_skipped + skipped))
  rows+=("$(printf '%-10s %-8s %7d %7d %7d %7d %6dm%02ds' "$stage" "$state" "$run" "$passed" \
            "$failed" "$skipped" $((seconds / 60)) $((seconds % 60)))")
done

for stage in "$@"; do
  if [ -f "$logs/$stage.counts" ] && [ "$(cut -d' ' -f1 "$logs/$stage.counts")" = FAILED ]; then
    echo
    echo "==== $stage failed: from $logs/$stage.log ===="
    failure_excerpt "$logs/$stage.log"
  fi
done

echo
printf '%-10s %-8s %7s %7s %7s %7s %9s\n' stage result run passed failed skipped time
for row in "${rows[@]}"; do echo "$row"; done
echo "full logs: $logs/"
echo "$total_passed passed, $total_failed failed, $total_skipped skipped"
exit $status
