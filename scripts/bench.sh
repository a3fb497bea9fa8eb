#!/usr/bin/env bash
# The benchmarks: builds bench/ (optimised) and prints every figure as a ratio against its peer
# measured in the same run, each time the median of RUNS runs (default 5), peers interleaved.
#   seek      Seek to the last second of 10 minutes (128 kbit/s stereo) vs a plain read of the same
#             bytes (goal <= 3) and vs libmpg123's scan and seek (goal >= 20 times faster); its
#             time per minute of sound at 10 and 60 minutes against 1 minute, growing no faster than
#             a plain read of the same bytes does (goal: linear, <= 1.10 of the read's growth)
#   import    a 10-minute compressed RUX file to WAV through `ruxtool import` vs `mpg123 -w` on the
#             same frames (goal <= 1.05), and vs bare libmpg123 decoding those frames with no output
#             (bench/import/mpg123_decode.cpp; goal <= 1.1)
#   export    10 minutes of 44.1 kHz stereo WAV through `ruxtool export -b 128` vs `lame -b 128`
#             (goal <= 1.05); the same through `ruxtool export -C none` (16-bit samples, big-endian)
#             vs `sox in.wav -B out.raw` (goal <= 1.1); peak memory of a 1-minute and a 60-minute
#             export (goal <= 8 MiB apart)
#   reading   peak memory of import, a 1-second span, info and seek, 60 minutes against 1 minute
#             (goal <= 4 MiB apart)
#   batch     ten 1-minute WAV files through `ruxtool export -o DIR` (and the ten RUX files back
#             through `ruxtool import -o DIR`) with the default -j against the same ten commands
#             one after another (no goal: the speed-up that -j gives on this machine)
#   blocks    the stream reader's copy of uncompressed data into a blocks receptor vs a plain copy
#             of the same bytes (goal: at least 0.5 of its speed)
# Inputs are made at run time with sox (and lame for the MPEG streams). Needs sox, lame, mpg123,
# GNU time (/usr/bin/time) and Google Benchmark.
#
#   scripts/bench.sh [RUNS]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
for tool in sox lame mpg123 /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUX_BENCH=ON -DRUX_TESTS=OFF >/dev/null
cmake --build "$build" --target ruxplugin ruxtool rux_seek_bench rux_mpg123_decode >/dev/null
ruxtool="$build/ruxtool"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

calc() { awk "BEGIN { print $1 }"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds_of() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1; calc "$(date +%s.%N) - $s"; }
verdict() { if [ "$(calc "($1) ? 1 : 0")" = 1 ]; then echo "met"; else echo "NOT met"; fi; }
# A command's time against its peer's, each run of one followed by a run of the other.
race() {
    local ours="$1" peer="$2" i
    : >"$work/ours.t"; : >"$work/peer.t"
    for ((i = 0; i < runs; i++)); do
        seconds_of bash -c "$ours" >>"$work/ours.t"
        seconds_of bash -c "$peer" >>"$work/peer.t"
    done
    echo "$(median <"$work/ours.t") $(median <"$work/peer.t")"
}
echo "== bench: making the inputs with sox and lame"
noise() { sox -q -n -r 44100 -c 2 -b 16 "$1" synth "$2" pinknoise synth "$2" sine mix 200-3000 gain -4; }
noise "$work/one.wav" 60
noise "$work/ten.wav" 600
lame --quiet -t -b 128 "$work/one.wav" "$work/one.mp3"
lame --quiet -t -b 128 "$work/ten.wav" "$work/ten.mp3"
# 60 minutes: the 10-minute frames six times over (a constant bit rate stream stays one stream).
for i in 1 2 3 4 5 6; do cat "$work/ten.mp3"; done >"$work/sixty.mp3"
sox -q -n -r 44100 -c 2 -b 16 -t raw "$work/samples.raw" synth 60 pinknoise

echo "== bench: seek and blocks delivery (Google Benchmark, $runs repetitions)"
RUX_BENCH_DIR="$work" "$build/bench/rux_seek_bench" --benchmark_repetitions="$runs" \
    --benchmark_report_aggregates_only=true --benchmark_format=csv \
    --benchmark_filter='BM_(PluginSeekLastSecond|PlainReads4096|Mpg123ScanAndSeek|CopyBlocks|PlainCopy)' \
    >"$work/seek.csv" 2>/dev/null
