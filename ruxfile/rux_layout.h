// The RUX file layout, told once: the header (full and short), the anchor table, where the sound
// data begins, and the unit conversions between a file and a sound format record. The stream
// reader and the file writer both build on this layer.
//
//   offset  size  field            (every integer big-endian)
//        0     4  headerSize       320 + 36 x anchorCount; the data begins at headerSize + 4
//        4     4  version          0..2: short header (36 bytes, headerSize 36); else full header
//        8     4  frameRate
//       12     4  bitRate          byte rate x 8
//       16     4  auxValue
//       20     4  frameCount
//       24     4  rangeStart       0xFFFFFFFF for "no marked range" (0 in a format record)
//       28     4  rangeEnd         likewise
//       32     2  bytesPerSample   signed 16-bit
//       34     2  channelCount     signed 16-bit
//   ---- end of the short header; its data begins at 40 ----
//       36     4  magic            "KWOB"
//       40    16  codecClassId     the companion decoder's class id, RFC 4122 byte order
//       56     8  reserved         two bytes, a 16-bit and a 32-bit word, all 0
//       64   256  notice           text, zero-filled
//      320     4  anchorCount
//      324  36xn  anchors          timeMs (4), label (32 bytes, zero-filled; 32 bytes: no terminator)
//   324+36n       sound data to the end of the file
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/guid.h"
#include "platform/status.h"

namespace rux {

inline constexpr uint32_t kRuxFixedHeaderSize = 320;    // offsets 0 to 319
inline constexpr uint32_t kRuxHeaderBufferSize = 324;   // the fixed part and anchorCount
inline constexpr uint32_t kRuxShortHeaderSize = 36;
inline constexpr uint32_t kRuxMagicOffset = 36;
inline constexpr uint32_t kRuxAnchorTableOffset = 324;
inline constexpr uint32_t kRuxAnchorEntrySize = 36;
inline constexpr uint32_t kRuxLabelSize = 32;
inline constexpr uint32_t kRuxNoticeSize = 256;
inline constexpr uint32_t kRuxWrittenVersion = 3;
inline constexpr uint32_t kRuxLastShortVersion = 2;
inline constexpr uint8_t kRuxMagic[4] = {'K', 'W', 'O', 'B'};
inline constexpr uint32_t kRuxNoRange = 0xFFFFFFFFu;

// The fields of a RUX header in host order.
struct RuxHeader {
    uint32_t headerSize = 0;
    uint32_t version = 0;
    uint32_t frameRate = 0;
    uint32_t bitRate = 0;
    uint32_t auxValue = 0;
    uint32_t frameCount = 0;
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    int16_t bytesPerSample = 0;
    int16_t channelCount = 0;
    uint8_t magic[4] = {};
    Guid codecClassId{};
    uint8_t reserved[8] = {};
    char notice[kRuxNoticeSize] = {};
    uint32_t anchorCount = 0;

    bool isShort() const { return version <= kRuxLastShortVersion; }
    // Where the sound data begins: headerSize + 4 in every version (64-bit: no wrap).
    uint64_t dataOffset() const { return static_cast<uint64_t>(headerSize) + 4; }
};

// --- big-endian values
inline uint32_t loadBE32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}
inline uint16_t loadBE16(const uint8_t* p) {
    return static_cast<uint16_t>((static_cast<uint32_t>(p[0]) << 8) | static_cast<uint32_t>(p[1]));
}
inline void storeBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void storeBE16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// A Guid in the RFC 4122 byte order of the file: the three groups big-endian, then the 8 bytes.
void storeGuidRfc4122(uint8_t* p, const Guid& id);
Guid loadGuidRfc4122(const uint8_t* p);

// The header as the 324 bytes of a full header (offsets 0 to 323), and back. Decoding a short
// header reads only its first 36 bytes; the rest of the struct stays zero.
void encodeRuxHeader(const RuxHeader& header, uint8_t* bytes /*324*/);
RuxHeader decodeRuxHeader(const uint8_t* bytes, size_t size);

// The two rejections of a header: a short header whose headerSize is not 36, and a full header
// without the magic. kVoraStatus_BadHeader or 0; no other field is tested.
Status validateRuxHeader(const RuxHeader& header);

// --- unit conversions between a file and a format record
// Anchor time written: frameStart x 1000 / frameRate, truncated, computed in 64 bits. The caller
// must not pass a frame rate of 0.
uint32_t anchorTimeMs(uint32_t frameStart, uint32_t frameRate);
// Anchor position read: frameRate x timeMs / 1000, unsigned, truncated, kept in 32 bits.
uint32_t anchorFrameStart(uint32_t timeMs, uint32_t frameRate);
// bitRate = byte rate x 8, modulo 2^32; byte rate = bitRate >> 3.
inline uint32_t bitRateFromByteRate(int32_t byteRate) { return static_cast<uint32_t>(byteRate) * 8u; }
inline int32_t byteRateFromBitRate(uint32_t bitRate) { return static_cast<int32_t>(bitRate >> 3); }
// A marked range of 0 is stored as -1, and -1 reads as 0.
inline uint32_t storedRange(int32_t rangeBytes) {
    return rangeBytes == 0 ? kRuxNoRange : static_cast<uint32_t>(rangeBytes);
}
inline int32_t rangeFromStored(uint32_t stored) { return stored == kRuxNoRange ? 0 : static_cast<int32_t>(stored); }

// An anchor label as stored: its first 32 bytes, zero-filled; a label of 32 bytes or more has no
// terminator. And the label text read back: the bytes up to the first zero, at most 32, always
// terminated in `text` (33 bytes).
void storeLabel(uint8_t* field /*32*/, const char* label);
void loadLabel(const uint8_t* field /*32*/, char* text /*33*/);

}  // namespace rux
