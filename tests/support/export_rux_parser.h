// A reading of RUX file bytes of the tests' own, written from the layout table and sharing no
// code with the module, so that a file the module writes is checked against the layout rather
// than against the module's own idea of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace ruxtest {

struct ParsedAnchor {
    uint32_t timeMs = 0;
    std::string label;     // the bytes up to the first zero, at most 32
    uint8_t rawLabel[32];  // the field as stored
};

struct ParsedRux {
    bool complete = false;  // false: fewer bytes than the header and anchor table need
    uint32_t headerSize = 0, version = 0, frameRate = 0, bitRate = 0, auxValue = 0, frameCount = 0;
    uint32_t rangeStart = 0, rangeEnd = 0;
    uint16_t bytesPerSample = 0, channelCount = 0;
    std::string magic;
    uint8_t codecClassId[16] = {};
    uint8_t reserved[8] = {};
    std::string notice;  // up to the first zero
    bool noticeZeroFilled = false;  // every byte after the text's terminator is zero
    uint32_t anchorCount = 0;
    std::vector<ParsedAnchor> anchors;
    size_t dataOffset = 0;
    std::vector<uint8_t> data;  // from the end of the anchor table to the end of the file
};

inline uint32_t be32At(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3]);
}
inline uint16_t be16At(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

inline ParsedRux parseRux(const std::vector<uint8_t>& bytes) {
    ParsedRux rux;
    if (bytes.size() < 324) return rux;
    rux.headerSize = be32At(bytes, 0);
    rux.version = be32At(bytes, 4);
    rux.frameRate = be32At(bytes, 8);
    rux.bitRate = be32At(bytes, 12);
    rux.auxValue = be32At(bytes, 16);
    rux.frameCount = be32At(bytes, 20);
    rux.rangeStart = be32At(bytes, 24);
    rux.rangeEnd = be32At(bytes, 28);
    rux.bytesPerSample = be16At(bytes, 32);
    rux.channelCount = be16At(bytes, 34);
    rux.magic.assign(reinterpret_cast<const char*>(&bytes[36]), 4);
    std::memcpy(rux.codecClassId, &bytes[40], 16);
    std::memcpy(rux.reserved, &bytes[56], 8);
    const char* notice = reinterpret_cast<const char*>(&bytes[64]);
    rux.notice.assign(notice, strnlen(notice, 256));
    rux.noticeZeroFilled = true;
    for (size_t i = 64 + rux.notice.size(); i < 320; ++i)
        if (bytes[i] != 0) rux.noticeZeroFilled = false;
    rux.anchorCount = be32At(bytes, 320);
    size_t at = 324;
    for (uint32_t i = 0; i < rux.anchorCount; ++i, at += 36) {
        if (bytes.size() < at + 36) return rux;
        ParsedAnchor anchor;
        anchor.timeMs = be32At(bytes, at);
        std::memcpy(anchor.rawLabel, &bytes[at + 4], 32);
        const char* label = reinterpret_cast<const char*>(anchor.rawLabel);
        anchor.label.assign(label, strnlen(label, 32));
        rux.anchors.push_back(anchor);
    }
    rux.dataOffset = at;
    rux.data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end());
    rux.complete = true;
    return rux;
}

// The companion decoder's class id {5A08CD40-535B-11D0-A8BB-00A0C9008A48} as the file stores it.
inline const uint8_t kStoredCodecClassId[16] = {0x5A, 0x08, 0xCD, 0x40, 0x53, 0x5B, 0x11, 0xD0,
                                                0xA8, 0xBB, 0x00, 0xA0, 0xC9, 0x00, 0x8A, 0x48};

}  // namespace ruxtest
