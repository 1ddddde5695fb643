#!/usr/bin/env bash
# Fuzzes the commands through the embedded host, and the file readers, all at once:
# configures and builds fuzz/ with clang (ASan, UBSan, libFuzzer) into
# build-fuzz/ and runs each harness for the given time, starting from the
# seeds in fuzz/corpus/<harness>/. Fails when any harness reports a fault;
# the input that caused it is left in build-fuzz/artifacts/.
#   bash tools/fuzz.sh [seconds per harness, default 60]
# Environment: FUZZ_BUILD (build dir, default build-fuzz), FUZZ_JOBS.
set -euo pipefail

seconds=${1:-60}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${FUZZ_BUILD:-$root/build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
harnesses=(dunvel_taperkit dunvel_lpsd_core dunvel_lpsd_cross dunvel_iirfilter dunvel_filtfilt
          dunvel_lpsd_analysis dunvel_filter reader)

for tool in clang clang++ cmake; do
  command -v "$tool" >/dev/null || { echo "fuzz.sh: $tool is needed" >&2; exit 1; }
done

cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j "$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:allocator_may_return_null=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

mkdir -p "$build/artifacts" "$build/logs"
pids=()
for c in "${harnesses[@]}"; do
  # New inputs go to the working corpus; the committed seeds stay as they are.
  mkdir -p "$build/corpus/$c"
  "$build/fuzz_$c" "$build/corpus/$c" "$root/fuzz/corpus/$c" \
    -max_total_time="$seconds" -max_len=4096 -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$c-" \
    >"$build/logs/$c.log" 2>&1 &
  pids+=($!)
done

status=0
faults=0
for i in "${!harnesses[@]}"; do
  c=${harnesses[$i]}
  if wait "${pids[$i]}"; then
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$c.log" | tail -1)
    echo "fuzz $c: ${execs:-?} executions, no fault"
  else
    status=1
    faults=$((faults + 1))
    echo "fuzz $c: FAULT (log $build/logs/$c.log)" >&2
    grep -E 'ERROR|\*\*\* |SUMMARY|artifact' "$build/logs/$c.log" | head -20 >&2 || true
  fi
done
# One harness is one test in the summary of make test.
echo "dunvel-stage-counts: $(( ${#harnesses[@]} - faults )) passed, $faults failed, 0 skipped"
exit $status
