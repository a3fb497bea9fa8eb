#!/bin/sh
# The whole test suite from a fresh clone: installs what is missing, then builds and tests the
# optimised build, the sanitizer build (ASan + UBSan) and the 32-bit build.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in default asan m32; do
  echo "== $preset: build"
  scripts/build.sh "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done
echo "== all tests passed"
