/*
 * Converts interleaved float samples between rates with soxr, block by block. Each process call
 * feeds one block and passes what comes out to the callback; a last call with a null input draws
 * out what soxr still holds back.
 */
#include "host/codecs/resampler.h"

#include <soxr.h>

#include "host/host_status.h"

namespace vorahost {

std::unique_ptr<Resampler> Resampler::create(uint32_t inRate, uint32_t outRate, unsigned channels) {
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t resampler = soxr_create(inRate, outRate, channels, &error, &io, &quality, nullptr);
    // No Resampler owns the handle yet, so a failed creation must free it here.
    if (error != nullptr || resampler == nullptr) {
        soxr_delete(resampler);
        return nullptr;
    }
    return std::unique_ptr<Resampler>(new Resampler(resampler, inRate, outRate, channels));
}

Resampler::Resampler(soxr* resampler, uint32_t inRate, uint32_t outRate, unsigned channels)
    : resampler_(resampler), inRate_(inRate), outRate_(outRate), channels_(channels) {}

Resampler::~Resampler() { soxr_delete(resampler_); }

Status Resampler::process(const float* in, uint32_t frames, const Output& out) {
    // 4800 frames from 48000 to 44100 get room for 4410 + 1024 frames.
    const size_t room = static_cast<size_t>(frames) * outRate_ / inRate_ + 1024;
    resampled_.resize(room * channels_);
    size_t offered = 0;
    // A full buffer may mean that more output is waiting, so another round runs even when all
    // input is taken.
    for (;;) {
        size_t used = 0, made = 0;
        soxr_error_t error = soxr_process(resampler_, in ? in + offered * channels_ : nullptr, in ? frames - offered : 0,
                                          &used, resampled_.data(), room, &made);
        if (error != nullptr) return kHostStatus_CodecError;
        offered += used;
        if (made != 0) {
            // The next round overwrites this buffer, so the callback must finish with the samples
            // before it returns.
            const Status status = out(resampled_.data(), static_cast<uint32_t>(made));
            if (status != kVoraStatus_Ok) return status;
        }
        // A step ends when all is taken and nothing more comes; the tail when it is dry.
        if (in ? (offered >= frames && made < room) : made == 0) return kVoraStatus_Ok;
    }
}

}  // namespace vorahost
