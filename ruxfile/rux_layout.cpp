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

void encodeRuxHeader(const RuxHeader& header, uint8_t* bytes) {
    std::memset(bytes, 0, kRuxHeaderBufferSize);
    storeBE32(bytes + 0, header.headerSize);
    storeBE32(bytes + 4, header.version);
    storeBE32(bytes + 8, header.frameRate);
    storeBE32(bytes + 12, header.bitRate);
    storeBE32(bytes + 16, header.auxValue);
    storeBE32(bytes + 20, header.frameCount);
    storeBE32(bytes + 24, header.rangeStart);
    storeBE32(bytes + 28, header.rangeEnd);
    storeBE16(bytes + 32, static_cast<uint16_t>(header.bytesPerSample));
    storeBE16(bytes + 34, static_cast<uint16_t>(header.channelCount));
    std::memcpy(bytes + 36, header.magic, 4);
    storeGuidRfc4122(bytes + 40, header.codecClassId);
    std::memcpy(bytes + 56, header.reserved, 8);
    std::memcpy(bytes + 64, header.notice, kRuxNoticeSize);
    storeBE32(bytes + 320, header.anchorCount);
}

RuxHeader decodeRuxHeader(const uint8_t* bytes, size_t size) {
    RuxHeader header;
    if (size < kRuxShortHeaderSize) return header;
    header.headerSize = loadBE32(bytes + 0);
    header.version = loadBE32(bytes + 4);
    header.frameRate = loadBE32(bytes + 8);
    header.bitRate = loadBE32(bytes + 12);
    header.auxValue = loadBE32(bytes + 16);
    header.frameCount = loadBE32(bytes + 20);
    header.rangeStart = loadBE32(bytes + 24);
    header.rangeEnd = loadBE32(bytes + 28);
    header.bytesPerSample = static_cast<int16_t>(loadBE16(bytes + 32));
    header.channelCount = static_cast<int16_t>(loadBE16(bytes + 34));
    if (header.isShort() || size < kRuxHeaderBufferSize) return header;
    std::memcpy(header.magic, bytes + 36, 4);
    header.codecClassId = loadGuidRfc4122(bytes + 40);
    std::memcpy(header.reserved, bytes + 56, 8);
    std::memcpy(header.notice, bytes + 64, kRuxNoticeSize);
    header.anchorCount = loadBE32(bytes + 320);
    return header;
}

Status validateRuxHeader(const RuxHeader& header) {
    if (header.isShort()) return header.headerSize == kRuxShortHeaderSize ? kVoraStatus_Ok : kVoraStatus_BadHeader;
    return std::memcmp(header.magic, kRuxMagic, 4) == 0 ? kVoraStatus_Ok : kVoraStatus_BadHeader;
}

uint32_t anchorTimeMs(uint32_t frameStart, uint32_t frameRate) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frameStart) * 1000u / frameRate);
}

uint32_t anchorFrameStart(uint32_t timeMs, uint32_t frameRate) {
    return static_cast<uint32_t>(static_cast<uint64_t>(frameRate) * timeMs / 1000u);
}

void storeLabel(uint8_t* field, const char* label) {
    size_t length = strnlen(label, kRuxLabelSize);
    std::memset(field, 0, kRuxLabelSize);
    std::memcpy(field, label, length);
}

void loadLabel(const uint8_t* field, char* text) {
    size_t length = 0;
    while (length < kRuxLabelSize && field[length] != 0) ++length;
    std::memcpy(text, field, length);
    text[length] = 0;
}

}  // namespace rux
