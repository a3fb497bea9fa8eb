#include "host/mpeg/info_frame.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "host/mpeg/frame_index.h"

namespace vorahost {
namespace {

constexpr uint32_t kTagBytes = 120;        // "Info", flags, frames, bytes, TOC, quality
constexpr uint32_t kExtensionBytes = 36;   // the LAME-style extension
constexpr char kEncoderName[9] = {'L', 'A', 'M', 'E', '3', '.', '1', '0', '0'};

// Side information ahead of the tag, as decoders look for it: by version and channels.
uint32_t tagOffset(const MpegHeaderInfo& info) {
    const bool mono = info.channels == 1;
    if (std::strcmp(info.version, "MPEG-1") == 0) return 4 + (mono ? 17u : 32u);
    return 4 + (mono ? 9u : 17u);
}

void put32(std::vector<uint8_t>& frame, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) frame[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

// The template's header with bit rate index `index`, no CRC, no padding, no private bit and no
// joint-stereo extension: what a silent frame needs of it.
uint32_t infoHeader(uint32_t templateHeader, uint32_t index) {
    return (templateHeader & 0xFFFE0CCFu) | 0x10000u | (index << 12);
}

// The CRC of every byte value, and of that byte followed by 1 to 15 zero bytes, so that the
// frames of an hour (57 MB) take sixteen bytes a step: a byte at a time, the checksum takes
// longer than copying them.
constexpr int kCrcStride = 16;
struct CrcTables {
    uint16_t next[kCrcStride][256];
};

constexpr CrcTables makeCrcTables() {
    CrcTables tables{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t crc = byte;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1;
        tables.next[0][byte] = static_cast<uint16_t>(crc);
    }
    for (int k = 1; k < kCrcStride; ++k)
        for (uint32_t byte = 0; byte < 256; ++byte) {
            const uint16_t before = tables.next[k - 1][byte];
            tables.next[k][byte] = static_cast<uint16_t>((before >> 8) ^ tables.next[0][before & 0xFF]);
        }
    return tables;
}
constexpr CrcTables kCrc = makeCrcTables();

}  // namespace

uint16_t mpegTagCrc(const uint8_t* bytes, size_t count, uint16_t crc) {
    size_t i = 0;
    for (; i + kCrcStride <= count; i += kCrcStride) {
        const uint8_t* p = bytes + i;
        uint16_t next = static_cast<uint16_t>(kCrc.next[kCrcStride - 1][(p[0] ^ crc) & 0xFF] ^
                                              kCrc.next[kCrcStride - 2][p[1] ^ (crc >> 8)]);
        for (int k = 2; k < kCrcStride; ++k) next = static_cast<uint16_t>(next ^ kCrc.next[kCrcStride - 1 - k][p[k]]);
        crc = next;
    }
    for (; i < count; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ kCrc.next[0][(crc ^ bytes[i]) & 0xFF]);
    return crc;
}

uint16_t mpegTagCrcJoin(uint16_t crcOfA, uint16_t crcOfB, uint64_t lengthOfB) {
    // The CRC is linear over GF(2): running A's CRC on through B is running it through as many
    // zero bytes, then adding B's own. A zero byte is a 16 x 16 bit matrix on the CRC (column i
    // the image of bit i), raised to the length by squaring.
    using Matrix = std::array<uint16_t, 16>;
    auto apply = [](const Matrix& m, uint16_t v) {
        uint16_t out = 0;
        for (int i = 0; i < 16; ++i)
            if (v >> i & 1) out = static_cast<uint16_t>(out ^ m[static_cast<size_t>(i)]);
        return out;
    };
    Matrix power{};
    for (int i = 0; i < 16; ++i) {
        const auto bit = static_cast<uint16_t>(1u << i);
        power[static_cast<size_t>(i)] = static_cast<uint16_t>((bit >> 8) ^ kCrc.next[0][bit & 0xFF]);
    }
    uint16_t crc = crcOfA;
    for (uint64_t n = lengthOfB; n != 0; n >>= 1) {
        if (n & 1) crc = apply(power, crc);
        Matrix squared{};
        for (size_t i = 0; i < 16; ++i) squared[i] = apply(power, power[i]);
        power = squared;
    }
    return static_cast<uint16_t>(crc ^ crcOfB);
}

std::vector<uint8_t> makeInfoFrame(const InfoFrameFacts& facts) {
    const MpegHeaderInfo shape = describeMpegHeader(infoHeader(facts.templateHeader, 1));
    const bool freeFormat = (facts.templateHeader >> 12 & 15) == 0;
    if (!shape.valid || freeFormat || shape.layer == 1) return {};
    if (facts.delay > kMaxTagSamples || facts.padding > kMaxTagSamples) return {};
    const uint32_t offset = tagOffset(shape);
    // The lowest bit rate whose frame holds the tag.
    uint32_t header = 0, length = 0;
    for (uint32_t index = 1; index < 15 && length < offset + kTagBytes + kExtensionBytes; ++index) {
        header = infoHeader(facts.templateHeader, index);
        length = describeMpegHeader(header).length;
    }
    if (length < offset + kTagBytes + kExtensionBytes) return {};
    const uint64_t bytes = length + facts.audioBytes;
    if (bytes > UINT32_MAX) return {};

    std::vector<uint8_t> frame(length, 0);
    put32(frame, 0, header);
    size_t at = offset;
    const char* name = facts.variableBitRate ? "Xing" : "Info";
    std::copy(name, name + 4, frame.begin() + static_cast<std::ptrdiff_t>(at));
    put32(frame, at + 4, 0x0F);  // frames, bytes, TOC and quality present
    put32(frame, at + 8, facts.frames);
    put32(frame, at + 12, static_cast<uint32_t>(bytes));
    for (size_t i = 0; i < 100; ++i) {
        const uint64_t position = facts.percentPositions.size() == 101
                                      ? length + facts.percentPositions[i]
                                      : length + facts.audioBytes * i / 100;
        frame[at + 16 + i] = static_cast<uint8_t>(std::min<uint64_t>(position * 256 / bytes, 255));
    }
    at += kTagBytes;  // quality stays 0
    std::copy(kEncoderName, kEncoderName + 9, frame.begin() + static_cast<std::ptrdiff_t>(at));
    frame[at + 20] = static_cast<uint8_t>(std::min<uint32_t>(facts.variableBitRate ? 0 : facts.kbps, 255));
    frame[at + 21] = static_cast<uint8_t>(facts.delay >> 4);
    frame[at + 22] = static_cast<uint8_t>((facts.delay & 0x0F) << 4 | facts.padding >> 8);
    frame[at + 23] = static_cast<uint8_t>(facts.padding);
    put32(frame, at + 28, static_cast<uint32_t>(bytes));
    frame[at + 32] = static_cast<uint8_t>(facts.musicCrc >> 8);
    frame[at + 33] = static_cast<uint8_t>(facts.musicCrc);
    const uint16_t tagCrc = mpegTagCrc(frame.data(), at + 34);
    frame[at + 34] = static_cast<uint8_t>(tagCrc >> 8);
    frame[at + 35] = static_cast<uint8_t>(tagCrc);
    return frame;
}

}  // namespace vorahost
