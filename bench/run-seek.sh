#!/usr/bin/env bash
# Builds the seek benchmark (build/bench, optimised), runs it once and prints each figure as a
# ratio against its peer measured in the same run. Needs sox, lame and Google Benchmark.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUX_BENCH=ON -DRUX_TESTS=OFF >/dev/null
cmake --build "$build" --target rux_seek_bench >/dev/null
csv="$(mktemp)"
trap 'rm -f "$csv"' EXIT
"$build/bench/rux_seek_bench" --benchmark_format=csv --benchmark_repetitions=1 >"$csv" 2>/dev/null
# name,iterations,real_time,cpu_time,time_unit,...
awk -F, '
  /^"BM_/ { gsub(/"/, "", $1); sub(/\/.*/, "", $1); t[$1] = $3 }
  END {
    seek = t["BM_PluginSeekLastSecond"]; plain = t["BM_PlainReads4096"]; scan = t["BM_Mpg123ScanAndSeek"]
    last = t["BM_SeekThenDecodeLast10s"]; whole = t["BM_DecodeWholeStream"]
    printf "plug-in Seek to the last second of 10 min, 128 kbit/s stereo: %.3f ms\n", seek
    printf "  plain 4096-byte reads of the same bytes:      %.3f ms  -> Seek / reads = %.2f (goal <= 3)\n", plain, seek / plain
    printf "  mpg123_scan + mpg123_seek over the same bytes: %.3f ms  -> mpg123 / Seek = %.1f (goal >= 20)\n", scan, scan / seek
    printf "decompressing stream: seek + decode the last 10 s: %.3f ms; decode all 10 min: %.3f ms -> whole / last 10 s = %.1f\n", last, whole, whole / last
  }' "$csv"
