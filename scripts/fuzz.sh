#!/usr/bin/env bash
# The fuzz targets under libFuzzer (the fuzz preset, built here first), in one of two ways.
#
#   scripts/fuzz.sh --ci [--runs N] [--seed S] [TARGET...]
#       What scripts/test.sh runs, the same on every run: each target first runs every committed
#       seed (fuzz/corpus/<target>/) and every kept finding (fuzz/regressions/<target>/), then a
#       fixed number of inputs mutated from them, from libFuzzer seed 1 (the counts below, about
#       half a minute of one processor each; --runs N: N each; --seed S: another seed). Address
#       randomisation is off for the targets, so that their coverage, and with it every input
#       tried, repeats from run to run: exactly for the targets of the module and the host;
#       ruxtool's commands also follow the clock and threads of their own, so the later inputs of
#       the two ruxtool targets can differ a little. FUZZ_JOBS targets run at once (default: one
#       per processor); their new inputs are thrown away, their logs are in build/fuzz/ci/.
#
#   scripts/fuzz.sh --minutes N [--out DIR] [--fork K] [TARGET...]
#       A random campaign: every target at once for N minutes, each from a random seed (named in
#       its log), growing a corpus of its own from the committed seeds and findings. Everything is
#       kept in DIR (default fuzz-campaigns/<date>-<time>/, beside the build folder): corpus/<target>/
#       the inputs that reached new code, findings/<target>/ every input that failed, logs/<target>.log
#       libFuzzer's whole log, summary.txt each target's executions and findings. A target stops at
#       its first finding; --fork K runs K processes per target that carry on after one.
#
# Any finding (a crash, a sanitizer's report, a leak, a timeout, runaway memory) fails the run once
# every target has run. Each is printed with its report, its input in base64 (up to 16 KiB) and the
# commands that replay it. Fix it, then keep the input in fuzz/regressions/<target>/: the ctest of
# every build replays that folder.
set -euo pipefail
cd "$(dirname "$0")/.."
here="$PWD"

all_targets=(fuzz_rux_deliver fuzz_frame_scan_seek fuzz_write_rux_file fuzz_sound_file_reader
    fuzz_decompress_stream fuzz_ruxtool_reading fuzz_ruxtool_options)
# --ci: the runs of each target, at about half a minute of one processor each.
declare -A ci_runs=([fuzz_rux_deliver]=200000 [fuzz_frame_scan_seek]=200000 [fuzz_write_rux_file]=500000
    [fuzz_sound_file_reader]=150000 [fuzz_decompress_stream]=100000 [fuzz_ruxtool_reading]=12000
    [fuzz_ruxtool_options]=200000)

usage() {
    echo "usage: scripts/fuzz.sh --ci [--runs N] [--seed S] [TARGET...]" >&2
    echo "       scripts/fuzz.sh --minutes N [--out DIR] [--fork K] [TARGET...]" >&2
    exit 1
}
mode="" runs="" seed=1 minutes="" out="" fork=""
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
    --ci) mode=ci ;;
    --minutes) mode=campaign; minutes="${2:-}"; shift ;;
    --runs) runs="${2:-}"; shift ;;
    --seed) seed="${2:-}"; shift ;;
    --out) out="${2:-}"; shift ;;
    --fork) fork="${2:-}"; shift ;;
    -h|--help) usage ;;
    -*) echo "scripts/fuzz.sh: unknown option $1" >&2; usage ;;
    *) targets+=("$1") ;;
    esac
    shift
