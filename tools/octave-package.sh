#!/usr/bin/env bash
# Makes the Octave package dunvel-<version>.tar.gz (what `make
# octave-package` runs): the host-side functions in inst/, the sources of
# the commands with a Makefile for mkoctfile in src/, the commands'
# help texts, which post_install.m puts beside the plug-ins, DESCRIPTION and
# COPYING. In Octave: pkg install dunvel-<version>.tar.gz; pkg load dunvel.
#   bash tools/octave-package.sh [output folder, default .]
# Prints the path of the tarball.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-.}
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -n 's/^project(dunvel VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ -n "$version" ] || { echo "octave-package.sh: no version in CMakeLists.txt" >&2; exit 1; }
name="dunvel-$version"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
pkgdir="$stage/$name"
mkdir -p "$pkgdir/inst/private" "$pkgdir/src" "$pkgdir/help"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$(date -u +%Y-%m-%d)/" \
  "$root/octave/package/DESCRIPTION.in" > "$pkgdir/DESCRIPTION"
cp "$root/LICENSE" "$pkgdir/COPYING"
cp "$root/octave/package/post_install.m" "$pkgdir/"
cp "$root"/octave/*.m "$pkgdir/inst/"
cp "$root"/octave/private/*.m "$pkgdir/inst/private/"
cp "$root"/octave/help/*.m "$pkgdir/help/"
cp "$root/octave/package/Makefile" "$pkgdir/src/"
# The command sources, folder by folder as in the repository.
for folder in commands libtaperkit/src libtaperkit/include liblpsd filterengine lpsdplan cppapi \
              include/dunvel; do
  mkdir -p "$pkgdir/src/$folder"
  find "$root/$folder" -maxdepth 1 -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
    -exec cp {} "$pkgdir/src/$folder/" \;
done

tar -C "$stage" -czf "$out/$name.tar.gz" "$name"
echo "$out/$name.tar.gz"
