#!/usr/bin/env bash
# Makes the Octave package, installs it with pkg into a temporary prefix, runs
# package_in_octave.m, and removes everything again.
#   bash install_package.sh <repository> <build's Octave plug-in folder> <octave-cli>
set -euo pipefail
root=$1
plugins=$2
octave=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tarball=$(bash "$root/tools/octave-package.sh" "$work")
cd "$work"
"$octave" --no-gui --norc --no-history --quiet --eval "
try
  addpath('$(dirname "${BASH_SOURCE[0]}")');
  package_in_octave('$tarball', '$work/prefix', '$plugins', '$root/octave');
catch err
  fprintf(2, 'error: %s\n', err.message);
  for k = 1:numel(err.stack)
    fprintf(2, '    %s at line %d\n', err.stack(k).name, err.stack(k).line);
  end
  exit(1);
end
exit(0);" 2> >(grep -v 'ignoring const execution_exception' >&2)