done
number() { [[ "$2" =~ ^[1-9][0-9]*$ ]] || { echo "scripts/fuzz.sh: $1 takes a positive number" >&2; usage; }; }
[ -n "$mode" ] || usage
[ "$mode" = campaign ] && number --minutes "$minutes"
[ -z "$runs" ] || number --runs "$runs"
[ -z "$fork" ] || number --fork "$fork"
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "scripts/fuzz.sh: --seed takes a number" >&2; usage; }
[ ${#targets[@]} -gt 0 ] || targets=("${all_targets[@]}")
for target in "${targets[@]}"; do
    [ -n "${ci_runs[$target]:-}" ] || { echo "scripts/fuzz.sh: no fuzz target $target" >&2; exit 1; }
done

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:malloc_context_size=4"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# fontconfig (under cairo, for the waveform's text) keeps its caches until exit.
export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"

# The targets' TMPDIR, where they make their scratch folders, removed at the end whatever became of
# the targets (libFuzzer ends a process on a finding before its own clean-up runs). The first free
# name of a count, not a random one: the commands of fuzz_ruxtool_options reach this folder's
# name, and a name that differed from run to run would steer the fixed runs elsewhere each time.
shm=/dev/shm
[ -w "$shm" ] || shm="${TMPDIR:-/tmp}"
n=0
until tmp="$shm/ruxfuzz-run-$(printf '%010d' "$n")" && mkdir "$tmp" 2>/dev/null; do n=$((n + 1)); done
work="$(mktemp -d)"
trap 'rm -rf "$tmp" "$work"' EXIT

common=(-max_len=8192 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)
pin=()
if [ "$mode" = ci ]; then
    out="$here/build/fuzz/ci"
    rm -rf "$out"
    jobs="${FUZZ_JOBS:-$(nproc)}"
    common+=(-seed="$seed" -reload=0)
    if setarch "$(uname -m)" -R true 2>/dev/null; then
        pin=(setarch "$(uname -m)" -R)
    else
        echo "scripts/fuzz.sh: cannot turn address randomisation off; the runs may differ from run to run" >&2
    fi
else
    out="${out:-$here/fuzz-campaigns/$(date +%Y%m%d-%H%M%S)}"
    jobs="${FUZZ_JOBS:-${#targets[@]}}"
    common+=(-max_total_time=$((minutes * 60)))
    [ -z "$fork" ] || common+=(-fork="$fork" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1)
fi
mkdir -p "$out/logs" "$out/findings" "$out/corpus"

# One target, its log in logs/<target>.log and its exit status in <work>/<target>.status.
run_target() {
    local target="$1"
    local corpus="$out/corpus/$target"
    [ "$mode" = ci ] && corpus="$work/corpus/$target"
    local findings="$out/findings/$target"
    mkdir -p "$corpus" "$findings" "$tmp/$target"
    local inputs=("$here/fuzz/corpus/$target")
    [ -d "$here/fuzz/regressions/$target" ] && inputs+=("$here/fuzz/regressions/$target")
    local options=("${common[@]}")
    [ "$mode" = ci ] && options+=(-runs="${runs:-${ci_runs[$target]}}")
    # ruxtool's messages would fill the log: its output and error streams are closed (libFuzzer
    # and the sanitizers keep writing their reports).
    case "$target" in fuzz_ruxtool_*) options+=(-close_fd_mask=3) ;; esac
    local status=0
    # Absolute paths: the targets that run ruxtool's commands work in a scratch folder of their own.
    TMPDIR="$tmp/$target" "${pin[@]}" "$here/build/fuzz/fuzz/$target" "${options[@]}" -artifact_prefix="$findings/" \
        "$corpus" "${inputs[@]}" >"$out/logs/$target.log" 2>&1 || status=$?
    echo "$status" >"$work/$target.status"
}

echo "== fuzz: ${#targets[@]} targets, $jobs at a time, $([ "$mode" = ci ] && echo "fixed runs from seed $seed" || echo "$minutes minutes each"); logs in $out/logs/"
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_target "$target" &
done
wait

# What each target did, and every finding in full.
report_finding() {
    local target="$1" log="$out/logs/$1.log" findings="$out/findings/$1"
    echo "== fuzz $target: FINDING ($(grep -m1 -o 'Seed: [0-9]*' "$log" || echo 'no seed'); whole log: $log)"
    # The report: from the first line of a sanitizer's or libFuzzer's complaint to its summary.
    if ! awk '/ERROR: |WARNING: |runtime error:|deadly signal|ALARM: working|out-of-memory|Timeout after/ {on = 1}
              on && !/^#[0-9]/ {print} on && /^SUMMARY: / {exit}' "$log" | head -n 80 | grep .; then
        tail -n 40 "$log"
    fi
    local file
    for file in "$findings"/*; do
        [ -f "$file" ] || continue
        local size
        size=$(stat -c %s "$file")
        echo "-- input $file ($size bytes); replay it with build/default/fuzz/$target FILE or build/fuzz/fuzz/$target FILE"
        if [ "$size" -le 16384 ]; then
            echo "-- base64:"
            base64 -w 0 "$file"
            echo
        fi
    done
}
found=()
: >"$out/summary.txt"
for target in "${targets[@]}"; do
    log="$out/logs/$target.log"
    status="$(cat "$work/$target.status" 2>/dev/null || echo 1)"
    executions="$(grep -E '^stat::number_of_executed_units' "$log" | tail -n 1 | grep -oE '[0-9]+$' ||
                  grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#' || echo 0)"
    coverage="$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || echo 'cov: ?')"
    count="$(find "$out/findings/$target" -type f | wc -l)"
    seed_used="$(grep -m1 -oE 'Seed: [0-9]+' "$log" | grep -oE '[0-9]+' || echo '?')"
    line="$target: ${executions:-0} executions, $coverage, seed $seed_used, $count finding(s), exit $status"
    echo "$line" | tee -a "$out/summary.txt"
    if [ "$status" != 0 ] || [ "$count" != 0 ]; then found+=("$target"); fi
done
for target in "${found[@]}"; do report_finding "$target" >&2; done
if [ ${#found[@]} -gt 0 ]; then
    echo "== fuzz: FINDINGS in ${found[*]} (kept in $out/findings/)" >&2
    exit 1
fi
echo "== fuzz: no findings"
