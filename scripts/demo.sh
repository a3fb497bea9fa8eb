#!/bin/sh
# The main job from a fresh clone: installs what is missing, builds, and shows what the
# dynamically loaded plug-in offers.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
echo "== ruxtool plugin"
build/default/ruxtool plugin