# name,iterations,real_time,cpu_time,time_unit,...: the medians, in milliseconds
# (with one repetition there are no aggregates: the run itself)
t() { awk -F, -v median="\"$1_median\"" -v single="\"$1\"" '$1 == median || $1 == single { print $3; exit }' "$work/seek.csv"; }
seek10=$(t BM_PluginSeekLastSecond/10); plain10=$(t BM_PlainReads4096/10); scan=$(t BM_Mpg123ScanAndSeek)
seek1=$(t BM_PluginSeekLastSecond/1); seek60=$(t BM_PluginSeekLastSecond/60)
plain1=$(t BM_PlainReads4096/1); plain60=$(t BM_PlainReads4096/60)
copy=$(t BM_CopyBlocks); plaincopy=$(t BM_PlainCopy)
r=$(calc "$seek10 / $plain10")
printf 'seek, 10 min: Seek %.3f ms, plain read %.3f ms: %.2fx the read (goal <= 3: %s)\n' "$seek10" "$plain10" "$r" "$(verdict "$r <= 3")"
r=$(calc "$scan / $seek10")
printf 'seek, 10 min: mpg123 scan + seek %.3f ms: Seek is %.1fx faster (goal >= 20: %s)\n' "$scan" "$r" "$(verdict "$r >= 20")"
# Linear means no faster growth than a plain read of the same bytes: the time per minute of sound
# also depends on where the bytes fit (1 minute stays in the cache, 60 minutes do not).
g10=$(calc "($seek10 / 10) / $seek1"); g60=$(calc "($seek60 / 60) / $seek1")
p10=$(calc "($plain10 / 10) / $plain1"); p60=$(calc "($plain60 / 60) / $plain1")
printf 'seek growth: 1 min %.3f ms, 10 min %.3f ms, 60 min %.3f ms; time per minute against 1 min: %.2f at 10, %.2f at 60\n' \
    "$seek1" "$seek10" "$seek60" "$g10" "$g60"
printf '  plain read of the same bytes: %.3f, %.3f, %.3f ms; per minute %.2f at 10, %.2f at 60; Seek grows %.2fx and %.2fx as fast as the read (goal <= 1.10: %s)\n' \
    "$plain1" "$plain10" "$plain60" "$p10" "$p60" "$(calc "$g10 / $p10")" "$(calc "$g60 / $p60")" \
    "$(verdict "$g10 / $p10 <= 1.10 && $g60 / $p60 <= 1.10")"
r=$(calc "$plaincopy / $copy")
printf 'blocks delivery, 1 min of samples (%d bytes): CopyBlocks %.3f ms, plain copy %.3f ms: %.2f of its speed (goal >= 0.5: %s)\n' \
    "$(stat -c %s "$work/samples.raw")" "$copy" "$plaincopy" "$r" "$(verdict "$r >= 0.5")"

