// How sample bytes that the host hands on hold their samples: the decoder's output is 16-bit
// little-endian; uncompressed RUX data comes as the file stores it, 16-bit samples big-endian,
// other sizes as they are (8-bit signed, 24- and 32-bit little-endian).
#pragma once

#include <cstdint>

namespace vorahost {

struct SampleLayout {
    int bytes = 2;  // per sample, signed: 1 to 4
    bool bigEndian = false;

    // One sample as a full-scale signed 32-bit value.
    int32_t sampleAt(const uint8_t* p) const {
        switch (bytes) {
        case 1: return static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 24);
        case 2: {
            const int high = bigEndian ? 0 : 1;
            return static_cast<int32_t>((uint32_t(p[high]) << 24) | (uint32_t(p[1 - high]) << 16));
        }
        case 3: return static_cast<int32_t>((uint32_t(p[2]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[0]) << 8));
        default: return static_cast<int32_t>((uint32_t(p[3]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0]);
        }
    }

    // The other way: a full-scale signed 32-bit value stored as one sample (its high bytes).
    void putSample(uint8_t* p, int32_t value) const {
        const auto u = static_cast<uint32_t>(value);
        if (bytes == 2 && bigEndian) {
            p[0] = static_cast<uint8_t>(u >> 24);
            p[1] = static_cast<uint8_t>(u >> 16);
            return;
        }
        for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(u >> (32 - 8 * (bytes - i)));
    }
};

}  // namespace vorahost
