#!/usr/bin/env bash
# Installs the build into a temporary prefix and uses it as a user would:
# the examples with CMake (find_package(dunvel 1.0)) and with pkg-config,
# shared and static, a request for version 2 that must fail, the C and C++
# programs of the README and of docs/*.md and the shell blocks of
# docs/cpp.md, and, with Octave, the installed plug-ins and m-files (a
# spectrum and its plot).
# Usage: installed_package.sh <build> <examples> <cc> <c++> [<octave-cli>] [<repository>]
set -euo pipefail
build="$1" examples="$2" cc="$3" cxx="$4" octave="${5:-}" root="${6:-}"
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
  # shellcheck disable=SC2086
  table="$($2)" || fail "$1: density_table failed"
  expect "$1: density_table" "$table" "window HFT116D"
  expect "$1: density_table" "$table" "largest amplitude 0.05"
  # shellcheck disable=SC2086
  filtered="$($3)" || fail "$1: window_filter failed"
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

# pkg-config, with the lines the C++ guide gives: dunvel.pc links
# libdunvel.so and the program finds it without LD_LIBRARY_PATH;
# dunvel-static.pc links the static libraries, and the program needs no
# libdunvel.so at all.
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
flags="$(pkg-config --cflags --libs dunvel)" || fail "pkg-config knows no dunvel"
static_flags="$(pkg-config --cflags --libs dunvel-static)" || fail "pkg-config knows no dunvel-static"
[ "$(pkg-config --static --cflags --libs dunvel-static)" = "$static_flags" ] \
  || fail "pkg-config --static changes dunvel-static's line"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -o "$work/density_table" "$examples/density_table.cpp" $flags \
  || fail "pkg-config: building density_table failed"
# shellcheck disable=SC2086
"$cc" -o "$work/window_filter" "$examples/window_filter.c" $flags \
  || fail "pkg-config: building window_filter failed"
readelf -d "$work/density_table" | grep -q 'NEEDED.*libdunvel\.so' \
  || fail "pkg-config: density_table does not load libdunvel.so"
check_outputs pkg-config "env -u LD_LIBRARY_PATH $work/density_table" "env -u LD_LIBRARY_PATH $work/window_filter"
# shellcheck disable=SC2086
"$cxx" -std=c++17 -o "$work/density_table_static" "$examples/density_table.cpp" $static_flags \
  || fail "pkg-config: building density_table statically failed"
# shellcheck disable=SC2086
"$cc" -o "$work/window_filter_static" "$examples/window_filter.c" $static_flags \
  || fail "pkg-config: building window_filter statically failed"
for program in density_table_static window_filter_static; do
  if readelf -d "$work/$program" | grep -q 'libdunvel'; then
    fail "pkg-config: $program still needs $(readelf -d "$work/$program" | grep libdunvel)"
  fi
done
check_outputs "pkg-config, static" "$work/density_table_static" "$work/window_filter_static"

# The documents' programs: every ```cpp and ```c block of the README and of
# docs/*.md is a whole program, built with dunvel.pc's line and run without
# LD_LIBRARY_PATH. Then the ```sh blocks of docs/cpp.md, with DIR the
# prefix, in a folder holding app.cpp and app.c, its first programs.
if [ -n "$root" ]; then
  mkdir -p "$work/docs"
  /usr/bin/env python3 - "$root" "$work/docs" <<'PY'
import pathlib, re, sys
root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
for doc in [root / "README.md"] + sorted((root / "docs").glob("*.md")):
    text = doc.read_text()
    for language, suffix in (("cpp", "cpp"), ("c", "c")):
        for number, block in enumerate(re.findall(r"```" + language + r"\n(.*?)```", text, re.S), 1):
            (out / f"{doc.stem}-{number}.{suffix}").write_text(block)
    if doc.name == "cpp.md":
        for number, block in enumerate(re.findall(r"```sh\n(.*?)```", text, re.S), 1):
            (out / f"shell-{number}.sh").write_text(block)
        (out / "app.cpp").write_text(re.findall(r"```cpp\n(.*?)```", text, re.S)[0])
        (out / "app.c").write_text(re.findall(r"```c\n(.*?)```", text, re.S)[0])
PY
  programs=0
  for source in "$work"/docs/*-[0-9]*.cpp "$work"/docs/*-[0-9]*.c; do
    [ -e "$source" ] || continue
    case "$source" in
      *.cpp) compiler="$cxx -std=c++17" ;;
      *) compiler="$cc" ;;
    esac
    program="${source%.*}-${source##*.}"
    # shellcheck disable=SC2086
    $compiler -Wall -Wextra -Werror -o "$program" "$source" $flags \
      || fail "the documents' program $(basename "$source") does not build against the installed package"
    out="$(env -u LD_LIBRARY_PATH "$program" 2>&1)" \
      || fail "the documents' program $(basename "$source") failed:"$'\n'"$out"
    programs=$((programs + 1))
  done
  [ "$programs" -ge 3 ] || fail "only $programs programs found in the documents"
  shells=0
  for script in "$work"/docs/shell-*.sh; do
    [ -e "$script" ] || continue
    sed "s#DIR#$prefix#g" "$script" >"$script.run"
    out="$(cd "$work/docs" && env -u LD_LIBRARY_PATH -u PKG_CONFIG_PATH bash -euo pipefail "$script.run" 2>&1)" \
      || fail "docs/cpp.md's shell block $(basename "$script") failed:"$'\n'"$(cat "$script")"$'\n'"$out"
    shells=$((shells + 1))
  done
  [ "$shells" -ge 2 ] || fail "only $shells shell blocks found in docs/cpp.md"
  for program in app-static app-c-static; do
    [ -x "$work/docs/$program" ] || fail "docs/cpp.md's static lines made no $program"
    if readelf -d "$work/docs/$program" | grep -q libdunvel; then
      fail "docs/cpp.md's static line: $program still needs libdunvel.so"
    fi
  done
fi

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