echo "== bench: import ($runs runs each)"
"$ruxtool" -q export -b 128 "$work/ten.wav" "$work/ten.rux"
offset=$(( $(od -An -N4 -tu1 "$work/ten.rux" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }') + 4 ))
tail -c +$((offset + 1)) "$work/ten.rux" >"$work/ten-frames.mp3"
ours="'$ruxtool' -q import '$work/ten.rux' '$work/imported.wav'"
read -r a b < <(race "$ours" "mpg123 -q -w '$work/mpg123.wav' '$work/ten-frames.mp3'")
r=$(calc "$a / $b")
printf 'import, 10 min RUX to WAV: ruxtool import %.2f s, mpg123 -w: %.2f s: %.3fx (goal <= 1.05: %s)\n' "$a" "$b" "$r" "$(verdict "$r <= 1.05")"
# Against decoding alone: the import writes a new file each run (replacing the last one would add
# the file system's cost of freeing it), and the peer writes nothing.
fresh="'$ruxtool' -q import '$work/ten.rux' '$work/fresh.wav'; rm -f '$work/fresh.wav'"
read -r a b < <(race "$fresh" "'$build/bench/rux_mpg123_decode' '$work/ten-frames.mp3'")
r=$(calc "$a / $b")
printf 'import, 10 min RUX to WAV: ruxtool import %.2f s, bare libmpg123 decoding, no output: %.2f s: %.3fx (goal <= 1.1: %s)\n' "$a" "$b" "$r" "$(verdict "$r <= 1.1")"

echo "== bench: export ($runs runs each)"
read -r a b < <(race "'$ruxtool' -q export -b 128 '$work/ten.wav' '$work/exported.rux'" \
                     "lame --quiet -b 128 '$work/ten.wav' '$work/lame.mp3'")
r=$(calc "$a / $b")
printf 'export, 10 min WAV at 128 kbit/s: ruxtool export %.2f s, lame -b 128: %.2f s: %.3fx (goal <= 1.05: %s)\n' "$a" "$b" "$r" "$(verdict "$r <= 1.05")"
read -r a b < <(race "'$ruxtool' -q export -C none '$work/ten.wav' '$work/plain.rux'" \
                     "sox '$work/ten.wav' -B '$work/sox.raw'")
r=$(calc "$a / $b")
printf 'export, 10 min WAV as 16-bit samples: ruxtool export -C none %.2f s, sox -B to raw: %.2f s: %.3fx (goal <= 1.1: %s)\n' "$a" "$b" "$r" "$(verdict "$r <= 1.1")"
rm -f "$work/plain.rux" "$work/sox.raw"
rm -f "$work/ten.wav" "$work/exported.rux" "$work/lame.mp3" "$work/imported.wav" "$work/mpg123.wav"
peak() { /usr/bin/time -f %M "$ruxtool" -q export -b 128 "$1" "$2" 2>&1 >/dev/null | tail -n 1; }
one=$(peak "$work/one.wav" "$work/one.rux")
noise "$work/sixty.wav" 3600
sixty=$(peak "$work/sixty.wav" "$work/sixty.rux")
rm -f "$work/sixty.wav"
printf 'export peak memory: 1 min %d KiB, 60 min %d KiB: %d KiB apart (goal <= 8192 KiB: %s)\n' \
    "$one" "$sixty" "$((sixty - one))" "$(verdict "$sixty - $one <= 8192")"
# Peak memory of reading: the whole import, a 1-second span from the middle, info and a seek to
# the last second, each of the 60-minute file against the 1-minute one (the frame index, about
# 16 bytes a frame, is all that grows).
peakOf() { /usr/bin/time -f %M "$ruxtool" -q "$@" 2>&1 >/dev/null | tail -n 1; }
readPeaks() {  # name, then the command's arguments for 1 minute and for 60 minutes, split by --
    local name="$1" a b; shift
    local args1=() args60=()
    while [ "$1" != "--" ]; do args1+=("$1"); shift; done; shift
    args60=("$@")
    a=$(peakOf "${args1[@]}"); b=$(peakOf "${args60[@]}")
    printf '%s peak memory: 1 min %d KiB, 60 min %d KiB: %d KiB apart (goal <= 4096 KiB: %s)\n' \
        "$name" "$a" "$b" "$((b - a))" "$(verdict "$b - $a <= 4096")"
}
readPeaks "import" import "$work/one.rux" "$work/read.wav" -- import "$work/sixty.rux" "$work/read.wav"
readPeaks "import of a 1 s span" import --from 30 --to 31 "$work/one.rux" "$work/read.wav" \
    -- import --from 30:00 --to 30:01 "$work/sixty.rux" "$work/read.wav"
readPeaks "info" info "$work/one.rux" -- info "$work/sixty.rux"
readPeaks "seek to the last second" seek "$work/one.rux" 59 -- seek "$work/sixty.rux" 59:59
rm -f "$work/one.rux" "$work/sixty.rux" "$work/read.wav"
echo "== bench: batch of ten 1-minute files ($runs runs each)"
mkdir -p "$work/batch-in" "$work/batch-out"
for i in 0 1 2 3 4 5 6 7 8 9; do cp "$work/one.wav" "$work/batch-in/song$i.wav"; done
jobs=$(nproc)
ours="'$ruxtool' -q export -b 128 -o '$work/batch-out' '$work/batch-in'/song?.wav"
peer="for f in '$work/batch-in'/song?.wav; do '$ruxtool' -q export -b 128 \"\$f\" '$work/batch-out'/one.rux; done"
read -r a b < <(race "$ours" "$peer")
printf 'batch export, 10 x 1 min, -j %d (the default): %.2f s, one after another: %.2f s: %.3fx (%.1fx faster)\n' \
    "$jobs" "$a" "$b" "$(calc "$a / $b")" "$(calc "$b / $a")"
for i in 0 1 2 3 4 5 6 7 8 9; do cp "$work/batch-out/song$i.rux" "$work/batch-in/song$i.rux"; done
ours="'$ruxtool' -q import -o '$work/batch-out' '$work/batch-in'/song?.rux"
peer="for f in '$work/batch-in'/song?.rux; do '$ruxtool' -q import \"\$f\" '$work/batch-out'/one.wav; done"
read -r a b < <(race "$ours" "$peer")
printf 'batch import, 10 x 1 min, -j %d (the default): %.2f s, one after another: %.2f s: %.3fx (%.1fx faster)\n' \
    "$jobs" "$a" "$b" "$(calc "$a / $b")" "$(calc "$b / $a")"
rm -rf "$work/batch-in" "$work/batch-out"
echo "== bench: $(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(date -u +%Y-%m-%d)"
