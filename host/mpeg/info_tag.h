// The Xing/Info tag that encoders put in the first frame of a Layer III stream, in place of its
// audio, and the LAME extension after it, which states the encoder's delay and padding: what a
// gapless reading of the stream needs (host/mpeg/sound_extent.h uses it).
//
// The tag begins right after the side info, "Xing" (variable bit rate) or "Info" (constant), then
// a 32-bit big-endian flags word and the optional fields it announces, in order: the frame count
// (flag 1, 4 bytes), the byte count (flag 2, 4 bytes), the seek table (flag 4, 100 bytes) and the
// quality (flag 8, 4 bytes). The LAME extension follows: a 9-byte encoder name ("LAME3.100",
// "Lavc59.37"), and at its bytes 21 to 23 the delay and the padding, 12 bits each.
//
// LAME puts the tag after the side info without counting a CRC, other encoders after the CRC:
// both places are looked at.
#pragma once

#include <cstdint>

namespace vorahost {

// The encoder delay and padding that a LAME (or LAME-compatible) tag states.
struct MpegEncoderTag {
    bool present = false;
    uint32_t delay = 0;    // samples the encoder put before the sound
    uint32_t padding = 0;  // samples it put after it, in the last frames
};

struct MpegInfoTag {
    bool present = false;     // the frame is a Xing/Info frame: it carries no audio
    bool hasFrames = false;   // the tag states the stream's frames...
    uint32_t frames = 0;      // ...this many, the tag's own frame counted or not as the encoder did
    bool hasBytes = false;    // the tag states the stream's bytes...
    uint32_t bytes = 0;
    MpegEncoderTag encoder;   // the LAME extension, when it has one
};

// The tag of the frame whose `length` bytes (header included) lie at `frame`; not present for a
// frame without one, for any but Layer III, and where the bytes end before it. Reads nothing
// past `length`.
MpegInfoTag readMpegInfoTag(const uint8_t* frame, uint32_t length);

}  // namespace vorahost
