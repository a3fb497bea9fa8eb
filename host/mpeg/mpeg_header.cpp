#include "host/mpeg/mpeg_header.h"

namespace vorahost {
namespace {

// What decodeMpegHeader gives for the 12 bits from version to padding (bits 20 to 9), at a
// channel mode of stereo [0] and of mono [1]: the fields that cost a division or a branch to
// find. Made at compile time, so that a walk does a lookup per header instead of the arithmetic.
struct DerivedFields {
    int32_t bitrateKbps = 0;
    int32_t rateHz = 0;
    uint16_t samples = 0, length = 0;
    uint8_t sideInfo[2] = {0, 0};
    bool valid[2] = {false, false};
    bool freeFormat = false;
};
struct DerivedTable {
    DerivedFields entries[4096];
};

constexpr DerivedTable makeDerivedTable() {
    DerivedTable table{};
    for (uint32_t i = 0; i < 4096; ++i) {
        const MpegHeader stereo = decodeMpegHeader(0xFFE00000u | (i << 9));
        const MpegHeader mono = decodeMpegHeader(0xFFE00000u | (i << 9) | (3u << 6));
        DerivedFields& e = table.entries[i];
        e.bitrateKbps = stereo.bitrateKbps;
        e.rateHz = stereo.rateHz;
        e.samples = static_cast<uint16_t>(stereo.samples);
        e.length = static_cast<uint16_t>(stereo.length);
        e.sideInfo[0] = static_cast<uint8_t>(stereo.sideInfo);
        e.sideInfo[1] = static_cast<uint8_t>(mono.sideInfo);
        e.valid[0] = stereo.valid;
        e.valid[1] = mono.valid;
        e.freeFormat = stereo.freeFormat;
    }
    return table;
}
constexpr DerivedTable kDerived = makeDerivedTable();

// A frame is at most 2881 bytes (MPEG-2.5 Layer II at 160 kbit/s and 8 kHz, padded): 16 bits hold every length.
constexpr bool lengthsFit() {
    for (uint32_t i = 0; i < 4096; ++i)
        if (decodeMpegHeader(0xFFE00000u | (i << 9)).length != kDerived.entries[i].length) return false;
    return true;
}
static_assert(lengthsFit(), "the table holds every frame's length");

}  // namespace

MpegHeader readMpegHeader(uint32_t bits) {
    MpegHeader h = mpegStatedFields(bits);
    if ((bits >> 21) != 0x7FF) return h;
    const DerivedFields& e = kDerived.entries[(bits >> 9) & 0xFFF];
    const int mono = h.mode == 3 ? 1 : 0;
    h.bitrateKbps = e.bitrateKbps;
    h.rateHz = e.rateHz;
    h.samples = e.samples;
    h.length = e.length;
    h.sideInfo = e.sideInfo[mono];
    h.valid = e.valid[mono];
    h.freeFormat = e.freeFormat;
    return h;
}

MpegHeaderInfo describeMpegHeader(uint32_t bits) {
    const MpegHeader h = readMpegHeader(bits);
    MpegHeaderInfo info;
    if (!h.valid && !h.freeFormat) return info;
    info.valid = true;
    info.freeFormat = h.freeFormat;
    info.version = h.mpeg1 ? "MPEG-1" : h.mpeg25 ? "MPEG-2.5" : "MPEG-2";
    info.layer = h.layer;
    info.bitrateKbps = h.bitrateKbps;
    info.sampleRate = h.rateHz;
    info.channels = h.channels();
    info.samplesPerFrame = h.samples;
    info.length = h.length;
    info.crc = h.crc;
    return info;
}

}  // namespace vorahost
