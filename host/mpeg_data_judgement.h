// How the MPEG data behind a decompressing stream measures up to the RUX header that describes
// it, judged from the frame index before anything is decoded: what the decoder will deliver
// where the header says otherwise, and whether the frames hold the header's length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/decompress_stream.h"
#include "platform/records.h"

namespace vorahost {

struct MpegDataJudgement {
    uint64_t headerFrames = 0;  // the header's frame count
    uint64_t soundFrames = 0;   // sample frames of sound the frames hold (after the codec delay)
    uint32_t frameSamples = 0;  // one frame's output
    // Sentences, each on what differs between the header and the frames and what is delivered.
    std::vector<std::string> notes;
    // Empty, or why the frames cannot deliver the header's length in place: bytes between frames
    // that are no frames (damage: the decoder skips them, and the sound after them comes early),
    // or a whole frame's output or more missing at the end (less is an encoder's padding: the
    // rest reads as silence, and a note says so).
    std::string shortfall;
    // The shortfall is damage between frames, which a salvaging decode fills with silence in
    // place; a host that offers one may say so beside the shortfall.
    bool damaged = false;
};

// With `salvage`, missing frames at the end are silence too (a note, not a shortfall), and the
// damaged places of the facts' salvage plan are listed as filled.
MpegDataJudgement judgeMpegData(const SoundFormatRecord& header, const DecompressStreamFacts& facts,
                                bool salvage = false);

// "MPEG-1 Layer III, 44100 Hz, stereo" for a frame header.
std::string describeMpegStream(uint32_t header);

}  // namespace vorahost
