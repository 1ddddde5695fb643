#!/bin/bash
# Runs an Octave test script under a virtual memory limit of the interpreter's
# own size (with the plug-ins loaded) plus HEADROOM_MB.
# Usage: under_memory_limit.sh <octave-cli> <plug-in dir> <m-file dir> <script name> <HEADROOM_MB>
# The repository's octave/ folder is on the path as well.
set -euo pipefail
octave_cli=$1 plugin_dir=$2 script_dir=$3 script=$4 headroom_mb=$5
code_dir=$(cd "$(dirname "$0")/../../octave" && pwd)
run_octave() {
  "$octave_cli" --no-gui --norc --no-history --quiet \
    --eval "addpath('$plugin_dir'); addpath('$code_dir'); addpath('$script_dir'); $1"
}
base_kb=$(run_octave "w = dunvel_taperkit('Rectangular', 8); s = fileread('/proc/self/status'); t = regexp(s, 'VmSize:\s*(\d+)', 'tokens', 'once'); printf('%s\n', t{1});" | tail -n 1)
limit_kb=$((base_kb + headroom_mb * 1024))
echo "interpreter: $base_kb kB; limit: $limit_kb kB"
ulimit -v "$limit_kb"
run_octave "$script"
