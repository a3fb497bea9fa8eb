#!/usr/bin/env bash
# Builds the fuzz preset and runs each libFuzzer target for SECONDS (default 60) over the
# committed seeds, one after the other. New inputs go to a scratch corpus (build/fuzz/corpus),
# so the committed one stays small. Any finding (crash, sanitizer report, leak, timeout) fails
# the run; the input is left in build/fuzz/findings/<target>/.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. scripts/fuzz.sh 3600 fuzz_rux_deliver
# FUZZ_FORK=N runs N fuzzing processes per target (libFuzzer's -fork), for long local runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_rux_deliver fuzz_frame_scan_seek fuzz_write_rux_file fuzz_sound_file_reader
    fuzz_decompress_stream fuzz_ruxtool_reading fuzz_ruxtool_options)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:malloc_context_size=4"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# fontconfig (under cairo, for the waveform's text) keeps its caches until exit.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
for target in "${targets[@]}"; do
    # Absolute paths: the targets that run ruxtool's commands work in a scratch folder of their own.
    corpus="$PWD/build/fuzz/corpus/$target"
    findings="$PWD/build/fuzz/findings/$target"
    mkdir -p "$corpus" "$findings"
    echo "== fuzz $target for ${seconds}s"
    # -max_len: the largest seed and then some; -rss_limit_mb: a run that grows memory is a finding.
    extra=()
    [ -z "${FUZZ_FORK:-}" ] || extra=(-fork="$FUZZ_FORK" -ignore_crashes=0)
    # ruxtool's messages would fill the log: its output and error streams are closed (libFuzzer
    # and the sanitizers keep writing their reports).
    case "$target" in fuzz_ruxtool_*) extra+=(-close_fd_mask=3) ;; esac
    if ! "build/fuzz/fuzz/$target" "${extra[@]}" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" "$PWD/fuzz/corpus/$target" 2>"build/fuzz/$target.log"; then
        tail -n 60 "build/fuzz/$target.log" >&2
        echo "== fuzz $target: FINDING (input in $findings/)" >&2
        exit 1
    fi
    # The executions: libFuzzer's final count (a forked run prints its running total instead).
    grep -E "^stat::number_of_executed_units|^#[0-9]+" "build/fuzz/$target.log" | tail -n 1
done
echo "== fuzz: no findings"
