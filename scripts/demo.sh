#!/bin/sh
# The main job from a fresh clone: installs what is missing, builds, and takes the bundled sample
# (samples/chime.wav: three notes, a labelled cue point at each) through the dynamically loaded
# plug-in: export to RUX, inspect, seek, import back.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh default >/dev/null
ruxtool=build/default/ruxtool
out=${DEMO_DIR:-build/demo}
mkdir -p "$out"

run() {
  echo
  echo "\$ $*"
  "$@"
}

run "$ruxtool" export samples/chime.wav "$out/chime.rux"
run "$ruxtool" info "$out/chime.rux"
run "$ruxtool" seek "$out/chime.rux" 1.5
run "$ruxtool" import "$out/chime.rux" "$out/chime.wav"
run "$ruxtool" import --from 1 --to 2 "$out/chime.rux" "$out/chime-second-note.wav"
echo
echo "The RUX file and the imported sounds are in $out/."
