#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would:
# the examples with CMake (find_package(dunvel 1.0)) and with pkg-config,
# a request for version 2 that must fail, and, with Octave, the installed
# plug-ins and m-files (a spectrum and its plot).
# Usage: installed_package.sh <build> <examples> <cc> <c++> [<octave-cli>]
set -euo pipefail
build="$1" examples="$2" cc="$3" cxx="$4" octave="${5:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"

fail() { echo "installed package: $*" >&2; exit 1; }
expect() {  # expect <what> <text> <pattern>
  grep -q -- "$3" <<<"$2" || fail "$1 printed no '$3':"$'\n'"$2"
}

cmake --install "$build" --prefix "$prefix" >/dev/null
for header in dunvel.hpp lpsd.h lpsd_source.h lpsd_cross.h lpsd_stats.h lpsd_plan.h taperkit.h filter.h zero_phase.h; do
  [ -f "$prefix/include/dunvel/$header" ] || fail "include/dunvel/$header is missing"
done
[ ! -e "$prefix/include/filter.h" ] || fail "filter.h is installed flat"

check_outputs() {  # check_outputs <how> <density_table> <window_filter>
  local table filtered
  table="$("$2")" || fail "$1: density_table failed"
  expect "$1: density_table" "$table" "window HFT116D"
  expect "$1: density_table" "$table" "largest amplitude 0.05"
  filtered="$("$3")" || fail "$1: window_filter failed"
  expect "$1: window_filter" "$filtered" "Kaiser window"
  expect "$1: window_filter" "$filtered" "step response: 0.10000 0.19000 0.27100 0.34390 0.40951"
}

# CMake
cmake -S "$examples" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" >"$work/cmake.log" 2>&1 \
  || { cat "$work/cmake.log"; fail "configuring the examples with find_package(dunvel 1.0) failed"; }
cmake --build "$work/cmake" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "building the examples failed"; }
check_outputs cmake "$work/cmake/density_table" "$work/cmake/window_filter"
live="$("$work/cmake/live_acquisition")" || fail "live_acquisition failed: $live"
expect "live_acquisition" "$live" "the stream's result is the one-call estimate: yes"

# A version the package does not offer is refused.
mkdir -p "$work/v2"
cat >"$work/v2/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.20)
project(v2 LANGUAGES CXX)
find_package(dunvel 2.0 REQUIRED)
CMAKE
if cmake -S "$work/v2" -B "$work/v2/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/v2.log" 2>&1; then
  fail "find_package(dunvel 2.0) was accepted"
fi
expect "find_package(dunvel 2.0)" "$(cat "$work/v2.log")" "1.0"

# pkg-config
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags="$(pkg-config --cflags --libs dunvel)" || fail "pkg-config knows no dunvel"
libdir="$(pkg-config --variable=libdir dunvel)"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -o "$work/density_table" "$examples/density_table.cpp" $flags -Wl,-rpath,"$libdir" \
  || fail "pkg-config: building density_table failed"
# shellcheck disable=SC2086
"$cc" -o "$work/window_filter" "$examples/window_filter.c" $flags -Wl,-rpath,"$libdir" \
  || fail "pkg-config: building window_filter failed"
check_outputs pkg-config "$work/density_table" "$work/window_filter"

# Octave, from the installed folder alone
if [ -n "$octave" ]; then
  out="$("$octave" --no-gui --norc --no-history --quiet --eval "
    addpath('$prefix/share/dunvel/octave');
    w = dunvel_taperkit('Hanning', 8);
    [Pxx, f, info] = dunvel_lpsd(randn(5000, 1), 2, 'Jdes', 50);
    set(0, 'defaultfigurevisible', 'off');
    h = dunvel_plot_asd(f, Pxx, info);
    printf('octave: %s %d %d %d\n', w.name, numel(w.win), numel(f) > 10, numel(h.bands));" 2>&1)" \
    || fail "Octave with the installed files failed: $out"
  expect "Octave" "$out" "octave: Hanning 8 1 1"
fi
echo "installed package: every check passed"
