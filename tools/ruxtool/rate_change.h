// RateChange: delivered sample bytes at one frame rate made into bytes of the same layout at
// another, through the host's resampler (host/codecs/resampler.h), for an import whose output
// runs at another rate (import -r, or a type that lacks the sound's rate). The output holds
// exactly the frames the span makes at the new rate, counted as sox counts them (the nearest
// frame): the resampler's tail is taken at the end, and cut or filled out with silence to that.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "host/codecs/resampler.h"
#include "tools/ruxtool/sound_sink.h"

namespace ruxtool {

class RateChange {
public:
    // Where the resampled bytes go; a failing status stops the import.
    using Output = std::function<Status(const uint8_t* bytes, uint32_t count)>;

    // `frames` delivered frames of `in` become framesAt(frames, in.frameRate, outRate) frames at
    // `outRate`; ready() is false when no resampler could be made for them.
    RateChange(const DeliveredSound& in, int32_t outRate, uint64_t frames, Output out);
    bool ready() const { return resampler_ != nullptr; }
    uint64_t outputFrames() const { return outputFrames_; }

    // The next delivered bytes (a frame may be cut across two calls).
    Status flow(const uint8_t* bytes, uint32_t count);
    // After the last delivery: the tail, then the count made exact.
    Status finish();

    // `frames` frames at `inRate` counted at `outRate`, to the nearest frame.
    static uint64_t framesAt(uint64_t frames, int32_t inRate, int32_t outRate);

private:
    Status resampled(const float* frames, uint32_t count);

    DeliveredSound in_;
    Output out_;
    std::unique_ptr<vorahost::Resampler> resampler_;
    uint64_t outputFrames_ = 0;
    uint64_t handedOn_ = 0;             // frames given to out_
    std::vector<uint8_t> pending_;      // the start of a frame cut between deliveries
    std::vector<float> floats_;
    std::vector<uint8_t> bytes_;
};

}  // namespace ruxtool
