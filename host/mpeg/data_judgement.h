// How the MPEG data behind a decompressing stream measures up to the RUX header that describes
// it, judged from the frame index before anything is decoded: what the decoder will deliver
// where the header says otherwise, and whether the frames hold the header's length in place.
//
// The judgement is facts and codes (what differs, what is damaged, where, how much); a host says
// them in its own words (data_wording.h). Sample positions count
// sample frames of the output, which begins after the codec delay, at the frames' own rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/decompress_stream.h"
#include "host/mpeg/frame_index.h"
#include "platform/records.h"

namespace vorahost {

// Why the frames cannot deliver the header's length in place.
enum class MpegShortfall : uint8_t {
    kNone,
    // Bytes between frames that are no frames: the decoder skips them, and the sound after them
    // comes early. A salvaging decode fills them with silence in place instead.
    kDamaged,
    // A whole frame's output or more missing at the end, where a frame of another stream follows
    // (another version, layer or sampling frequency), at which the decoder stops.
    kStreamChanges,
    // A whole frame's output or more missing at the end, and nothing follows, or any part of one
    // where the data ends inside a frame: a truncated file.
    kTruncated,
};

// A damaged place that a salvaging decode reads as silence.
struct MpegFilledPlace {
    uint64_t at = 0;            // where the silence begins in the output
    uint64_t silentFrames = 0;  // sample frames of silence in the output
    uint64_t lostFrames = 0;    // MPEG frames it stands for
    // A frame follows the place, decoded afresh, without the overlap of the one before.
    bool decodedAfresh = false;
};

struct MpegDataJudgement {
    uint64_t headerFrames = 0;  // the header's frame count
    uint64_t soundFrames = 0;   // sample frames of sound the frames hold (after the codec delay)
    uint32_t frameSamples = 0;  // one frame's output
    int32_t sampleRate = 0;     // the frames' (Hz)

    // --- what differs between the header and the frames, and what is delivered in its place
    // The channel mode changes within the stream: `monoFrames` of one channel, `stereoFrames` of
    // two, all decoded at `deliveredChannels`.
    bool channelModeChanges = false;
    size_t monoFrames = 0, stereoFrames = 0;
    // The header's channel count is not the frames' (one mode throughout): the output has the
    // frames'.
    bool channelsDiffer = false;
    int32_t headerChannels = 0;
    int32_t deliveredChannels = 0;
    // The header's rate is not the frames': the output is at the frames' (sampleRate).
    bool rateDiffers = false;
    int32_t headerRate = 0;
    // With salvage: each damaged place read as silence, in stream order.
    std::vector<MpegFilledPlace> filled;
    // More than an encoder's padding past the header's count: the sound ends at the header's
    // count, and this many sample frames of the frames are not decoded.
    uint64_t framesNotDecoded = 0;
    // Fewer sample frames than the header's count (less than a frame: an encoder's padding; with
    // salvage, any number): the last `missingFrames` read as silence.
    bool silentEnd = false;
    // The data ends inside a frame (whose sound is missing, not padding).
    bool lastFrameCut = false;

    // --- why the header's length cannot be delivered in place (kNone: it can)
    MpegShortfall shortfall = MpegShortfall::kNone;
    uint64_t missingFrames = 0;  // header frames past the sound, where the sound ends early
    // kDamaged: the first damaged place, where it lies in the output, and how many there are.
    MpegDamage firstDamage;
    uint64_t firstDamageAt = 0;
    size_t damagedPlaces = 0;
    // kStreamChanges: where the other stream begins, and its header.
    MpegStreamEnd streamEnd;
    size_t framesBeforeChange = 0;
};

// With `salvage`, missing frames at the end are silence too (silentEnd, not a shortfall), and the
// damaged places of the facts' salvage plan are listed as filled.
MpegDataJudgement judgeMpegData(const SoundFormatRecord& header, const DecompressStreamFacts& facts,
                                bool salvage = false);

}  // namespace vorahost
