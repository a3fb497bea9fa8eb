/*
 * Serves reads at a moving position out of one cached block, and pulls a new block from the pad
 * only when the position falls outside it. Seeking just sets the position.
 */
#include "gstreamer/pad_stream.h"

#include <algorithm>
#include <cstring>

#include "host/host_status.h"

namespace ruxgst {

PadStream::PadStream(GstPad* sinkPad, uint64_t length, const std::atomic<bool>* stop)
    : ByteStream("GStreamer sink pad stream"),
      pad_(GST_PAD(gst_object_ref(sinkPad))),
      length_(length),
      stop_(stop) {}

PadStream::~PadStream() { gst_object_unref(pad_); }

Status PadStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (position_ >= length_) return kVoraStatus_EndOfData;
    if (stop_ != nullptr && stop_->load()) return vorahost::kHostStatus_IoError;
    const uint64_t at = position_;
    if (block_.empty() || at < blockStart_ || at >= blockStart_ + block_.size()) {
        GstBuffer* pulled = nullptr;
        // Emptied before the pull, so that after a failure the next read pulls again instead of
        // using old bytes.
        blockStart_ = at;
        block_.clear();
        if (gst_pad_pull_range(pad_, at, static_cast<guint>(std::min<uint64_t>(kBlockSize, length_ - position_)), &pulled) !=
            GST_FLOW_OK)
            return vorahost::kHostStatus_IoError;
        GstMapInfo map;
        if (!gst_buffer_map(pulled, &map, GST_MAP_READ)) {
            gst_buffer_unref(pulled);
            return vorahost::kHostStatus_IoError;
        }
        block_.assign(map.data, map.data + map.size);
        gst_buffer_unmap(pulled, &map);
        gst_buffer_unref(pulled);
        if (block_.empty()) return kVoraStatus_EndOfData;
    }
    const uint64_t offset = at - blockStart_;
    // A read stops at the block's end: 8 bytes asked at 65532 of a 65536-byte block starting at 0
    // give 4, and the next call pulls from 65536.
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, block_.size() - offset));
    std::memcpy(buffer, block_.data() + offset, n);
    position_ += n;
    *got = n;
    return kVoraStatus_Ok;
}

Status PadStream::seekRaw(uint64_t position) {
    // A position past the end is accepted here; the next read then reports the end of data.
    position_ = position;
    return kVoraStatus_Ok;
}

Status PadStream::endRaw(uint64_t* end) {
    *end = length_;
    return kVoraStatus_Ok;
}

}  // namespace ruxgst
