#!/bin/sh
# The whole test suite from a fresh clone: installs what is missing, then builds and tests the
# optimised build, the sanitizer build (ASan + UBSan) and the 32-bit build; then checks the SDK
# as installed from the optimised build, runs each fuzz target for a bounded time
# (RUX_FUZZ_SECONDS, default 60) and the round trip under valgrind.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in default asan m32; do
  echo "== $preset: build"
  scripts/build.sh "$preset"
  echo "== $preset: test"
  ctest --preset "$preset"
done
echo "== sdk: the installed tree, the example host built both ways, the README's host program"
scripts/check-sdk.sh build/default
echo "== fuzz: each target for ${RUX_FUZZ_SECONDS:-60}s"
scripts/fuzz.sh "${RUX_FUZZ_SECONDS:-60}"
echo "== valgrind: the round trip"
scripts/valgrind.sh build/default
echo "== all tests passed"
