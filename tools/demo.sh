#!/usr/bin/env bash
# The demo behind `make demo`: in octave-cli, a spectrum on a logarithmic axis
# of 2^22 samples of known content (octave/dunvel_demo.m), a short table on
# the console and demo-spectrum.png in the repository's root; then a transfer
# function measured through a known filter (octave/dunvel_demo_transfer.m)
# and demo-transfer.png.
# Usage: tools/demo.sh [build folder, default build]. DUNVEL_DEMO_N and
# DUNVEL_DEMO_PNG change the number of samples and the image file.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
samples="${DUNVEL_DEMO_N:-4194304}"
png="${DUNVEL_DEMO_PNG:-$root/demo-spectrum.png}"
transfer_png="${DUNVEL_DEMO_TRANSFER_PNG:-$root/demo-transfer.png}"

fail() { echo "demo: $*" >&2; exit 1; }
command -v octave-cli >/dev/null || fail "octave-cli not found: run make demo as root to install octave, or install it"
for command in dunvel_taperkit dunvel_lpsd_analysis; do
  [ -f "$build/octave/$command.mex" ] || fail "$build/octave/$command.mex is missing: run make build (with octave and liboctave-dev installed)"
done
[[ "$samples" =~ ^[0-9]+$ ]] || fail "DUNVEL_DEMO_N must be a number of samples"

rm -f "$png" "$transfer_png"
# Octave 7 may report an ignored exception while it shuts down; that line
# says nothing about the demo and is dropped.
octave-cli --no-gui --norc --no-history --quiet --eval "
addpath('$build/octave'); addpath('$root/octave');
try
  dunvel_demo($samples, '$png');
  dunvel_demo_transfer($samples, '$transfer_png');
catch err
  fprintf(2, 'demo: %s\n', err.message);
  exit(1);
end
exit(0);" 2> >(grep -v 'ignoring const execution_exception' >&2)

for image in "$png" "$transfer_png"; do
  [ -s "$image" ] || fail "$image was not written"
  [ "$(head -c 8 "$image" | od -An -tx1 | tr -d ' \n')" = "89504e470d0a1a0a" ] || fail "$image is not a PNG image"
done
echo "demo: wrote $png and $transfer_png"
