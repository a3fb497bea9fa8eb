#!/usr/bin/env bash
# Remakes the committed seed corpus (fuzz/corpus/<target>/) from small RUX files written by
# `ruxtool export`: the bundled chime (three anchors) as MPEG audio at two low rates, a short
# stereo MPEG-1 sound, and a short uncompressed 8-bit and 16-bit sound. Needs the default and the fuzz builds.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ruxtool="$here/build/default/ruxtool"
seeds="$here/build/fuzz/fuzz/rux_fuzz_seeds"
cmake --build --preset default --target ruxtool ruxplugin >/dev/null
cmake --build "$here/build/fuzz" --target rux_fuzz_seeds >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Small files, so that every run stays fast: the chime at low rates keeps its three anchors.
"$ruxtool" -q export -r 8000 -b 8 "$here/samples/chime.wav" "$work/chime-mpeg25-8k.rux"
"$ruxtool" -q export -r 16000 -b 16 "$here/samples/chime.wav" "$work/chime-mpeg2-16k.rux"
sox -q -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 0.3 sine 300 sine 500
"$ruxtool" -q export -b 64 "$work/stereo.wav" "$work/stereo-mpeg1-64k.rux"
sox -q -n -r 8000 -c 1 -b 16 "$work/short.wav" synth 0.05 sine 440
"$ruxtool" -q export -C none "$work/short.wav" "$work/short-16bit.rux"
"$ruxtool" -q export -C none --bits 8 "$work/short.wav" "$work/short-8bit.rux"

for target in fuzz_rux_deliver fuzz_frame_scan_seek fuzz_write_rux_file; do
    rm -rf "$here/fuzz/corpus/$target"
    mkdir -p "$here/fuzz/corpus/$target"
done
"$seeds" "$here/fuzz/corpus" "$work"/*.rux
