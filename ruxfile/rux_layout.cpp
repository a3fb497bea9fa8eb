/*
 * Converts RUX headers, ids, anchor times and labels between their file form and host values.
 * Encoding and decoding both walk kRuxHeaderFields and switch on the field type, so a layout
 * change belongs in that table and not here. Decoding does not judge a header; validateRuxHeader()
 * does that afterwards on the decoded struct.
 */
#include "ruxfile/rux_layout.h"

#include <cstring>

namespace rux {

void storeGuidRfc4122(uint8_t* p, const Guid& id) {
    storeBE32(p, id.data1);
    storeBE16(p + 4, id.data2);
    storeBE16(p + 6, id.data3);
    std::memcpy(p + 8, id.data4, 8);
}

Guid loadGuidRfc4122(const uint8_t* p) {
    Guid id{};
    id.data1 = loadBE32(p);
    id.data2 = loadBE16(p + 4);
    id.data3 = loadBE16(p + 6);
    std::memcpy(id.data4, p + 8, 8);
    return id;
}

namespace {

// Plain pointer arithmetic from the table's offsetof value; the callers copy through memcpy, so no
// aligned or typed access is made through the byte pointer.
const uint8_t* fieldOf(const RuxHeader& header, const RuxHeaderField& field) {
    return reinterpret_cast<const uint8_t*>(&header) + field.member;
}
uint8_t* fieldOf(RuxHeader& header, const RuxHeaderField& field) {
    return reinterpret_cast<uint8_t*>(&header) + field.member;
}

}  // namespace

// Writes all 324 bytes whatever the version says, so `bytes` must have room for a full header even
// when header.isShort().
void encodeRuxHeader(const RuxHeader& header, uint8_t* bytes) {
    std::memset(bytes, 0, kRuxHeaderBufferSize);
    for (const RuxHeaderField& field : kRuxHeaderFields) {
        uint8_t* out = bytes + field.offset;
        const uint8_t* value = fieldOf(header, field);
        switch (field.type) {
        case RuxFieldType::U32: {
            uint32_t v;
            std::memcpy(&v, value, sizeof v);
            storeBE32(out, v);
            break;
        }
        case RuxFieldType::I16: {
            int16_t v;
            std::memcpy(&v, value, sizeof v);
            storeBE16(out, static_cast<uint16_t>(v));
            break;
        }
        case RuxFieldType::Guid: {
            Guid v;
            std::memcpy(&v, value, sizeof v);
            storeGuidRfc4122(out, v);
            break;
        }
        case RuxFieldType::Bytes: std::memcpy(out, value, field.size); break;
        }
    }
}

// Fewer than 36 bytes give an all-zero header: version 0 counts as short but headerSize is 0, so
// validateRuxHeader() rejects it.
RuxHeader decodeRuxHeader(const uint8_t* bytes, size_t size) {
    RuxHeader header;
    if (size < kRuxShortHeaderSize) return header;
    // The rows' order matters: version is decoded before the first row that is not Short asks
    // isShort(). A version 3 header cut at 100 bytes keeps a zero magic and so fails validation.
    for (const RuxHeaderField& field : kRuxHeaderFields) {
        // A short header, or bytes that stop before the full header's end: the short part only.
        if (field.part != RuxHeaderPart::Short && (header.isShort() || size < kRuxHeaderBufferSize)) break;
        const uint8_t* in = bytes + field.offset;
        uint8_t* value = fieldOf(header, field);
        switch (field.type) {
        case RuxFieldType::U32: {
            const uint32_t v = loadBE32(in);
            std::memcpy(value, &v, sizeof v);
            break;
        }
        case RuxFieldType::I16: {
            const int16_t v = static_cast<int16_t>(loadBE16(in));
            std::memcpy(value, &v, sizeof v);
            break;
        }
        case RuxFieldType::Guid: {
            const Guid v = loadGuidRfc4122(in);
            std::memcpy(value, &v, sizeof v);
            break;
        }
        case RuxFieldType::Bytes: std::memcpy(value, in, field.size); break;
        }
    }
    return header;
}

Status validateRuxHeader(const RuxHeader& header) {
    if (header.isShort()) return header.headerSize == kRuxShortHeaderSize ? kVoraStatus_Ok : kVoraStatus_BadHeader;
    return std::memcmp(header.magic, kRuxMagic, 4) == 0 ? kVoraStatus_Ok : kVoraStatus_BadHeader;
}

// Frame 1000 at 22050 frames per second gives 45 ms (45.35 truncated).
uint32_t anchorTimeMs(uint32_t frameStart, uint32_t frameRate) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frameStart) * 1000u / frameRate);
}

// Truncation makes the round trip lossy: 45 ms at 22050 gives frame 992, not the 1000 it came
// from.
uint32_t anchorFrameStart(uint32_t timeMs, uint32_t frameRate) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frameRate) * timeMs / 1000u);
}

// strnlen stops at 32, so a longer label is cut and a label without a terminator in its first 32
// bytes is not read further.
void storeLabel(uint8_t* field, const char* label) {
    size_t length = strnlen(label, kRuxLabelSize);
    std::memset(field, 0, kRuxLabelSize);
    std::memcpy(field, label, length);
}

// The length test comes first, so a full field is never read at index 32; the terminator then
// lands in the 33rd byte of `text`.
void loadLabel(const uint8_t* field, char* text) {
    size_t length = 0;
    while (length < kRuxLabelSize && field[length] != 0) ++length;
    std::memcpy(text, field, length);
    text[length] = 0;
}

}  // namespace rux
