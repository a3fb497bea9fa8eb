/*
 * Converts a stream of PCM bytes from one sample rate to another, keeping its channels and sample
 * layout. flow() takes deliveries of any size, turns whole frames into floats and feeds the
 * resampler, whose output comes back through resampled() to be stored as bytes and passed to out_.
 * finish() comes after the last flow(). The output length is fixed at construction, and handedOn_
 * counts towards it, so surplus frames are dropped and missing ones filled with silence.
 */
#include "tools/ruxtool/rate_change.h"

#include <algorithm>
#include <cmath>

namespace ruxtool {

uint64_t RateChange::framesAt(uint64_t frames, int32_t inRate, int32_t outRate) {
    const auto in = static_cast<unsigned __int128>(inRate), out = static_cast<unsigned __int128>(outRate);
    // Adding in / 2 rounds to the nearest frame: 100000 frames from 44100 to 48000 Hz are
    // 108843.54, so 108844. The product needs 128 bits because it can exceed 64; inRate must be
    // above zero.
    return static_cast<uint64_t>((frames * out + in / 2) / in);
}

RateChange::RateChange(const DeliveredSound& in, int32_t outRate, uint64_t frames, Output out)
    : in_(in), out_(std::move(out)), outputFrames_(framesAt(frames, in.frameRate, outRate)) {
    resampler_ = vorahost::Resampler::create(static_cast<uint32_t>(in.frameRate), static_cast<uint32_t>(outRate),
                                             static_cast<unsigned>(in.channels));
}

Status RateChange::flow(const uint8_t* bytes, uint32_t count) {
    const size_t frameBytes = static_cast<size_t>(in_.frameBytes());
    const size_t sampleBytes = static_cast<size_t>(in_.layout.bytes);
    // A frame cut between deliveries waits for its rest.
    pending_.insert(pending_.end(), bytes, bytes + count);
    // With 4-byte frames, 10 pending bytes give 2 frames and leave 2 bytes for the next call.
    const size_t frames = pending_.size() / frameBytes;
    const size_t samples = frames * static_cast<size_t>(in_.channels);
    floats_.resize(samples);
    for (size_t i = 0; i < samples; ++i)
        floats_[i] = static_cast<float>(in_.layout.sampleAt(pending_.data() + i * sampleBytes) / 2147483648.0);
    // Only now may the bytes go, as the loop above reads them in place.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(frames * frameBytes));
    if (frames == 0) return kVoraStatus_Ok;
    return resampler_->process(floats_.data(), static_cast<uint32_t>(frames),
                               [this](const float* made, uint32_t n) { return resampled(made, n); });
}

// Frames of the new rate, stored in the delivered layout (rounded, held to full scale), up to the
// count the output holds.
Status RateChange::resampled(const float* frames, uint32_t count) {
    const uint64_t room = outputFrames_ - handedOn_;
    const size_t taken = static_cast<size_t>(std::min<uint64_t>(count, room));
    const size_t samples = taken * static_cast<size_t>(in_.channels);
    const size_t sampleBytes = static_cast<size_t>(in_.layout.bytes);
    // For 2-byte samples scale is 32768: a level of 1.0 is held to 32767, then multiplied by 65536
    // to fill the 32-bit range putSample is given.
    const double scale = std::ldexp(1.0, 8 * in_.layout.bytes - 1);
    bytes_.resize(samples * sampleBytes);
    for (size_t i = 0; i < samples; ++i) {
        const double level = std::clamp(std::nearbyint(static_cast<double>(frames[i]) * scale), -scale, scale - 1.0);
        const auto value = static_cast<int32_t>(static_cast<int64_t>(level) * static_cast<int64_t>(2147483648.0 / scale));
        in_.layout.putSample(bytes_.data() + i * sampleBytes, value);
    }
    // Counted before out_ runs, so frames count even if it returns an error.
    handedOn_ += taken;
    return taken == 0 ? kVoraStatus_Ok : out_(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
}

Status RateChange::finish() {
    Status status = resampler_->process(nullptr, 0, [this](const float* made, uint32_t n) { return resampled(made, n); });
    if (status != kVoraStatus_Ok) return status;
    // The resampler's count may fall a frame or so short of the nearest: silence makes it up.
    const std::vector<float> silence(4096 * static_cast<size_t>(in_.channels), 0.0f);
    while (handedOn_ < outputFrames_) {
        // Never more than the room left, so resampled() takes them all and the loop ends: 5000
        // missing frames go as 4096 and 904.
        const auto frames = static_cast<uint32_t>(std::min<uint64_t>(4096, outputFrames_ - handedOn_));
        if ((status = resampled(silence.data(), frames)) != kVoraStatus_Ok) return status;
    }
    return kVoraStatus_Ok;
}

}  // namespace ruxtool
