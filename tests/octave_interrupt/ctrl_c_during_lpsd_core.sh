#!/bin/bash
# Ctrl-C during a long dunvel_lpsd_core call in an interactive octave-cli:
# the call must end within seconds (not after its many minutes of work), with
# the command's message and no result, and leave Octave working. Interrupted
# twice, the second call leaves the process's resident memory where the first
# left it: a leak grows it with every call, while the allocator's and
# Octave's own caches fill once. One allocator arena for all threads and a
# fixed mapping threshold, so that the large blocks the workers release go
# back to the system rather than into caches that would hide a leak.
# Usage: ctrl_c_during_lpsd_core.sh <octave-cli> <plug-in dir> <m-file dir>
set -euo pipefail
octave_cli=$1 plugin_dir=$2 code_dir=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Commands on standard input: an interrupt returns an interactive Octave to
# its prompt, and it goes on with the next line.
# Ended after 100 s whatever happens, so that no Octave outlives the test.
MALLOC_ARENA_MAX=1 MALLOC_MMAP_THRESHOLD_=131072 timeout -s KILL 100 "$octave_cli" --no-gui --norc --no-history --quiet --interactive > "$out" 2>&1 <<OCTAVE || true
addpath('$plugin_dir'); addpath('$code_dir'); dunvel_quiet(true);
rss = @() str2double(regexp(fileread('/proc/self/status'), 'VmRSS:\s*(\d+)', 'tokens', 'once'){1});
x = randn(2^20, 1); nf = 1e5; L = 2^19 * ones(nf, 1); m = 10 + (1:nf)' / 100; w = dunvel_taperkit('Hanning', 64);
before = rss();
system(sprintf('(sleep 2; kill -INT %d) &', getpid())); t = tic;
[P, Pxx, enbw] = dunvel_lpsd_core(x, 10, m * 10 ./ L, 10 ./ L, m, L, w);
printf('ELAPSED %.1f\n', toc(t)); printf('MESSAGE %s\n', lasterr()); printf('RESULT %d\n', exist('P', 'var'));
printf('FIRST %d\n', rss() - before); between = rss();
system(sprintf('(sleep 2; kill -INT %d) &', getpid())); t = tic;
[P, Pxx, enbw] = dunvel_lpsd_core(x, 10, m * 10 ./ L, 10 ./ L, m, L, w);
printf('ELAPSED %.1f\n', toc(t)); printf('MESSAGE %s\n', lasterr()); printf('RESULT %d\n', exist('P', 'var'));
printf('GROWTH %d\n', rss() - between);
w8 = dunvel_taperkit('Hanning', 8); printf('AFTER %d\n', numel(w8.win));
OCTAVE
cat "$out"
value() { sed -n "s/^.*$1 \(.*\)$/\1/p" "$out" | tail -n 1; }
first() { sed -n "s/^.*$1 \(.*\)$/\1/p" "$out" | head -n 1; }
fail() { echo "FAILED: $1"; exit 1; }
for get in first value; do
  elapsed=$($get ELAPSED)
  [ -n "$elapsed" ] || fail "no elapsed time"
  awk -v e="$elapsed" 'BEGIN { exit !(e < 15) }' || fail "the call ran $elapsed s, Ctrl-C after 2 s"
  $get MESSAGE | grep -q 'interrupted' || fail "not ended as interrupted"
  [ "$($get RESULT)" = 0 ] || fail "a result was assigned"
done
[ "$(value FIRST)" -lt 30720 ] || fail "resident memory grew by $(value FIRST) kB in the first call"
[ "$(value GROWTH)" -lt 10240 ] || fail "resident memory grew by $(value GROWTH) kB in the second call"
[ "$(value AFTER)" = 8 ] || fail "Octave no longer makes windows"
echo PASSED
