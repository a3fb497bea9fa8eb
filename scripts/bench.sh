#!/usr/bin/env bash
# The benchmarks: builds bench/ (optimised) and prints every figure as a ratio against its peer
# measured in the same run: our run and the peer's alternate, RUNS times (default 5), who goes
# first alternating too, and each figure is the median of the RUNS ratios with their range
# (lowest-highest).
#   seek      in process, Seek to the last second against plain 4096-byte reads of the same bytes
#             through the same kind of stream: 10 minutes of 44.1 kHz stereo at 128 kbit/s (goal
#             <= 2.5), 60 minutes (goal <= 1.6), 10 minutes of 22.05 kHz mono at 64 kbit/s (goal
#             <= 3); 1 minute, and the growth to 10 and 60 (goal: linear, the ratio at 10 and 60
#             minutes no more than 1.10 of the ratio at 1 minute); the Seek's stream calls replayed
#             alone (no goal: the floor that the module's host calls set); against libmpg123's scan
#             and seek (goal >= 20 times faster)
#   import    a 10-minute compressed RUX file to WAV through `ruxtool import` vs `mpg123 -w` on the
#             same frames (goal <= 1.05), and vs bare libmpg123 decoding those frames with no output
#             (bench/import/mpg123_decode.cpp; goal <= 1.1); the same file through GStreamer,
#             `filesrc ! ruxdemux ! fakesink`, vs `ruxtool import` (goal <= 1.2; where GStreamer's
#             development packages are there)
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
#   process   whole processes on 60 minutes at 128 kbit/s against `cat` of the same file:
#             `ruxtool info` (goal <= 2), `ruxtool seek` to the last second (goal <= 3)
#   copy      60 minutes of MPEG audio at 128 kbit/s through `ruxtool export --copy` (the MP3's
#             frames into a RUX file) and `ruxtool import --copy` (back into an MP3) against `cat`
#             of the same file into a new file (goal <= 2 each), beside the encoding export above
#   segments  a 60-minute import with -j 4 (four segments decoded at once) against -j 1 (goal <= 0.4),
#             and whether the two outputs are byte-identical
#   per file  1000 RUX files of 1 to 3 s: `ruxtool info` of all in one process against `soxi` of
#             the MP3 frames they hold (goal <= 1.0); `import -j 1 -o DIR` against a loop of
#             `mpg123 -q -w` (goal <= 1.2); `import -o DIR` (the default -j, N processors) against
#             `xargs -P N mpg123 -q -w` (goal <= 1.0)
#   pipes     `import long.rux -` of 60 minutes into a pipe against the same import into a file
#             (goal <= 1.02), with a $TMPDIR that does not exist (nothing staged) and the bytes
#             compared; the time until the first byte reaches the pipe (goal < 50 ms), beside
#             `sox -t wav -` of the same frames
#   length    peak memory of info and of a seek to the last second, 8 hours against 1 hour (goal
#             <= 1024 KiB apart); the 8-hour file is the 1-hour file's frames eight times, put in a
#             RUX file by export --copy
# The inputs are made at run time: a music-like signal from sox (two gliding tones over pink noise
# with a tremolo, never repeating), encoded with lame where a figure needs MPEG audio. Needs sox,
# lame, mpg123, soxi (with sox's MP3 format), GNU time (/usr/bin/time) and Google Benchmark.
#
#   scripts/bench.sh [RUNS] [SECTION...]
# With SECTIONs, only those run (seek, import, export, process, copy, segments, batch, perfile,
# pipes, length; export also prints the reading peaks), e.g. `scripts/bench.sh 5 perfile` for the
# cost of one more file alone.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
runs="${1:-5}"
sections=("${@:2}")
for section in "${sections[@]}"; do
    case "$section" in seek | import | export | process | copy | segments | batch | perfile | pipes | length) ;;
    *) echo "bench: no section '$section'" >&2; exit 1 ;; esac
