/*
 * Builds RUX files in memory and supplies the bytes and reads that tests check them with. build()
 * writes the fields in file order through small big-endian helpers, choosing the short or the full
 * header by version, and dataStart() computes the matching data position by the same version test.
 * The header size and the anchor count can be overridden to disagree with the real layout; the
 * bytes that follow stay where they were.
 */
#include "tests/support/rux_bytes.h"

namespace ruxtest {
namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Exactly `size` bytes of `text`: cut, or filled with zeros.
void putFixed(std::vector<uint8_t>& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

bool isShortVersion(uint32_t version) { return version <= 2; }

}  // namespace

uint32_t RuxFileBytes::dataStart() const {
    if (isShortVersion(version)) return 40;
    // Two anchors give 324 + 72 = 396. The length of the list counts here, not an overridden
    // anchorCount, because build() writes one entry per list element.
    return 324 + 36 * static_cast<uint32_t>(anchors.size());
}

std::vector<uint8_t> RuxFileBytes::build() const {
    const bool shortHeader = isShortVersion(version);
    const uint32_t count = static_cast<uint32_t>(anchors.size());
    std::vector<uint8_t> out;
    // The default is 4 less than dataStart() in both forms: 36 against 40, and with one anchor 356
    // against 360.
    put32(out, headerSize.value_or(shortHeader ? 36 : 320 + 36 * count));
    put32(out, version);
    put32(out, frameRate);
    put32(out, bitRate);
    put32(out, auxValue);
    put32(out, frameCount);
    put32(out, rangeStart);
    put32(out, rangeEnd);
    put16(out, bytesPerSample);
    put16(out, channelCount);
    if (shortHeader) {
        // Four bytes that a reader skips; not zero, so that a reader that takes them shows.
        out.insert(out.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    } else {
        putFixed(out, magic, 4);
        // The companion decoder {5A08CD40-535B-11D0-A8BB-00A0C9008A48}, as the file stores it.
        out.insert(out.end(), {0x5A, 0x08, 0xCD, 0x40, 0x53, 0x5B, 0x11, 0xD0, 0xA8, 0xBB, 0x00, 0xA0, 0xC9, 0x00,
                               0x8A, 0x48});
        out.insert(out.end(), 8, 0);
        putFixed(out, notice, 256);
        // An override changes this number alone; the loop below still writes the whole list.
        put32(out, anchorCount.value_or(count));
        for (const RuxAnchorBytes& anchor : anchors) {
            put32(out, anchor.timeMs);
            putFixed(out, anchor.label, 32);
        }
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> patternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    uint32_t state = seed;
    for (size_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same bytes on each run. Bits
        // 16 to 23 are taken because the lowest bits of such a generator repeat after short
        // periods. Seed 1 starts with state 0x41C67EA6 and so with byte 0xC6.
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

uint32_t readBE32(const std::vector<uint8_t>& bytes, size_t offset) {
    // The caller must leave four bytes from `offset` on; nothing is checked here. The casts come
    // before the shifts so that a top byte of 0x80 or more does not reach the sign bit of an int.
    // Bytes 00 00 01 44 give 324.
    return (static_cast<uint32_t>(bytes[offset]) << 24) | (static_cast<uint32_t>(bytes[offset + 1]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 8) | static_cast<uint32_t>(bytes[offset + 3]);
}

}  // namespace ruxtest
