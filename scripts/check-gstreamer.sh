#!/bin/sh
# The GStreamer plug-in as a user meets it: installs a build (default: build/default) into a fresh
# prefix and, with GST_PLUGIN_PATH set to the prefix's GStreamer folder and a registry of its own,
# checks that gst-inspect-1.0 shows ruxdemux and the typefinder; that filesrc ! ruxdemux, a pipe
# through fdsrc, uridecodebin and playbin give the samples of ruxtool import byte for byte (MPEG
# mono and stereo, uncompressed samples); that seeks land on the exact samples (rux_gst_check); that
# the table of contents and the tags agree with ruxtool info --json; that damaged, truncated and
# non-RUX inputs are refused in ruxtool's words; that the installed plug-in loads the module under
# its own prefix; and that GStreamer's leaks tracer finds nothing alive after each run.
set -eu
cd "$(dirname "$0")/.."
build="${1:-build/default}"
[ -e "$build/gstreamer/libgstrux.so" ] || { echo "check-gstreamer: $build has no GStreamer plug-in" >&2; exit 1; }
work="$(realpath "$(mktemp -d)")"
trap 'rm -rf "$work"' EXIT
fail() { echo "check-gstreamer: $*" >&2; exit 1; }

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null
plugins="$(dirname "$(find "$prefix/lib" -path '*/gstreamer-1.0/libgstrux.so')")"
[ "$plugins" = "$prefix/lib/$(gcc -print-multiarch)/gstreamer-1.0" ] || fail "installed into '$plugins'"
export GST_PLUGIN_PATH="$plugins" GST_REGISTRY="$work/registry.bin"
unset RUX_PLUGIN
# A sanitizer build's plug-in runs in GStreamer's own programs with the sanitizers' run-time loaded
# first (GLib's allocations made once for the process are left to it: no leak check).
preload=""
if ldd "$plugins/libgstrux.so" | grep -q libasan; then
    preload="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)"
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi
ruxtool="$prefix/bin/ruxtool"
check="$(realpath "$build/gstreamer/rux_gst_check")"
cd "$work"

# Every GStreamer run below: bounded in time, and GStreamer's leaks tracer reports each object
# still alive at the end (as object-alive records at the tracer's level).
gst() {
    log="$work/gst.log"
    status=0
    LD_PRELOAD="$preload" GST_TRACERS=leaks GST_DEBUG="GST_TRACER:7,${GST_DEBUG_EXTRA:-}" timeout 120 "$@" 2>"$log" ||
        status=$?
    if grep -q 'object-alive, type-name=(string)[A-Za-z]' "$log"; then
        grep 'object-alive, type-name' "$log" | head -5 >&2
        fail "the leaks tracer found objects alive after: $*"
    fi
    grep -v 'GST_TRACER' "$log" >&2 || true
    return $status
}
# The raw samples of a sound file (the data of its WAV chunk, or the like), little-endian.
samples() { sox "$1" -L -t raw "$2"; }

gst gst-inspect-1.0 ruxdemux > inspect.txt || fail "gst-inspect-1.0 ruxdemux failed"
grep -q "Codec/Demuxer/Audio" inspect.txt || fail "gst-inspect-1.0 shows no demuxer: $(head -20 inspect.txt)"
gst gst-inspect-1.0 rux | grep -q "application/x-rux: rux" || fail "gst-inspect-1.0 rux shows no typefinder"

# The fixtures: the bundled sample (mono MPEG, three anchors), eight seconds of stereo MPEG, the
# same as uncompressed 16-bit samples (stored big-endian), and a second of them behind a short
# header (version 2: 36 bytes, no magic, the samples from byte 40), which no export writes.
cd - >/dev/null
"$ruxtool" -q export samples/chime.wav "$work/chime.rux"
cd "$work"
sox -n -r 44100 -c 2 -b 16 stereo.wav synth 8 sine 440 sine 660 gain -6
"$ruxtool" -q export stereo.wav stereo.rux
"$ruxtool" -q export -C none stereo.wav pcm.rux
octets() { for byte in "$@"; do printf "\\$(printf %03o "$byte")"; done; }
be32() { octets $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)); }
{
    be32 36; be32 2; be32 22050; be32 $((22050 * 2 * 8)); be32 0; be32 22050; be32 4294967295; be32 4294967295
    octets 0 2 0 1 0 0 0 0  # 2 bytes per sample, 1 channel; 4 bytes skipped
    sox -n -r 22050 -c 1 -b 16 -B -t raw - synth 1 sine 440 gain -6
} > short.rux

