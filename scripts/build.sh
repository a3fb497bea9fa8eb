#!/bin/sh
# Configures and builds one preset (default: "default"): scripts/build.sh [default|asan|m32]
set -eu
cd "$(dirname "$0")/.."
preset=${1:-default}
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
