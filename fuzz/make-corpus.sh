#!/usr/bin/env bash
# Remakes the committed seed corpus (fuzz/corpus/<target>/) from small RUX files written by
# `ruxtool export`: the bundled chime (three anchors) as MPEG audio at two low rates, a short
# stereo MPEG-1 sound, and a short uncompressed 8-bit and 16-bit sound. Needs the default build.
#
# The seeds are made in a scratch folder and only those whose bytes changed (or that are new) are
# written into fuzz/corpus/; a committed seed that this script no longer makes is named and kept.
# fuzz/regressions/ (every finding kept) is never touched.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
ruxtool="$here/build/default/ruxtool"
seeds="$here/build/default/fuzz/rux_fuzz_seeds"
cmake --build --preset default --target ruxtool ruxplugin rux_fuzz_seeds >/dev/null
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Small files, so that every run stays fast: the chime at low rates keeps its three anchors.
"$ruxtool" -q export -r 8000 -b 8 "$here/samples/chime.wav" "$work/chime-mpeg25-8k.rux"
"$ruxtool" -q export -r 16000 -b 16 "$here/samples/chime.wav" "$work/chime-mpeg2-16k.rux"
sox -q -D -n -r 44100 -c 2 -b 16 "$work/stereo.wav" synth 0.3 sine 300 sine 500
"$ruxtool" -q export -b 64 "$work/stereo.wav" "$work/stereo-mpeg1-64k.rux"
sox -q -D -n -r 8000 -c 1 -b 16 "$work/short.wav" synth 0.05 sine 440
"$ruxtool" -q export -C none "$work/short.wav" "$work/short-16bit.rux"
"$ruxtool" -q export -C none --bits 8 "$work/short.wav" "$work/short-8bit.rux"

targets="fuzz_rux_deliver fuzz_frame_scan_seek fuzz_write_rux_file fuzz_sound_file_reader
    fuzz_decompress_stream fuzz_ruxtool_reading fuzz_ruxtool_options"
made="$work/corpus"
for target in $targets; do mkdir -p "$made/$target"; done
"$seeds" "$made" "$work"/*.rux

# Damaged files beside the whole ones: truncated to half, 100 bytes of the middle overwritten,
# and a header claiming 2^31 - 1 frames (frameCount, big-endian at offset 20).
for file in "$work"/chime-mpeg25-8k.rux "$work"/short-16bit.rux; do
    base="${file%.rux}"
    python3 - "$file" "$base" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
base = sys.argv[2]
open(base + '-truncated.rux', 'wb').write(data[:len(data) // 2])
middle = len(data) // 2
open(base + '-corrupted.rux', 'wb').write(data[:middle] + b'\x55' * 100 + data[middle + 100:])
open(base + '-overlong.rux', 'wb').write(data[:20] + b'\x7f\xff\xff\xff' + data[24:])
PY
done

# fuzz_decompress_stream: read from the start, from the middle and near the end; the files as
# they are (4 bytes of start, 2 of length in 16-byte units, then the file).
for file in "$work"/*.rux; do
    name="$(basename "${file%.rux}")"
    for range in "00000000 0400" "00002000 0100" "00010000 ffff"; do
        set -- $range
        { printf "$(echo "$1$2" | sed 's/../\\x&/g')"; cat "$file"; } > "$made/fuzz_decompress_stream/$name-$1"
    done
    # fuzz_ruxtool_reading: a seek to frame 1000, then the file.
    { printf '\x00\x00\x03\xe8'; cat "$file"; } > "$made/fuzz_ruxtool_reading/$name"
done

# fuzz_sound_file_reader: 0.1 s of the chime around its second anchor in every container that
# ruxtool import writes (WAV and AIFF with cue points), behind a start byte.
for type in wav aiff flac caf au w64; do
    "$ruxtool" -q import --from 0.95 --to 1.05 "$work/chime-mpeg25-8k.rux" "$work/part.$type"
    for start in 00 05; do
        { printf "\x$start"; cat "$work/part.$type"; } > "$made/fuzz_sound_file_reader/part-$type-$start"
    done
done

# fuzz_ruxtool_options: one command line per command, arguments separated by NUL, over the
# target's own a.wav and a.rux.
options="$made/fuzz_ruxtool_options"
printf 'export\x00-r\x0016000\x00-b\x0032\x00a.wav\x00o.rux' > "$options/export-rate"
printf 'export\x00-C\x00none\x00--bits\x008\x00a.wav\x00o.rux' > "$options/export-none"
printf 'import\x00--from\x000.02\x00--to\x00600s\x00a.rux\x00o.flac' > "$options/import-span"
printf -- '-v\x00info\x00--json\x00a.rux' > "$options/info-json"
printf 'seek\x00a.rux\x001000b' > "$options/seek-bytes"
printf 'waveform\x00--size\x0080x60\x00--from\x000.05\x00a.rux\x00o.svg' > "$options/waveform-svg"
printf -- '-q\x00plugin' > "$options/plugin"

# Into fuzz/corpus/: the seeds whose bytes changed, and the new ones.
for target in $targets; do
    committed="$here/fuzz/corpus/$target"
    mkdir -p "$committed"
    for seed in "$made/$target"/*; do
        name="$(basename "$seed")"
        if [ ! -e "$committed/$name" ]; then
            echo "new: $target/$name"
        elif cmp -s "$seed" "$committed/$name"; then
            continue
        else
            echo "changed: $target/$name"
        fi
        cp "$seed" "$committed/$name"
    done
    for seed in "$committed"/*; do
        [ -e "$made/$target/$(basename "$seed")" ] || echo "kept, no longer made here: $target/$(basename "$seed")"
    done
done
