#!/usr/bin/env bash
# Export benchmark: a 10-minute 44.1 kHz stereo WAV exported through the loaded plug-in at
# 128 kbit/s and 44100 frames per second, against `lame -b 128` on the same file in the same run
# (the goal: at most 1.05 times lame's time); then the peak memory of a 1-minute and a 60-minute
# export (the goal: the 60-minute one at most 8 MiB above the 1-minute one).
#
#   bench/export_bench.sh [BUILD_DIR]     (default: build/bench, configured with -DRUX_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build/bench}"
for tool in sox lame; do
    command -v "$tool" >/dev/null || { echo "export_bench: $tool is needed" >&2; exit 1; }
done
if [[ ! -x "$build/bench/rux_export_bench" ]]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUX_BENCH=ON -DRUX_TESTS=OFF >/dev/null
    cmake --build "$build" --target rux_export_bench >/dev/null
fi
bench="$build/bench/rux_export_bench"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

tone() { sox -n -r 44100 -c 2 -b 16 "$1" synth "$2" pinknoise sine 440 vol 0.3; }
now() { date +%s.%N; }
calc() { awk "BEGIN { print $1 }"; }
seconds_of() { local s; s=$(now); "$@" >/dev/null; calc "$(now) - $s"; }

tone "$work/ten.wav" 600
runs=3
best_ours=999999; best_lame=999999
for ((i = 0; i < runs; i++)); do
    t=$(seconds_of "$bench" "$work/ten.wav" "$work/ten.rux" 44100 128)
    best_ours=$(calc "($t < $best_ours) ? $t : $best_ours")
    t=$(seconds_of lame --quiet -b 128 "$work/ten.wav" "$work/ten.mp3")
    best_lame=$(calc "($t < $best_lame) ? $t : $best_lame")
done
printf 'export 10 min at 128 kbit/s: %.2f s, lame -b 128: %.2f s, ratio %.3f (goal <= 1.05; best of %d)\n' \
    "$best_ours" "$best_lame" "$(calc "$best_ours / $best_lame")" "$runs"

peak() { "$bench" "$1" "$work/peak.rux" 44100 128 | sed -n 's/^peak_rss_kib=//p'; }
tone "$work/one.wav" 60
one=$(peak "$work/one.wav")
rm -f "$work/ten.wav" "$work/ten.rux" "$work/ten.mp3"
tone "$work/sixty.wav" 3600
sixty=$(peak "$work/sixty.wav")
printf 'peak memory: 1 min %d KiB, 60 min %d KiB, difference %d KiB (goal <= 8192 KiB), ratio %.3f\n' \
    "$one" "$sixty" "$((sixty - one))" "$(calc "$sixty / $one")"
