// Resampler: interleaved float frames from one frame rate to another, in steps of any size,
// through libsoxr at its high quality. The one wrapper of libsoxr: the export's conversion and
// import -r both resample through it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/status.h"

struct soxr;

namespace vorahost {

class Resampler {
public:
    // Where the resampled frames go, a step at a time; a failing status stops the resampling.
    using Output = std::function<Status(const float* frames, uint32_t count)>;

    // Null when libsoxr will not resample between these rates, or for these channels.
    static std::unique_ptr<Resampler> create(uint32_t inRate, uint32_t outRate, unsigned channels);
    ~Resampler();
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;

    // Resamples `frames` frames of `in` and hands on what comes of them; a null `in` hands on the
    // resampler's tail, once the input has ended. kHostStatus_CodecError when libsoxr fails,
    // else the output's first failing status.
    Status process(const float* in, uint32_t frames, const Output& out);

private:
    Resampler(soxr* resampler, uint32_t inRate, uint32_t outRate, unsigned channels);

    soxr* resampler_;
    uint32_t inRate_, outRate_;
    unsigned channels_;
    std::vector<float> resampled_;
};

}  // namespace vorahost
