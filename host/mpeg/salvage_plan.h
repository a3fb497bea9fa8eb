// The salvage plan of MPEG audio data with damaged places: which frames a decoder decodes where,
// and which frame slots of the output are silence, so that a decompressing stream that salvages
// (host/decompress_stream.h) keeps every sample at its own time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/mpeg/frame_index.h"

namespace vorahost {

// Salvage (SourceOptions::salvageDamage of a source, host/byte_streams.h): where the frame index
// found damaged places (bytes before or between frames that are no frames), the output keeps every
// frame in its own slot, so that every sample after a place is at its own time:
// - A place stands for as many frame slots as its bytes held frames where that is sure (a whole
//   number of frames of a constant bit rate: frames overwritten in place); other places (bytes
//   inserted or deleted, variable bit rates) share what the header's length leaves over (see
//   lostSlots).
// - Each stretch of frames after a place is decoded from its first frame whose main data lies
//   within the stretch (a restart, primed with its reservoir, as any restart is); the frames
//   before that one take their main data from the lost bytes and are silence too, counted in the
//   place, so that no noise follows a filled place.
// Without salvage, damage is decoded as it comes and the sound after it is early (the tool
// refuses such data).
struct SalvageStretch {
    size_t firstFrame = 0;   // in the index: the first frame decoded
    uint64_t firstSlot = 0;  // frame slots of the output before it
    uint64_t frames = 0;     // frames of the stretch (0 only for a place at the start)
    uint64_t lostFrames = 0; // silent frame slots of the damaged place after it
};
// Empty for data without damage. `headerFrames` is the sample frames the header states.
std::vector<SalvageStretch> planSalvage(const MpegFrameIndex& index, uint64_t headerFrames);

}  // namespace vorahost
