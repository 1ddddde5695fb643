#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, where they are
# missing. As root it runs apt-get; as another user it names what to install
# and goes on, so that the tests that need nothing more can still run.
set -u
required=(cmake make g++ pkg-config libgtest-dev libbenchmark-dev python3-mpmath)
optional=(octave liboctave-dev octave-signal gnuplot-nox g++-multilib clang libclang-rt-14-dev
          python3-dev python3-venv python3-pip python3-setuptools python3-wheel
          pybind11-dev python3-pybind11 python3-numpy python3-scipy python3-pytest
          python3-matplotlib python3-h5py python3-dask python3-distributed python3-tqdm)
[ "$#" -gt 0 ] && optional+=("$@")

missing=()
for p in "${required[@]}" "${optional[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ "${#missing[@]}" -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq || true
  apt-get install -y -qq "${missing[@]}" >/dev/null || {
    echo "apt-get could not install all of: ${missing[*]}" >&2
    # Only the required packages are fatal.
    for p in "${required[@]}"; do
      dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || exit 1
    done
  }
else
  echo "not root: install these packages to build and test everything: ${missing[*]}" >&2
  for p in "${required[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || exit 1
  done
fi
exit 0