for name in chime stereo pcm short; do
    "$ruxtool" -q import "$name.rux" "$name.import.wav"
    samples "$name.import.wav" "$name.import.raw"
    # Uncompressed 16-bit samples come as the file stores them (S16BE): audioconvert makes the WAV's.
    convert=""
    [ "$name" = pcm ] || [ "$name" = short ] && convert="audioconvert !"
    gst gst-launch-1.0 -q filesrc location="$name.rux" ! ruxdemux ! $convert wavenc ! filesink location="$name.gst.wav" ||
        fail "filesrc ! ruxdemux ! wavenc failed on $name.rux"
    samples "$name.gst.wav" "$name.gst.raw"
    cmp -s "$name.import.raw" "$name.gst.raw" || fail "ruxdemux gave other samples than ruxtool import for $name.rux"
    gst gst-launch-1.0 -q uridecodebin uri="file://$work/$name.rux" ! audioconvert ! wavenc ! filesink location="$name.uri.wav" ||
        fail "uridecodebin failed on $name.rux"
    samples "$name.uri.wav" "$name.uri.raw"
    cmp -s "$name.import.raw" "$name.uri.raw" || fail "uridecodebin gave other samples than ruxtool import for $name.rux"
    # A source that only pushes: the file is played from the start.
    gst gst-launch-1.0 -q fdsrc fd=0 ! ruxdemux ! $convert wavenc ! filesink location="$name.pipe.wav" < "$name.rux" ||
        fail "fdsrc ! ruxdemux failed on $name.rux"
    samples "$name.pipe.wav" "$name.pipe.raw"
    cmp -s "$name.import.raw" "$name.pipe.raw" || fail "fdsrc ! ruxdemux gave other samples than ruxtool import for $name.rux"
done
# decodebin from a pipe: typefound and played from the start as well.
gst gst-launch-1.0 -q fdsrc fd=0 ! decodebin ! audioconvert ! wavenc ! filesink location=piped.wav < chime.rux ||
    fail "fdsrc ! decodebin failed on chime.rux"
samples piped.wav piped.raw
cmp -s piped.raw chime.import.raw || fail "fdsrc ! decodebin gave other samples than ruxtool import"
# Two files decoded at once in one process, each on its own streaming thread.
gst gst-launch-1.0 -q filesrc location=stereo.rux ! ruxdemux ! wavenc ! filesink location=first.wav \
    filesrc location=chime.rux ! ruxdemux ! wavenc ! filesink location=second.wav || fail "two ruxdemux at once failed"
samples first.wav first.raw
samples second.wav second.raw
cmp -s first.raw stereo.import.raw && cmp -s second.raw chime.import.raw ||
    fail "two ruxdemux at once gave other samples than ruxtool import"
# (Not under the leaks tracer: GStreamer 1.22's playbin leaves its volume element alive after
# gst-launch-1.0 whatever it plays, a WAV file as well.)
LD_PRELOAD="$preload" timeout 120 gst-launch-1.0 -q playbin uri="file://$work/stereo.rux" audio-sink="fakesink sync=false" ||
    fail "playbin did not play stereo.rux"

# Seeks: every first buffer against the full decode, in the element's own sample format.
for name in chime stereo pcm short; do
    full="$name.import.raw"
    if [ "$name" = pcm ] || [ "$name" = short ]; then
        sox "$name.import.wav" -B -t raw "$name.be.raw"
        full="$name.be.raw"
    fi
    gst "$check" seek "$name.rux" "$full" || fail "seeking in $name.rux"
done

# The table of contents and the tags against ruxtool info --json: one entry per anchor, from its
# frame to the next anchor's (or the end), titled with its label.
for name in chime stereo; do
    "$ruxtool" info --json "$name.rux" > "$name.json"
    jq -r '.header.frameCount as $total | "duration \($total)",
        (.anchors | sort_by(.frameStart) | to_entries[] as $e |
         "anchor \($e.value.frameStart) \(.[$e.key + 1].frameStart // $total) \($e.value.label)"),
        "comment \(.header.notice)", "codec \(.mpeg.version) Layer \(.mpeg.layer)", "bitrate \(.header.bitRate)"' \
        "$name.json" > "$name.toc.expected"
    gst "$check" toc "$name.rux" > "$name.toc" || fail "reading the table of contents of $name.rux"
    diff "$name.toc.expected" "$name.toc" >&2 || fail "the table of contents or the tags of $name.rux differ from ruxtool info"
