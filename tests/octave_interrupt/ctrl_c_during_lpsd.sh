#!/bin/bash
# Ctrl-C during a long dunvel_lpsd call in an interactive octave-cli: the C++
# analysis behind dunvel_lpsd_analysis asks Octave between pieces of work,
# so the call must end within seconds of the interrupt (not after its work
# of half a minute), with the message 'dunvel_lpsd: interrupted' and no result, and leave Octave computing spectra.
# Usage: ctrl_c_during_lpsd.sh <octave-cli> <plug-in dir> <m-file dir>
set -euo pipefail
octave_cli=$1 plugin_dir=$2 code_dir=$3
out=$(mktemp)
trap 'rm -f "$out"' EXIT

# Ended after 100 s whatever happens, so that no Octave outlives the test.
timeout -s KILL 100 "$octave_cli" --no-gui --norc --no-history --quiet --interactive > "$out" 2>&1 <<OCTAVE || true
addpath('$plugin_dir'); addpath('$code_dir');
x = randn(2^23, 1);
system(sprintf('(sleep 2; kill -INT %d) &', getpid())); t = tic;
[Pxx, f] = dunvel_lpsd(x, 10, 'Jdes', 20000, 'Kdes', 1, 'Kmin', 1);
printf('ELAPSED %.1f\n', toc(t)); printf('RESULT %d\n', exist('Pxx', 'var'));
[Pxx, f] = dunvel_lpsd(x(1:4096), 10, 'Jdes', 50); printf('AFTER %d\n', numel(f) > 10 && all(Pxx > 0));
OCTAVE
cat "$out"
value() { sed -n "s/^.*$1 \(.*\)$/\1/p" "$out" | tail -n 1; }
fail() { echo "FAILED: $1"; exit 1; }
elapsed=$(value ELAPSED)
[ -n "$elapsed" ] || fail "no elapsed time"
awk -v e="$elapsed" 'BEGIN { exit !(e < 10) }' || fail "the call ran $elapsed s, Ctrl-C after 2 s"
grep -q 'error: dunvel_lpsd: interrupted' "$out" || fail "not ended as dunvel_lpsd's interruption"
[ "$(value RESULT)" = 0 ] || fail "a result was assigned"
[ "$(value AFTER)" = 1 ] || fail "Octave no longer computes spectra"
echo PASSED
