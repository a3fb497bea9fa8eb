// A lossless cut of MPEG audio frames: which frames of a stream to keep so that a gapless decode
// of the cut (its Info frame's delay and padding dropped) is exactly a span of the full decode,
// sample for sample, and what that Info frame states.
//
// Why the frames kept begin before the span:
// - A decoded sample depends on its frame and on the decoder's state from the frames before:
//   the previous granule's overlap and the synthesis filter's history, one frame back for
//   MPEG-1 Layer III and Layer II, two for MPEG-2/2.5 Layer III (one granule per frame). So the
//   frame r some frames before the span's first must decode as in the full decode.
// - A Layer III frame takes part of its main data from the frames before it (the bit reservoir):
//   r decodes as in the full decode only when the bytes it refers to are there. The cut keeps
//   whole frames back to the one that holds the first of them; those earlier frames decode to
//   garbage themselves, which lies in the delay that gapless decoders drop.
// - The tag states the delay in 12 bits (4095 samples). Where the frames back to the reservoir's
//   start would make the delay longer, the cut keeps frames from r on and puts one synthetic
//   frame before them instead, which decodes as silence and carries exactly r's reservoir
//   (mpeg_frame_index.h's priming frame).
// - libmpg123's synthesis sums in an order that turns with every 32 samples it makes: where the
//   delay has room, the frames kept before the span are as many as in the full decode modulo the
//   turn's period, so that libmpg123 decodes the cut bit for bit too (ffmpeg has no such turn).
// The delay and padding count the decoded samples before and after the span, less the decoder's
// delay (kLayer3DecoderDelaySamples, host/mpeg/sound_extent.h) that gapless decoders (ffmpeg,
// mpg123) add to both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/mpeg/frame_index.h"

namespace vorahost {

enum class CutLead { kNone, kReservoir };

struct FrameCut {
    size_t firstFrame = 0;   // the frames of the index kept: [firstFrame, endFrame)
    size_t endFrame = 0;
    CutLead lead = CutLead::kNone;  // a synthetic frame before them
    bool stated = true;      // false: no choice of frames gives a delay that the tag holds
    uint32_t delay = 0;      // what the Info frame states
    uint32_t padding = 0;
    // Decoded samples the span needs past the end of the frames (the frames are short): the cut
    // cannot hold the span when this is not 0.
    uint64_t missingSamples = 0;
};

// The cut of [first, last) (first < last), in sample frames of the sound, whose sample 0 is
// decoded sample `soundStart` of the index's frames (frame 0 counted, an Info frame too); the
// frames kept never include an Info frame at frame 0. With `keepTail`, the frames after the
// span are kept too where the padding can say so (a whole copy keeps every frame).
FrameCut planFrameCut(const MpegFrameIndex& index, uint64_t soundStart, uint64_t first, uint64_t last,
                      bool keepTail = false);

}  // namespace vorahost
