#include "host/mpeg/sound_extent.h"

#include <algorithm>

namespace vorahost {

MpegSoundExtent mpegSoundExtent(const MpegFrameIndex& index) {
    MpegSoundExtent extent;
    if (index.empty()) return extent;
    const uint64_t decoded = static_cast<uint64_t>(index.frameCount()) * index.samplesPerFrame();
    const uint32_t infoFrame = index.firstIsInfoFrame() ? index.samplesPerFrame() : 0;
    const MpegEncoderTag& tag = index.encoderTag();
    uint64_t tail = 0;  // decoded samples after the sound
    if (index.layer() == 3) {
        extent.delayFromTag = tag.present;
        extent.encoderDelay = tag.present ? tag.delay : kLameEncoderDelaySamples;
        extent.delaySamples = infoFrame + extent.encoderDelay + kLayer3DecoderDelaySamples;
        // The decoder's own delay keeps the last 529 samples of the frames inside it.
        if (tag.present && tag.padding > kLayer3DecoderDelaySamples) tail = tag.padding - kLayer3DecoderDelaySamples;
    } else {
        extent.delaySamples = infoFrame + kPolyphaseDelaySamples;
    }
    const uint64_t after = decoded > extent.delaySamples ? decoded - extent.delaySamples : 0;
    extent.soundSamples = after > tail ? after - tail : 0;
    return extent;
}

uint64_t mpegFramesHolding(const MpegFrameIndex& index, uint64_t soundFrames) {
    const uint64_t spf = index.samplesPerFrame();
    if (index.empty() || spf == 0) return 0;
    const MpegSoundExtent extent = mpegSoundExtent(index);
    uint64_t decoded = extent.delaySamples + soundFrames;
    // The decoder's delay is in the extent's, not in what the encoder's padding counts.
    if (index.layer() == 3) {
        const uint32_t padding = extent.delayFromTag ? index.encoderTag().padding : kLameLeastPaddingSamples;
        decoded = decoded - kLayer3DecoderDelaySamples + padding;
    }
    return (decoded + spf - 1) / spf;
}

}  // namespace vorahost
