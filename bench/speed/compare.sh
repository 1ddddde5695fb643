#!/bin/bash
# compare.sh: builds bench_speed, runs it (JSON) and the same work in
# octave-cli, and prints one table of the LPSD core and the IIR filter
# against their references and the machine's limits: the LPSD core against
# the floor of its segment sums on one core and on all cores, beside it the
# one call a user makes (dunvel::spectrum, its defaults, the same window and
# jdes) against the floor of its own segment sums, and, both held to the
# same two processors (taskset -c 0,1), the core against Octave.
#   bench/speed/compare.sh [build-dir]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target bench_speed -j "$(nproc)" > /dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "running bench_speed (about 4 minutes) ..." >&2
"$build/bench/speed/bench_speed" --benchmark_out="$work/cpp.json" --benchmark_out_format=json \
  > "$work/cpp.txt" 2>&1
alpha=$(/usr/bin/python3 -c 'import json,sys
d=json.load(open(sys.argv[1]))
print(next(b["alpha"] for b in d["benchmarks"] if "Kaiser200" in b["name"] and b.get("alpha")))' \
  "$work/cpp.json")
if command -v octave-cli > /dev/null; then
  echo "running octave-cli (about 2 minutes) ..." >&2
  octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/bench/speed'); octave_speed($alpha)" > "$work/octave.txt"
else
  : > "$work/octave.txt"
fi
# The two-core row: the core on all the cores it may use, which taskset makes two.
echo "running bench_speed and octave-cli on two processors (about 4 minutes) ..." >&2
taskset -c 0,1 "$build/bench/speed/bench_speed" --benchmark_filter='^lpsd/threads=all/' \
  --benchmark_out="$work/cpp2.json" --benchmark_out_format=json > /dev/null 2>&1
if command -v octave-cli > /dev/null; then
  taskset -c 0,1 octave-cli --no-gui --norc --no-history --quiet \
    --eval "addpath('$root/bench/speed'); octave_speed($alpha)" > "$work/octave2.txt"
else
  : > "$work/octave2.txt"
fi
/usr/bin/python3 "$root/bench/speed/compare_table.py" "$work/cpp.json" "$work/octave.txt" \
  "$work/cpp2.json" "$work/octave2.txt"
