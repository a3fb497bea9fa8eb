// The RUX file layout, told once: the header (full and short) as one table of fields, the anchor
// table, where the sound data begins, and the unit conversions between a file and a sound format
// record. Encoding, decoding, the stream reader's field-by-field reads and the file writer's
// field-by-field writes all walk kRuxHeaderFields; nothing else knows an offset of the header.
//
// Every integer is big-endian. A short header (version 0..2) is the first 36 bytes, and its data
// begins at 40; a full header has 324 bytes, then anchorCount entries of 36 bytes (timeMs, 4;
// label, 32 bytes zero-filled, no terminator when 32 long), then the data to the end of the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/guid.h"
#include "platform/status.h"

namespace rux {

inline constexpr uint32_t kRuxFixedHeaderSize = 320;    // offsets 0 to 319
inline constexpr uint32_t kRuxHeaderBufferSize = 324;   // the fixed part and anchorCount
inline constexpr uint32_t kRuxShortHeaderSize = 36;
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

// --- the header, field by field

// How a field is stored: a big-endian 32-bit or signed 16-bit integer, a Guid in RFC 4122 byte
// order (the three groups big-endian, then the 8 bytes), or bytes as they are.
enum class RuxFieldType : uint8_t { U32, I16, Guid, Bytes };

// The three reads in which the stream reader takes a header: the short header's fields, the
// magic (when the version says full), and the rest of the full header (once the magic passed).
enum class RuxHeaderPart : uint8_t { Short, Magic, Full };

// The pieces in which a field crosses a byte stream, one host call each, by size in order (the
// unused entries 0). How the module splits these calls is behaviour a host may count on.
struct RuxFieldPieces {
    uint16_t sizes[4];
};

struct RuxHeaderField {
    uint16_t offset;
    uint16_t size;
    RuxFieldType type;
    size_t member;        // offsetof the field in RuxHeader
    uint16_t memberSize;  // sizeof that field
    RuxHeaderPart part;
    RuxFieldPieces reads;   // the stream reader's Read calls
    RuxFieldPieces writes;  // the file writer's Write calls
};

// The leading members of a row: where the field lies, how it is stored, where it is kept.
#define RUX_FIELD(member, offset, size, type, part)                                              \
    offset, size, RuxFieldType::type, offsetof(RuxHeader, member), sizeof(RuxHeader::member), \
        RuxHeaderPart::part
inline constexpr RuxHeaderField kRuxHeaderFields[] = {
    {RUX_FIELD(headerSize, 0, 4, U32, Short), {{4}}, {{4}}},  // 320 + 36 x anchorCount; 36 when short
    {RUX_FIELD(version, 4, 4, U32, Short), {{4}}, {{4}}},     // 0..2: short header
    {RUX_FIELD(frameRate, 8, 4, U32, Short), {{4}}, {{4}}},
    {RUX_FIELD(bitRate, 12, 4, U32, Short), {{4}}, {{4}}},  // byte rate x 8
    {RUX_FIELD(auxValue, 16, 4, U32, Short), {{4}}, {{4}}},
    {RUX_FIELD(frameCount, 20, 4, U32, Short), {{4}}, {{4}}},
    {RUX_FIELD(rangeStart, 24, 4, U32, Short), {{4}}, {{4}}},  // kRuxNoRange for "no marked range"
    {RUX_FIELD(rangeEnd, 28, 4, U32, Short), {{4}}, {{4}}},
    {RUX_FIELD(bytesPerSample, 32, 2, I16, Short), {{2}}, {{2}}},
    {RUX_FIELD(channelCount, 34, 2, I16, Short), {{2}}, {{2}}},
    {RUX_FIELD(magic, 36, 4, Bytes, Magic), {{4}}, {{4}}},  // "KWOB"
    // The companion decoder's class id: its 32-bit group, its two 16-bit groups, its 8 bytes.
    {RUX_FIELD(codecClassId, 40, 16, Guid, Full), {{4, 2, 2, 8}}, {{4, 2, 2, 8}}},
    // Two bytes, a 16-bit and a 32-bit word, all 0: read as such, written as two 32-bit zeros.
    {RUX_FIELD(reserved, 56, 8, Bytes, Full), {{1, 1, 2, 4}}, {{4, 4}}},
    {RUX_FIELD(notice, 64, 256, Bytes, Full), {{256}}, {{256}}},  // text, zero-filled
    {RUX_FIELD(anchorCount, 320, 4, U32, Full), {{4}}, {{4}}},
};
#undef RUX_FIELD

// The table checks itself: the fields follow one another from 0 to the end of anchorCount, the
// short part ends where the short header does, each field's pieces add up to its size, and each
// RuxHeader member has the size of its stored form.
constexpr uint16_t memberSizeOf(const RuxHeaderField& field) {
    switch (field.type) {
    case RuxFieldType::U32: return 4;
    case RuxFieldType::I16: return 2;
    case RuxFieldType::Guid: return 16;
    case RuxFieldType::Bytes: return field.size;
    }
    return 0;
}
constexpr bool ruxHeaderTableIsWhole() {
    uint32_t next = 0;
    for (const RuxHeaderField& field : kRuxHeaderFields) {
        if (field.offset != next || field.memberSize != memberSizeOf(field)) return false;
        if (field.part != RuxHeaderPart::Short && next < kRuxShortHeaderSize) return false;
        if (field.part == RuxHeaderPart::Short && field.offset + field.size > kRuxShortHeaderSize) return false;
        for (const RuxFieldPieces* pieces : {&field.reads, &field.writes}) {
            uint32_t total = 0;
            for (uint16_t size : pieces->sizes) total += size;
            if (total != field.size) return false;
        }
        next = field.offset + field.size;
    }
    return next == kRuxHeaderBufferSize;
}
static_assert(ruxHeaderTableIsWhole(), "the header table covers the 324 bytes, each field in whole pieces");

// Calls `visit(offset, size)` for every piece of the fields of `part`, in order, through the
// reader's pieces (`reads`) or the writer's.
template <class Visit>
void forEachHeaderPiece(RuxHeaderPart part, bool reads, Visit&& visit) {
    for (const RuxHeaderField& field : kRuxHeaderFields) {
        if (field.part != part) continue;
        const RuxFieldPieces& pieces = reads ? field.reads : field.writes;
        uint32_t offset = field.offset;
        for (uint16_t size : pieces.sizes) {
            if (size == 0) break;
            visit(offset, static_cast<uint32_t>(size));
            offset += size;
        }
    }
}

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
