// The bytes of a sound file's header and chunks as they are built: numbers of the width their
// field has, little-endian (RIFF, RF64, W64) or big-endian (AIFF, AU), four-character tags, text
// and raw bytes, appended to a vector the caller holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorahost {

struct ChunkBytes {
    std::vector<uint8_t>& out;

    void tag(const char* four) { out.insert(out.end(), four, four + 4); }
    void raw(const uint8_t* bytes, size_t count) { out.insert(out.end(), bytes, bytes + count); }
    // The first `length` bytes of `text`.
    void text(const std::string& text, size_t length) { out.insert(out.end(), text.begin(), text.begin() + length); }
    void le(uint64_t value, int count) {
        for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    void be(uint64_t value, int count) {
        for (int i = count - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
    // RIFF and AIFF chunks start on even offsets.
    void padToEven() {
        if (out.size() % 2 != 0) out.push_back(0);
    }
    // A positive whole rate as AIFF's 80-bit extended float: sign and 15-bit exponent, then a
    // 64-bit mantissa whose top bit is the integer bit.
    void extended(uint32_t rate) {
        int exponent = 31;
        while (exponent > 0 && (rate >> exponent) == 0) --exponent;
        be(static_cast<uint64_t>(16383 + exponent), 2);
        be(static_cast<uint64_t>(rate) << (63 - exponent), 8);
    }
};

}  // namespace vorahost
