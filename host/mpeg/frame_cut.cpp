#include "host/mpeg/frame_cut.h"

#include <algorithm>

#include "host/mpeg/info_frame.h"
#include "host/mpeg/sound_extent.h"

namespace vorahost {
namespace {

// The frame whose main data holds the first byte that frame r's reservoir refers to (r itself
// when it refers to none); `floor` when the stream begins later than that.
size_t reservoirStart(const MpegFrameIndex& index, size_t r, size_t floor) {
    if (index.layer() != 3) return r;
    int64_t need = index.frame(r).mainDataBegin;
    size_t j = r;
    while (need > 0 && j > floor) {
        --j;
        const MpegFrameEntry& frame = index.frame(j);
        need -= static_cast<int64_t>(frame.length) - frame.mainOffset;
    }
    return j;
}

}  // namespace

FrameCut planFrameCut(const MpegFrameIndex& index, uint64_t soundStart, uint64_t first, uint64_t last,
                      bool keepTail) {
    FrameCut cut;
    const uint64_t spf = index.samplesPerFrame();
    const size_t audioStart = index.firstIsInfoFrame() ? 1 : 0;
    const uint64_t begin = soundStart + first, end = soundStart + last;  // decoded samples
    const uint64_t decoded = static_cast<uint64_t>(index.frameCount()) * spf;
    if (end > decoded) cut.missingSamples = end - decoded;
    cut.endFrame = static_cast<size_t>(std::min<uint64_t>((end - 1) / spf + 1, index.frameCount()));
    const size_t k = static_cast<size_t>(begin / spf);
    const size_t overlap = index.layer() == 3 && index.lowSamplingFrequency() ? 2 : 1;
    const size_t r = k >= audioStart + overlap ? k - overlap : audioStart;
    const size_t whole = reservoirStart(index, r, audioStart);
    // libmpg123's synthesis filter sums in an order that turns with every 32 samples it makes, 16
    // turns to a round: a cut decodes bit for bit as the full decode when as many turns come
    // before the span's frames in both, i.e. when the frames decoded before the first kept one
    // (its lead frame counted, an Info frame of the data not, which gapless decoders skip) are as
    // many as in the full decode, modulo `period`.
    // A gapless libmpg123 decodes only its preframes (4) frames before the frame that holds the
    // first sample it keeps, and skips the ones before them undecoded, their bytes no reservoir
    // for the frames after: a cut whose kept frames (its lead frame counted) reach further back
    // than that loses r's reservoir there (MPEG-2/2.5 at low rates, where a reservoir spans
    // several frames) and every turn those frames would make. So the candidates that libmpg123
    // decodes whole come first. In order of preference: whole frames back to the reservoir's
    // start or further, then a priming frame before r or an earlier frame; the first one decoded
    // whole and in phase whose delay fits, then decoded whole, then in phase, else the first
    // whose delay fits.
    const size_t period = spf == 1152 ? 4 : 8;
    constexpr uint64_t kMostBefore = kMaxTagSamples + kLayer3DecoderDelaySamples;
    constexpr uint64_t kLibmpg123Preframes = 4;
    bool found = false;
    for (int tier = 0; tier < 4 && !found; ++tier) {
        const bool inPhase = tier % 2 == 0, decodedWhole = tier < 2;
        for (int primed = 0; primed <= 1 && !found; ++primed) {
            const size_t from = primed ? r : whole;
            if (primed && (index.layer() != 3 || from == 0)) continue;
            for (size_t back = 0; back < period && back + audioStart <= from && !found; ++back) {
                const size_t frame = from - back;
                const uint64_t before = begin - frame * spf + (primed ? spf : 0);
                const bool phased = (frame - audioStart + period - (primed ? 1 : 0)) % period == 0;
                const bool allDecoded = k + (primed ? 1 : 0) - frame <= kLibmpg123Preframes;
                if (before < kLayer3DecoderDelaySamples || before > kMostBefore || (inPhase && !phased) ||
                    (decodedWhole && !allDecoded))
                    continue;
                cut.firstFrame = frame;
                cut.lead = primed ? CutLead::kReservoir : CutLead::kNone;
                cut.delay = static_cast<uint32_t>(before - kLayer3DecoderDelaySamples);
                found = true;
            }
        }
    }
    cut.stated = found;
    if (keepTail && decoded >= end && decoded - end + kLayer3DecoderDelaySamples <= kMaxTagSamples)
        cut.endFrame = index.frameCount();
    if (cut.missingSamples == 0)
        cut.padding = static_cast<uint32_t>(static_cast<uint64_t>(cut.endFrame) * spf - end + kLayer3DecoderDelaySamples);
    return cut;
}

}  // namespace vorahost
