/*
 * Finds the Xing/Info tag in one frame's bytes and unpacks its counts and the encoder's delay and
 * padding. readMpegInfoTag takes the side info size from the header and tries readTagAt at the two
 * places it allows; that steps through the announced fields and hands what follows to
 * readEncoderTag. Each read is preceded by a check against the length, so a frame cut short still
 * yields the fields that fit.
 */
#include "host/mpeg/info_tag.h"

#include <algorithm>
#include <cstring>

#include "host/mpeg/mpeg_header.h"

namespace vorahost {
namespace {

constexpr uint32_t kFramesFlag = 1, kBytesFlag = 2, kSeekTableFlag = 4, kQualityFlag = 8;
constexpr uint32_t kLameExtensionBytes = 24;  // up to the padding's last byte

uint32_t bigEndian32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The LAME extension at `lame`: an encoder name of printable characters first.
MpegEncoderTag readEncoderTag(const uint8_t* lame) {
    MpegEncoderTag tag;
    if (!std::all_of(lame, lame + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; })) return tag;
    tag.present = true;
    // The two 12-bit values share the middle byte: 24 04 50 (hex) gives delay 0x240 = 576 and
    // padding 0x450 = 1104.
    tag.delay = (static_cast<uint32_t>(lame[21]) << 4) | (lame[22] >> 4);
    tag.padding = (static_cast<uint32_t>(lame[22] & 0x0F) << 8) | lame[23];
    return tag;
}

// The tag whose "Xing" or "Info" stands at `offset` of the frame, if it does.
bool readTagAt(const uint8_t* frame, uint32_t length, uint32_t offset, MpegInfoTag* tag) {
    if (length < offset + 8) return false;
    const uint8_t* at = frame + offset;
    if (std::memcmp(at, "Xing", 4) != 0 && std::memcmp(at, "Info", 4) != 0) return false;
    tag->present = true;
    const uint32_t flags = bigEndian32(at + 4);
    uint32_t next = offset + 8;
    if (flags & kFramesFlag) {
        tag->hasFrames = length >= next + 4;
        if (tag->hasFrames) tag->frames = bigEndian32(frame + next);
        // Moves on even when the field was cut off, so the checks on later fields fail too.
        next += 4;
    }
    if (flags & kBytesFlag) {
        tag->hasBytes = length >= next + 4;
        if (tag->hasBytes) tag->bytes = bigEndian32(frame + next);
        next += 4;
    }
    // With all four flags in an MPEG-1 stereo frame, the fields start at 44 and the extension at
    // 156, so it needs 180 bytes.
    next += ((flags & kSeekTableFlag) ? 100 : 0) + ((flags & kQualityFlag) ? 4 : 0);
    if (length >= next + kLameExtensionBytes) tag->encoder = readEncoderTag(frame + next);
    return true;
}

}  // namespace

MpegInfoTag readMpegInfoTag(const uint8_t* frame, uint32_t length) {
    MpegInfoTag tag;
    if (length < 4) return tag;
    const MpegHeader h = readMpegHeader(mpegHeaderAt(frame));
    if ((!h.valid && !h.freeFormat) || h.layer != 3) return tag;
    // Without a CRC both offsets are the same; with one they differ by its 2 bytes.
    for (const uint32_t offset : {4 + h.sideInfo, 4 + (h.crc ? 2u : 0u) + h.sideInfo})
        if (readTagAt(frame, length, offset, &tag)) break;
    return tag;
}

}  // namespace vorahost
