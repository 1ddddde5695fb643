#!/usr/bin/env bash
# Tells whether an optional build stage can run here: `have.sh m32` (g++ can
# build and link -m32 programs) or `have.sh fuzz` (clang++ has libFuzzer).
# Exit 0 when it can. Otherwise: as root, where the packages should have been
# installed, exit 1 (the stage fails); as another user, name the packages
# and exit 2, so that the caller skips the stage.
set -u
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'int main() { return 0; }' > "$probe/p.cpp"
case "${1:-}" in
  m32)  packages="g++-multilib"
        g++ -m32 "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1 && exit 0 ;;
  fuzz) packages="clang libclang-rt-14-dev"
        echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' > "$probe/f.cpp"
        clang++ -fsanitize=fuzzer "$probe/f.cpp" -o "$probe/f" >/dev/null 2>&1 && exit 0 ;;
  *)    echo "usage: have.sh m32|fuzz" >&2; exit 1 ;;
esac
if [ "$(id -u)" -eq 0 ]; then
  echo "cannot run the $1 stage: $packages should be installed" >&2
  exit 1
fi
echo "skipping the $1 stage: install $packages to run it" >&2
exit 2
