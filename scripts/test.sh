#!/bin/sh
# The whole test suite from a fresh clone: installs what is missing, then builds and tests the
# optimised build, the sanitizer build (ASan + UBSan) and the 32-bit build (each ctest replays the
# fuzz targets' seeds and kept findings); then checks the SDK as installed from the optimised
# build and the GStreamer plug-in installed with it (and with the sanitizer build), runs the fuzz
# targets under libFuzzer for a fixed number of runs from a fixed seed (scripts/fuzz.sh --ci) and
# the round trip under valgrind. A failing step fails the suite after
# the steps that do not need it have run; the last lines name every failed step.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
failed=""
step() {
  name=$1
  shift
  echo "== $name"
  started=$(date +%s)
  if "$@"; then
    echo "== $name: done in $(($(date +%s) - started)) s"
    return 0
  fi
  echo "== $name: FAILED after $(($(date +%s) - started)) s" >&2
  failed="$failed
  $name"
  return 1
}
for preset in default asan m32; do
  step "$preset: build" scripts/build.sh "$preset" && step "$preset: test" ctest --preset "$preset" || :
done
step "sdk: the installed tree, the example host built both ways, the README's host program" \
  scripts/check-sdk.sh build/default || :
step "gstreamer: the installed GStreamer plug-in against ruxtool import" scripts/check-gstreamer.sh build/default || :
step "gstreamer: the same, the sanitizer build's" scripts/check-gstreamer.sh build/asan || :
step "fuzz: every seed and kept finding, then fixed runs from a fixed seed" scripts/fuzz.sh --ci || :
step "valgrind: the round trip" scripts/valgrind.sh build/default || :
if [ -n "$failed" ]; then
  echo "== FAILED:$failed" >&2
  exit 1
fi
echo "== all tests passed"
