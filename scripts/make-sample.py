#!/usr/bin/env python3
"""Makes samples/chime.wav, the bundled sample: three plucked notes (22050 Hz, mono, 16-bit,
3 seconds) made with sox, with a cue point and a label at the start of each note.

The file is committed; this script says how it was made:  scripts/make-sample.py samples/chime.wav
"""
import struct
import subprocess
import sys
import tempfile

RATE = 22050
CUES = [(0, "C5 pluck"), (RATE, "E5 pluck"), (2 * RATE, "G5 pluck")]


def chunk(tag, payload):
    pad = b"\0" if len(payload) % 2 else b""
    return tag + struct.pack("<I", len(payload)) + payload + pad


def main(path):
    with tempfile.NamedTemporaryFile(suffix=".wav") as raw:
        subprocess.run(["sox", "-n", "-r", str(RATE), "-c", "1", "-b", "16", raw.name,
                        "synth", "1", "pluck", "C5", "gain", "-3", ":",
                        "synth", "1", "pluck", "E5", "gain", "-3", ":",
                        "synth", "1", "pluck", "G5", "gain", "-3"], check=True)
        data = open(raw.name, "rb").read()
    # Keep sox's fmt and data chunks; add the cue points and their labels.
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    chunks, pos = [], 12
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if tag in (b"fmt ", b"data"):
            chunks.append(chunk(tag, data[pos + 8:pos + 8 + size]))
        pos += 8 + size + (size & 1)
    cue = struct.pack("<I", len(CUES))
    for index, (frame, _) in enumerate(CUES, 1):
        cue += struct.pack("<II4sIII", index, frame, b"data", 0, 0, frame)
    labels = b"adtl"
    for index, (_, text) in enumerate(CUES, 1):
        labels += chunk(b"labl", struct.pack("<I", index) + text.encode() + b"\0")
    body = b"WAVE" + b"".join(chunks) + chunk(b"cue ", cue) + chunk(b"LIST", labels)
    open(path, "wb").write(b"RIFF" + struct.pack("<I", len(body)) + body)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "samples/chime.wav")