done
# wanted SECTION: whether it runs. needsInputs: whether a section that runs reads the shared
# inputs (all but perfile, which makes its own).
wanted() { local section; [ ${#sections[@]} -eq 0 ] && return 0; for section in "${sections[@]}"; do [ "$section" = "$1" ] && return 0; done; return 1; }
needsInputs() { local section; [ ${#sections[@]} -eq 0 ] && return 0; for section in "${sections[@]}"; do [ "$section" != perfile ] && return 0; done; return 1; }
for tool in sox soxi lame mpg123 xargs /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "bench: $tool is needed" >&2; exit 1; }
done
build="$here/build/bench"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUX_BENCH=ON -DRUX_TESTS=OFF >/dev/null
gstreamer=""
pkg-config --exists gstreamer-1.0 gstreamer-base-1.0 gstreamer-tag-1.0 && command -v gst-launch-1.0 >/dev/null && gstreamer=gstrux
cmake --build "$build" --target ruxplugin ruxtool rux_seek_bench rux_mpg123_decode $gstreamer >/dev/null
ruxtool="$build/ruxtool"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

calc() { awk "BEGIN { print $1 }"; }
# "median lowest highest" of the numbers on standard input.
spread() { sort -g | awk '{ v[NR] = $1 } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2), v[1], v[NR] }'; }
median() { spread | cut -d' ' -f1; }
seconds_of() { local s; s=$(date +%s.%N); "$@" >/dev/null 2>&1; calc "$(date +%s.%N) - $s"; }
verdict() { if [ "$(calc "($1) ? 1 : 0")" = 1 ]; then echo "met"; else echo "NOT met"; fi; }
# race OURS PEER [CLEANUP] [BEFORE]: the two shell commands in turn, RUNS times, who goes first
# alternating, CLEANUP (untimed) after each pair and BEFORE (untimed) before each command. Prints
# the median of our times and of the peer's (s), then the median, lowest and highest of the
# per-run ratios (ours / peer).
race() {
    local ours="$1" peer="$2" cleanup="${3:-}" before="${4:-:}" i a b
    : >"$work/ours.t"; : >"$work/peer.t"; : >"$work/ratio.t"
    for ((i = 0; i < runs; i++)); do
        if ((i % 2 == 0)); then
            bash -c "$before"; a=$(seconds_of bash -c "$ours"); bash -c "$before"; b=$(seconds_of bash -c "$peer")
        else
            bash -c "$before"; b=$(seconds_of bash -c "$peer"); bash -c "$before"; a=$(seconds_of bash -c "$ours")
        fi
        if [ -n "$cleanup" ]; then bash -c "$cleanup"; fi
        echo "$a" >>"$work/ours.t"; echo "$b" >>"$work/peer.t"; calc "$a / $b" >>"$work/ratio.t"
    done
    echo "$(median <"$work/ours.t") $(median <"$work/peer.t") $(spread <"$work/ratio.t")"
}
# pair NAME: the same five figures for one raced pair of the in-process benchmarks (times in ms),
# from its repetitions in $work/seek.csv.
pair() {
    awk -F, -v name="\"$1/manual_time\"" '
        NR == 1 { for (i = 1; i <= NF; i++) { gsub(/"/, "", $i); column[$i] = i } next }
        $1 == name { print $column["ours_ms"], $column["peer_ms"], $column["ratio"] }' "$work/seek.csv" >"$work/pair.t"
    [ -s "$work/pair.t" ] || { echo "bench: no runs of $1" >&2; exit 1; }
    echo "$(cut -d' ' -f1 "$work/pair.t" | median) $(cut -d' ' -f2 "$work/pair.t" | median) $(cut -d' ' -f3 "$work/pair.t" | spread)"
}
# figure LABEL UNIT GOAL FIGURES: one line of a raced pair. FIGURES are race's or pair's five
# numbers; GOAL is a condition on the median ratio r ("r <= 2"), or empty for no goal.
figure() {
    local label="$1" unit="$2" goal="$3" ours peer r lo hi
    read -r ours peer r lo hi <<<"$4"
    printf '%s: %.3f %s, the peer %.3f %s: %.3fx (%.3f-%.3f)%s\n' "$label" "$ours" "$unit" "$peer" "$unit" "$r" "$lo" "$hi" \
        "${goal:+ (goal ${goal#r }: $(verdict "${goal//r/$r}"))}"
}
jobs=$(nproc)  # ruxtool's default -j, and the width of its peers in the batch figures
# music RATE CHANNELS SECONDS OUT: the music-like signal, 16-bit.
music() { sox -q -n -r "$1" -c "$2" -b 16 "$4" synth "$3" sine 110+880 sine 165+1320 pinknoise mix tremolo 2.3 50 gain -6; }
if needsInputs; then
echo "== bench: making the inputs with sox and lame"
music 44100 2 60 "$work/one.wav"
music 44100 2 600 "$work/ten.wav"
music 44100 2 3600 "$work/sixty.wav"
music 22050 1 600 "$work/mono22.wav"
lame --quiet -t -b 128 "$work/one.wav" "$work/one.mp3" &
lame --quiet -t -b 128 "$work/ten.wav" "$work/ten.mp3" &
lame --quiet -t -b 128 "$work/sixty.wav" "$work/sixty.mp3" &
lame --quiet -t -b 64 "$work/mono22.wav" "$work/mono22.mp3" &
wait
rm -f "$work/mono22.wav"
sox -q -n -r 44100 -c 2 -b 16 -t raw "$work/samples.raw" synth 60 pinknoise

fi
if wanted seek; then
echo "== bench: seek and blocks delivery (in process, $runs repetitions, each racing ours and the peer)"
RUX_BENCH_DIR="$work" "$build/bench/rux_seek_bench" --benchmark_repetitions="$runs" --benchmark_format=csv \
    --benchmark_filter='Vs' >"$work/seek.csv" 2>/dev/null
one=$(pair BM_SeekVsPlainReads/one_minute); ten=$(pair BM_SeekVsPlainReads/ten_minutes)
sixty=$(pair BM_SeekVsPlainReads/sixty_minutes)
figure 'seek, 10 min 44.1 kHz stereo 128 kbit/s, Seek against plain reads' ms 'r <= 2.5' "$ten"
figure 'seek, 60 min, Seek against plain reads' ms 'r <= 1.6' "$sixty"
figure 'seek, 10 min 22.05 kHz mono 64 kbit/s, Seek against plain reads' ms 'r <= 3' "$(pair BM_SeekVsPlainReads/ten_minutes_mono_22k)"
figure 'seek, 1 min, Seek against plain reads' ms '' "$one"
# Linear: the ratio to a plain read of the same bytes does not grow with the length.
r1=$(cut -d' ' -f3 <<<"$one"); r10=$(cut -d' ' -f3 <<<"$ten"); r60=$(cut -d' ' -f3 <<<"$sixty")
g10=$(calc "$r10 / $r1"); g60=$(calc "$r60 / $r1")
printf 'seek growth: the ratio at 10 and 60 min against the ratio at 1 min: %.2f and %.2f (goal <= 1.10: %s)\n' \
    "$g10" "$g60" "$(verdict "$g10 <= 1.10 && $g60 <= 1.10")"
figure 'seek, 10 min, its stream calls replayed alone against plain reads' ms '' "$(pair BM_SeekCallsReplayedVsPlainReads/ten_minutes)"
figure 'seek, 60 min, its stream calls replayed alone against plain reads' ms '' "$(pair BM_SeekCallsReplayedVsPlainReads/sixty_minutes)"
figure 'seek, 10 min mono 22.05 kHz, its stream calls replayed alone against plain reads' ms '' "$(pair BM_SeekCallsReplayedVsPlainReads/ten_minutes_mono_22k)"
read -r ours peer r lo hi <<<"$(pair BM_SeekVsMpg123ScanAndSeek/ten_minutes)"
printf 'seek, 10 min, against mpg123_scan + mpg123_seek: %.3f ms, mpg123 %.3f ms: Seek %.1fx faster (%.1f-%.1f) (goal >= 20: %s)\n' \
    "$ours" "$peer" "$(calc "1 / $r")" "$(calc "1 / $hi")" "$(calc "1 / $lo")" "$(verdict "1 / $r >= 20")"
read -r ours peer r lo hi <<<"$(pair BM_CopyBlocksVsPlainCopy)"
printf 'blocks delivery, 1 min of samples (%d bytes): CopyBlocks %.3f ms, plain copy %.3f ms: %.2f of its speed (%.2f-%.2f) (goal >= 0.5: %s)\n' \
    "$(stat -c %s "$work/samples.raw")" "$ours" "$peer" "$(calc "1 / $r")" "$(calc "1 / $hi")" "$(calc "1 / $lo")" \
    "$(verdict "1 / $r >= 0.5")"

fi
if wanted import; then
echo "== bench: import ($runs runs each)"
"$ruxtool" -q export -b 128 "$work/ten.wav" "$work/ten.rux"
offset=$(( $(od -An -N4 -tu1 "$work/ten.rux" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }') + 4 ))
tail -c +$((offset + 1)) "$work/ten.rux" >"$work/ten-frames.mp3"
figure 'import, 10 min RUX to WAV, ruxtool import against mpg123 -w on the same frames' s 'r <= 1.05' \
    "$(race "'$ruxtool' -q import '$work/ten.rux' '$work/imported.wav'" "mpg123 -q -w '$work/mpg123.wav' '$work/ten-frames.mp3'")"
# Against decoding alone: the import writes a new file each run, and the peer writes nothing. The
# file is removed after the pair, untimed: replacing or removing a 106 MB file is the file system's
# work of freeing it (27 ms on ext4 here), not the import's.
figure 'import, 10 min RUX to WAV, ruxtool import against bare libmpg123 decoding, no output' s 'r <= 1.1' \
    "$(race "'$ruxtool' -q import '$work/ten.rux' '$work/fresh.wav'" "'$build/bench/rux_mpg123_decode' '$work/ten-frames.mp3'" \
        "rm -f '$work/fresh.wav'")"
if [ -n "$gstreamer" ]; then
    # The plug-in as built (its registry made once, untimed), the module beside it.
    gst="GST_PLUGIN_PATH='$build/gstreamer' GST_REGISTRY='$work/registry.bin' gst-launch-1.0 -q"
    eval "$gst filesrc location='$work/ten.rux' ! ruxdemux ! fakesink" >/dev/null
    figure 'import, 10 min RUX through GStreamer, filesrc ! ruxdemux ! fakesink against ruxtool import' s 'r <= 1.2' \
        "$(race "$gst filesrc location='$work/ten.rux' ! ruxdemux ! fakesink" "'$ruxtool' -q import '$work/ten.rux' '$work/fresh.wav'" \
            "rm -f '$work/fresh.wav'")"
else
    echo "import through GStreamer: not measured (no GStreamer development packages)"
fi

fi
if wanted export; then
echo "== bench: export ($runs runs each)"
figure 'export, 10 min WAV at 128 kbit/s, ruxtool export -b 128 against lame -b 128' s 'r <= 1.05' \
    "$(race "'$ruxtool' -q export -b 128 '$work/ten.wav' '$work/exported.rux'" "lame --quiet -b 128 '$work/ten.wav' '$work/lame.mp3'")"
figure 'export, 10 min WAV as 16-bit samples, ruxtool export -C none against sox -B to raw' s 'r <= 1.1' \
    "$(race "'$ruxtool' -q export -C none '$work/ten.wav' '$work/plain.rux'" "sox '$work/ten.wav' -B '$work/sox.raw'")"
rm -f "$work/plain.rux" "$work/sox.raw"
rm -f "$work/ten.wav" "$work/exported.rux" "$work/lame.mp3" "$work/imported.wav" "$work/mpg123.wav"
peak() { /usr/bin/time -f %M "$ruxtool" -q export -b 128 "$1" "$2" 2>&1 >/dev/null | tail -n 1; }
one=$(peak "$work/one.wav" "$work/one.rux")
sixty=$(peak "$work/sixty.wav" "$work/sixty.rux")  # the 60-minute RUX file of the figures below
rm -f "$work/sixty.wav"
printf 'export peak memory: 1 min %d KiB, 60 min %d KiB: %d KiB apart (goal <= 8192 KiB: %s)\n' \
    "$one" "$sixty" "$((sixty - one))" "$(verdict "$sixty - $one <= 8192")"
# Peak memory of reading: the whole import, a 1-second span from the middle, info and a seek to
# the last second, each of the 60-minute file against the 1-minute one (the frame index, about
# 16 bytes a frame, is all that grows).
peakOf() { /usr/bin/time -f %M "$ruxtool" -q "$@" 2>&1 >/dev/null | tail -n 1; }
# peaksApart NAME SHORT LONG GOAL_KIB, then the command's arguments for the short and the long
# file, split by --: the two peaks and how far apart they are.
peaksApart() {
    local name="$1" short="$2" long="$3" goal="$4" a b; shift 4
    local argsShort=() argsLong=()
    while [ "$1" != "--" ]; do argsShort+=("$1"); shift; done; shift
    argsLong=("$@")
    a=$(peakOf "${argsShort[@]}"); b=$(peakOf "${argsLong[@]}")
    printf '%s peak memory: %s %d KiB, %s %d KiB: %d KiB apart (goal <= %d KiB: %s)\n' \
        "$name" "$short" "$a" "$long" "$b" "$((b - a))" "$goal" "$(verdict "$b - $a <= $goal")"
}
readPeaks() { local name="$1"; shift; peaksApart "$name" "1 min" "60 min" 4096 "$@"; }
readPeaks "import" import "$work/one.rux" "$work/read.wav" -- import "$work/sixty.rux" "$work/read.wav"
readPeaks "import of a 1 s span" import --from 30 --to 31 "$work/one.rux" "$work/read.wav" \
    -- import --from 30:00 --to 30:01 "$work/sixty.rux" "$work/read.wav"
readPeaks "info" info "$work/one.rux" -- info "$work/sixty.rux"
readPeaks "seek to the last second" seek "$work/one.rux" 59 -- seek "$work/sixty.rux" 59:59
rm -f "$work/read.wav"

fi
# The 60-minute RUX file that the export section makes as it measures, for the sections after it.
if ! wanted export && { wanted process || wanted segments || wanted pipes; }; then
    "$ruxtool" -q export -b 128 "$work/sixty.wav" "$work/sixty.rux"
fi
if wanted process; then
echo "== bench: whole processes on 60 minutes ($runs runs each, against cat of the same file)"
cat_peer="cat '$work/sixty.rux' >/dev/null"
figure 'ruxtool info, 60 min at 128 kbit/s, against cat' s 'r <= 2' "$(race "'$ruxtool' -q info '$work/sixty.rux'" "$cat_peer")"
figure 'ruxtool seek to the last second, 60 min, against cat' s 'r <= 3' \
    "$(race "'$ruxtool' -q seek '$work/sixty.rux' 59:59" "$cat_peer")"
fi
if wanted copy; then
echo "== bench: --copy of 60 minutes ($runs runs each, against cat of the same file into a new file)"
# Each side writes a new file each run; both are removed after the pair, untimed. cat leaves its
# output in the page cache, while ruxtool syncs its output before the rename and the folder after
# it (its promise that a file under its name is on the disk): the figure includes that.
figure 'ruxtool export --copy, 60 min MP3 at 128 kbit/s to RUX, against cat' s 'r <= 2' \
    "$(race "'$ruxtool' -q export --copy '$work/sixty.mp3' '$work/copied.rux'" "cat '$work/sixty.mp3' >'$work/cat.mp3'" \
        "rm -f '$work/cat.mp3' '$work/copied.rux'")"
"$ruxtool" -q export --copy "$work/sixty.mp3" "$work/copied.rux"
figure 'ruxtool import --copy, 60 min RUX to MP3, against cat' s 'r <= 2' \
    "$(race "'$ruxtool' -q import --copy '$work/copied.rux' '$work/copied.mp3'" "cat '$work/copied.rux' >'$work/cat.rux'" \
        "rm -f '$work/copied.mp3' '$work/cat.rux'")"
rm -f "$work/copied.rux"
fi
if wanted segments; then
echo "== bench: one 60-minute import in four segments at once ($runs runs each, against one process)"
ours="TMPDIR='$work' '$ruxtool' -q import -j 4 '$work/sixty.rux' '$work/segments.wav'"
peer="TMPDIR='$work' '$ruxtool' -q import -j 1 '$work/sixty.rux' '$work/serial.wav'"
# Each pair's outputs are compared and removed untimed, so that every run writes new files: the
# file system's freeing of the last run's 635 MB output would add the same to both sides.
: >"$work/differ.t"
compare="cmp -s '$work/segments.wav' '$work/serial.wav' || echo differ >>'$work/differ.t'; rm -f '$work/segments.wav' '$work/serial.wav'"
figure 'import of 60 min to WAV, -j 4 against -j 1' s 'r <= 0.4' "$(race "$ours" "$peer" "$compare")"
if [ -s "$work/differ.t" ]; then identical="NO ($(wc -l <"$work/differ.t") of $runs runs differ)"; else identical="yes, in each of $runs runs"; fi
echo "import of 60 min, -j 4 and -j 1 byte-identical: $identical"
rm -f "$work/one.rux"
fi
if wanted batch; then
echo "== bench: batch of ten 1-minute files ($runs runs each)"
mkdir -p "$work/batch-in" "$work/batch-out"
for i in 0 1 2 3 4 5 6 7 8 9; do cp "$work/one.wav" "$work/batch-in/song$i.wav"; done
ours="'$ruxtool' -q export -f -b 128 -o '$work/batch-out' '$work/batch-in'/song?.wav"
peer="for f in '$work/batch-in'/song?.wav; do '$ruxtool' -q export -b 128 \"\$f\" '$work/batch-out'/one.rux; done"
figure "batch export, 10 x 1 min, -j $jobs (the default) against one after another" s '' "$(race "$ours" "$peer")"
for i in 0 1 2 3 4 5 6 7 8 9; do cp "$work/batch-out/song$i.rux" "$work/batch-in/song$i.rux"; done
ours="'$ruxtool' -q import -f -o '$work/batch-out' '$work/batch-in'/song?.rux"
peer="for f in '$work/batch-in'/song?.rux; do '$ruxtool' -q import \"\$f\" '$work/batch-out'/one.wav; done"
figure "batch import, 10 x 1 min, -j $jobs (the default) against one after another" s '' "$(race "$ours" "$peer")"
rm -rf "$work/batch-in" "$work/batch-out"
fi
if wanted perfile; then
echo "== bench: the cost of one more file: 1000 files of 1 to 3 s ($runs runs each)"
# Twenty sounds of 1.0 to 2.9 s, each as 50 files: RUX files through ruxtool, and the MPEG frames
# they hold as MP3 files for the peers. Each import's outputs are removed after each pair, and the
# disk is synced before each import, untimed: ruxtool syncs every output before it takes its name
# and mpg123 syncs none, so that ruxtool's syncs would otherwise also write out what the peer's run
# before it left unwritten.
small="$work/small"
mkdir -p "$small/wav" "$small/rux" "$small/mp3" "$small/out-ours" "$small/out-peer"
for i in $(seq 0 19); do music 44100 2 "$(calc "1 + $i / 10")" "$small/wav/s$i.wav"; done
"$ruxtool" -q export -o "$small/rux" "$small/wav"/s*.wav
for i in $(seq 0 19); do
    rux="$small/rux/s$i.rux"
    offset=$(( $(od -An -N4 -tu1 "$rux" | awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4 }') + 4 ))
    tail -c +$((offset + 1)) "$rux" >"$small/mp3/s$i.mp3"
    for k in $(seq -w 0 49); do cp "$rux" "$small/rux/f$i-$k.rux"; cp "$small/mp3/s$i.mp3" "$small/mp3/f$i-$k.mp3"; done
    rm -f "$rux" "$small/mp3/s$i.mp3"
done
rm -rf "$small/wav"
figure 'info of 1000 files in one process, against soxi of their MP3 frames' s 'r <= 1.0' \
    "$(race "'$ruxtool' -q info '$small/rux'/*.rux >/dev/null" "soxi '$small/mp3'/*.mp3 >/dev/null")"
fresh="rm -rf '$small/out-ours' '$small/out-peer'; mkdir '$small/out-ours' '$small/out-peer'"
figure 'import -j 1 -o DIR of 1000 files, against a loop of mpg123 -q -w' s 'r <= 1.2' \
    "$(race "'$ruxtool' -q import -j 1 -o '$small/out-ours' '$small/rux'/*.rux" \
        "for f in '$small/mp3'/*.mp3; do b=\${f##*/}; mpg123 -q -w '$small/out-peer'/\${b%.mp3}.wav \"\$f\"; done" "$fresh" sync)"
figure "import -o DIR of 1000 files (-j $jobs, the default), against xargs -P $jobs mpg123 -q -w" s 'r <= 1.0' \
    "$(race "'$ruxtool' -q import -o '$small/out-ours' '$small/rux'/*.rux" \
        "cd '$small/mp3' && for f in *.mp3; do printf '%s %s\\n' '$small/out-peer'/\${f%.mp3}.wav \"\$f\"; done | xargs -P $jobs -n 2 mpg123 -q -w" \
        "$fresh" sync)"
rm -rf "$small"
fi
if wanted pipes; then
echo "== bench: an import of 60 minutes into a pipe ($runs runs each, against the same import into a file)"
# The MP3's frames as they are in a RUX file: the first byte's peer (sox) and the length figures
# below read the same frames.
"$ruxtool" -q export --copy "$work/sixty.mp3" "$work/hour.rux"
# A $TMPDIR that does not exist: an import that staged anything there would fail.
straight="TMPDIR='$work/no-such-folder'"
figure 'import of 60 min to -, into a pipe, against the same import into a file' s 'r <= 1.02' \
    "$(race "$straight '$ruxtool' -q import '$work/sixty.rux' - | cat >/dev/null" \
        "'$ruxtool' -q import '$work/sixty.rux' '$work/to-file.wav'" "rm -f '$work/to-file.wav'")"
"$ruxtool" -q import "$work/sixty.rux" "$work/to-file.wav"
if TMPDIR="$work/no-such-folder" "$ruxtool" -q import "$work/sixty.rux" - | cmp -s - "$work/to-file.wav"; then
    identical=yes
else
    identical=NO
fi
echo "import of 60 min into a pipe with nothing staged in \$TMPDIR, the bytes of the file: $identical"
rm -f "$work/to-file.wav"
# first_byte COMMAND: seconds from its start until the first byte of its standard output arrives.
first_byte() {
    local start
    start=$(date +%s.%N)
    bash -c "$1" | { head -c 1 >/dev/null; date +%s.%N >"$work/first.t"; cat >/dev/null; }
    calc "$(cat "$work/first.t") - $start"
}
: >"$work/ours.t"; : >"$work/peer.t"
for ((i = 0; i < runs; i++)); do
    first_byte "$straight '$ruxtool' -q import '$work/hour.rux' -" >>"$work/ours.t"
    first_byte "sox -q '$work/sixty.mp3' -t wav -" >>"$work/peer.t"
done
ours=$(median <"$work/ours.t"); peer=$(median <"$work/peer.t")
printf 'time until the first byte reaches the pipe, import of 60 min to -: %.1f ms (%s) (goal < 50 ms: %s); sox -t wav - of the same frames: %.1f ms\n' \
    "$(calc "$ours * 1000")" "$(spread <"$work/ours.t" | awk '{ printf "%.1f-%.1f", $2 * 1000, $3 * 1000 }')" \
    "$(verdict "$ours < 0.05")" "$(calc "$peer * 1000")"
fi
if wanted length; then
echo "== bench: peak memory at any length (8 hours against 1 hour)"
[ -f "$work/hour.rux" ] || "$ruxtool" -q export --copy "$work/sixty.mp3" "$work/hour.rux"  # made by the pipes section
for i in 1 2 3 4 5 6 7 8; do cat "$work/sixty.mp3"; done >"$work/eight.mp3"
"$ruxtool" -q export --copy "$work/eight.mp3" "$work/eight.rux"
rm -f "$work/eight.mp3"
lengthPeaks() { local name="$1"; shift; peaksApart "$name" "1 h" "8 h" 1024 "$@"; }
lengthPeaks "info" info "$work/hour.rux" -- info "$work/eight.rux"
lengthPeaks "seek to the last second" seek "$work/hour.rux" 59:59 -- seek "$work/eight.rux" 7:59:59
rm -f "$work/eight.rux" "$work/hour.rux"
fi
echo "== bench: $(uname -m), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(date -u +%Y-%m-%d)"
