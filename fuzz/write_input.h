// The input layout of fuzz_write_rux_file, shared with the seed maker:
//
//   bytes 0-3    the source's frame rate (big-endian; the rate the anchors' frame starts count in)
//   next 352     the converted format record, as its bytes (host order)
//   next byte    bit 7: an anchor dictionary is given; bits 0-3: how many entries it has
//   per entry    a kind byte (0: an integer, not an object; 1: an object without the anchor keys;
//                else an anchor), the frame start (4 bytes, big-endian), the label's length
//                (1 byte) and the label
//   the rest     the converted data
// Input that ends early reads as zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/records.h"

namespace ruxfuzz {

struct WriteInputAnchor {
    uint8_t kind = 2;
    int32_t frameStart = 0;
    std::string label;
};

struct WriteInput {
    int32_t sourceFrameRate = 0;
    SoundFormatRecord converted{};
    bool withAnchors = false;
    std::vector<WriteInputAnchor> anchors;
    std::vector<uint8_t> data;
};

class InputCursor {
public:
    InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint32_t be32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value = (value << 8) | byte();
        return value;
    }
    void bytes(void* to, size_t count) {
        auto* out = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < count; ++i) out[i] = byte();
    }
    std::vector<uint8_t> rest() const {
        return at_ < size_ ? std::vector<uint8_t>(data_ + at_, data_ + size_) : std::vector<uint8_t>();
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

inline WriteInput decodeWriteInput(const uint8_t* data, size_t size) {
    InputCursor cursor(data, size);
    WriteInput input;
    input.sourceFrameRate = static_cast<int32_t>(cursor.be32());
    cursor.bytes(&input.converted, sizeof input.converted);
    const uint8_t anchors = cursor.byte();
    input.withAnchors = (anchors & 0x80) != 0;
    input.anchors.resize(anchors & 0x0F);
    for (WriteInputAnchor& anchor : input.anchors) {
        anchor.kind = cursor.byte();
        anchor.frameStart = static_cast<int32_t>(cursor.be32());
        anchor.label.resize(cursor.byte());
        cursor.bytes(&anchor.label[0], anchor.label.size());
    }
    input.data = cursor.rest();
    return input;
}

inline void putBE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

inline std::vector<uint8_t> encodeWriteInput(const WriteInput& input) {
    std::vector<uint8_t> out;
    putBE32(out, static_cast<uint32_t>(input.sourceFrameRate));
    const auto* record = reinterpret_cast<const uint8_t*>(&input.converted);
    out.insert(out.end(), record, record + sizeof input.converted);
    out.push_back(static_cast<uint8_t>((input.withAnchors ? 0x80 : 0) | (input.anchors.size() & 0x0F)));
    for (const WriteInputAnchor& anchor : input.anchors) {
        out.push_back(anchor.kind);
        putBE32(out, static_cast<uint32_t>(anchor.frameStart));
        const size_t length = anchor.label.size() < 255 ? anchor.label.size() : 255;
        out.push_back(static_cast<uint8_t>(length));
        out.insert(out.end(), anchor.label.begin(), anchor.label.begin() + static_cast<std::ptrdiff_t>(length));
    }
    out.insert(out.end(), input.data.begin(), input.data.end());
    return out;
}

}  // namespace ruxfuzz
