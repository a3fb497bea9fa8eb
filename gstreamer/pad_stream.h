// PadStream: a host byte stream over what the element's sink pad pulls from upstream (random
// access, as filesrc gives it), so that the plug-in module reads the file through GStreamer and
// not by its name. Reads go through a buffer of its own, pulled in blocks: the module reads a
// header field at a time and steps back over the bytes it has just read.
#pragma once

#include <gst/gst.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "host/byte_streams.h"

namespace ruxgst {

class PadStream final : public vorahost::ByteStream {
public:
    // `length`: the bytes upstream holds (its duration in bytes). A read fails once `stop` is set,
    // so that a decode ends soon when the element stops or seeks.
    PadStream(GstPad* sinkPad, uint64_t length, const std::atomic<bool>* stop);
    ~PadStream() override;

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status seekRaw(uint64_t position) override;
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override;

private:
    static constexpr uint32_t kBlockSize = 64 * 1024;

    GstPad* pad_;  // counted
    uint64_t length_;
    const std::atomic<bool>* stop_;
    uint64_t position_ = 0;
    std::vector<uint8_t> block_;
    uint64_t blockStart_ = 0;
};

}  // namespace ruxgst