done
# A header that states 44100 Hz over chime's 22050 Hz frames: the sound plays at the frames' rate,
# and so the anchors are where chime's are, at their times in it.
{ head -c 8 chime.rux; be32 44100; tail -c +13 chime.rux; } > misstated.rux
gst "$check" toc misstated.rux > misstated.toc || fail "reading the table of contents of misstated.rux"
diff chime.toc.expected misstated.toc >&2 || fail "the anchors of misstated.rux are not at their times in its frames"
gst gst-discoverer-1.0 -v -c chime.rux > discovered.txt || fail "gst-discoverer-1.0 failed on chime.rux"
for line in "Duration: 0:00:03.000000000" "Seekable: yes" "audio codec: MPEG-2 Layer 3" \
    "comment: RUX streaming sound" "chapter: start: 0:00:01.000000000 stop: 0:00:02.000000000" "title: E5 pluck"; do
    grep -qF "$line" discovered.txt || fail "gst-discoverer-1.0 does not show '$line': $(cat discovered.txt)"
done

# Damaged, truncated and empty files: refused, in ruxtool's words (the option's hint names the
# property); with salvage, the samples of ruxtool import --salvage.
head -c 6000 chime.rux > truncated.rux
head -c 200 chime.rux > header-cut.rux
cp chime.rux damaged.rux
dd if=/dev/zero of=damaged.rux bs=1 seek=12000 count=400 conv=notrunc 2>/dev/null
head -c 30000 pcm.rux > pcm-truncated.rux
: > empty.rux
head -c 20 chime.rux > tiny.rux
head -c 36 chime.rux > short-header-only.rux
head -c 432 chime.rux > no-data.rux  # the header and anchors whole, no frame after them
for name in truncated header-cut damaged pcm-truncated empty tiny short-header-only no-data; do
    if "$ruxtool" -q import "$name.rux" refused.wav 2> refusal.txt; then fail "ruxtool imported $name.rux"; fi
    words="$(sed -n "s/^ruxtool: $name.rux: //p" refusal.txt | sed 's/--salvage fills/the salvage property fills/')"
    [ -n "$words" ] || fail "ruxtool said no words about $name.rux: $(cat refusal.txt)"
    gst "$check" refuse "$name.rux" > refused.txt || fail "ruxdemux played $name.rux"
    grep -qxF "$work/$name.rux: $words" refused.txt || fail "ruxdemux did not say '$words' of $name.rux: $(cat refused.txt)"
done
"$ruxtool" -q import --salvage damaged.rux salvaged.wav 2>/dev/null
samples salvaged.wav salvaged.import.raw
gst gst-launch-1.0 -q filesrc location=damaged.rux ! ruxdemux salvage=true ! wavenc ! filesink location=salvaged.gst.wav ||
    fail "ruxdemux salvage=true failed on damaged.rux"
samples salvaged.gst.wav salvaged.gst.raw
cmp -s salvaged.import.raw salvaged.gst.raw || fail "ruxdemux salvage=true gave other samples than ruxtool import --salvage"

# Not RUX: the typefinder does not claim it (a WAV plays through wavparse), and ruxdemux refuses it.
gst gst-typefind-1.0 chime.rux short.rux stereo.wav > typefind.txt
grep -q "chime.rux - application/x-rux" typefind.txt || fail "the typefinder missed chime.rux: $(cat typefind.txt)"
grep -q "short.rux - application/x-rux" typefind.txt || fail "the typefinder missed a short header: $(cat typefind.txt)"
grep -q "stereo.wav - audio/x-wav" typefind.txt || fail "the typefinder claimed a WAV file: $(cat typefind.txt)"
gst "$check" refuse stereo.wav > refused.txt || fail "ruxdemux played a WAV file"
grep -qF "stereo.wav: not a RUX file, or a damaged one" refused.txt || fail "ruxdemux took a WAV file: $(cat refused.txt)"

# The module: the one under the plug-in's own prefix, else the one named.
GST_DEBUG_EXTRA=ruxdemux:4 gst gst-launch-1.0 -q filesrc location=chime.rux ! ruxdemux ! fakesink 2> loaded.txt
grep -qF "loaded the RUX plug-in module $prefix/lib/rux/ruxplugin.so" loaded.txt ||
    fail "the installed plug-in did not load the module under its prefix: $(grep ruxdemux loaded.txt | head -3)"
for named in "RUX_PLUGIN=$work/missing.so" "plugin=$work/missing.so"; do
    case "$named" in
    RUX_PLUGIN=*) env "$named" LD_PRELOAD="$preload" timeout 60 gst-launch-1.0 filesrc location=chime.rux ! ruxdemux ! fakesink > launch.txt 2>&1 && status=0 || status=$? ;;
    *) LD_PRELOAD="$preload" timeout 60 gst-launch-1.0 filesrc location=chime.rux ! ruxdemux "$named" ! fakesink > launch.txt 2>&1 && status=0 || status=$? ;;
    esac
    [ "$status" -ne 0 ] && grep -qF "cannot load plug-in $work/missing.so" launch.txt ||
        fail "a missing module ($named) was not refused by name: $(cat launch.txt)"
done
echo "check-gstreamer: the installed plug-in plays, converts, seeks and refuses as ruxtool import does"
