// SoundSink: where a decode of a RUX file's span goes (an output file, a waveform's envelope, a
// segment of import -j). The decode starts it with the sound as the reader delivers it, which may
// refuse; then the samples flow; then it stops.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"
#include "tools/ruxtool/sample_layout.h"

namespace ruxtool {

// The decoded sound as the reader delivers it: for MPEG data the frames' own rate and channels
// (the header may misstate them), samples in `layout`. Frames and delivered bytes are converted
// here and nowhere else.
struct DeliveredSound {
    int32_t frameRate = 0;
    int32_t channels = 0;
    SampleLayout layout;

    uint64_t frameBytes() const { return static_cast<uint64_t>(layout.bytes) * static_cast<uint64_t>(channels); }
    uint64_t bytesOf(uint64_t frames) const { return frames * frameBytes(); }
    // Whole frames in `bytes` delivered bytes.
    uint64_t framesIn(uint64_t bytes) const { return frameBytes() ? bytes / frameBytes() : 0; }
};

class SoundSink {
public:
    virtual ~SoundSink() = default;
    // Before any sample. False, with the whole message in *refusal, ends the decode before the
    // first read.
    virtual bool start(const DeliveredSound& sound, std::string* refusal) = 0;
    // The next delivered bytes (a frame may be cut across two calls). A failing status stops the
    // read; the sink keeps why, to say it.
    virtual Status flow(const uint8_t* bytes, uint32_t count) = 0;
    // After the last delivery, however the read ended.
    virtual void stop() {}
};

}  // namespace ruxtool
