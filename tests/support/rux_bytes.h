// RUX files written byte by byte from the layout, for tests of the reading side. Deliberately
// independent of the module's own layout code, so that a mistake there cannot hide itself.
//
//   offset  size  field (big-endian)        offset  size  field
//        0     4  headerSize                    36     4  "KWOB"
//        4     4  version                       40    16  codec class id (RFC 4122 order)
//        8     4  frameRate                     56     8  reserved, 0
//       12     4  bitRate                       64   256  notice
//       16     4  auxValue                     320     4  anchorCount
//       20     4  frameCount                   324  36xn  anchors: timeMs (4), label (32)
//       24     4  rangeStart                324+36n       sound data
//       28     4  rangeEnd
//       32     2  bytesPerSample            A short header (version 0..2) is the first 36 bytes;
//       34     2  channelCount              4 skipped bytes follow, then the data at 40.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ruxtest {

struct RuxAnchorBytes {
    uint32_t timeMs = 0;
    // Written into the 32-byte field: its first 32 bytes, zero-filled after a shorter text.
    std::string label;
};

struct RuxFileBytes {
    uint32_t version = 3;
    std::optional<uint32_t> headerSize;  // default: 320 + 36 x anchors (full), 36 (short)
    uint32_t frameRate = 22050;
    uint32_t bitRate = 128000;
    uint32_t auxValue = 0;
    uint32_t frameCount = 0;
    uint32_t rangeStart = 0xFFFFFFFF;
    uint32_t rangeEnd = 0xFFFFFFFF;
    uint16_t bytesPerSample = 2;
    uint16_t channelCount = 1;
    std::string magic = "KWOB";          // four bytes
    std::string notice = "written by the test fixture";  // 256 bytes, zero-filled
    std::optional<uint32_t> anchorCount;  // default: the number of anchors
    std::vector<RuxAnchorBytes> anchors;
    std::vector<uint8_t> data;

    // Where build() puts the sound data: after the anchor table, or at 40 for a short header.
    uint32_t dataStart() const;
    std::vector<uint8_t> build() const;
};

// `count` pseudo-random bytes, so that a misplaced or shifted range shows.
std::vector<uint8_t> patternBytes(size_t count, uint8_t seed = 1);

// The big-endian 32-bit value at `offset`.
uint32_t readBE32(const std::vector<uint8_t>& bytes, size_t offset);

}  // namespace ruxtest
