// The MPEG audio frame header as the host reads it: the one table of bit rates, sampling
// frequencies and samples per frame, and the arithmetic of a frame's length, for every part of
// the host and for its tests. (The plug-in's scanner keeps its own, decompress/frame_scanner.h,
// as part of its behaviour; tests/host/mpeg_header_test.cpp checks that the two agree on every
// header.)
//
// The 32 header bits:
//
//   AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM
//
//   A  sync, 11 ones                     F  sampling-frequency index (3: reserved)
//   B  version: 3 MPEG-1, 2 MPEG-2,      G  padding: one slot more
//      0 MPEG-2.5, 1 reserved            H  private
//   C  layer code: 3 Layer I, 2 II,      I  channel mode (3: single channel)
//      1 III, 0 reserved                 J  mode extension
//   D  protection: 0 = a CRC follows     K  copyright, L original, M emphasis
//   E  bit-rate index (0: free format, 15: forbidden)
//
// A frame holds bitrate x samples / 8 / rate bytes, in whole slots (4 bytes in Layer I, 1 byte
// in Layers II and III), plus the padding slot. Layer III frames begin their side info after the
// header and its CRC: 32 bytes (MPEG-1) or 17 (MPEG-2 and 2.5), half that in single channel.
//
// Everything here is a function of the header's bits alone: which headers a stream takes as
// frames (a chain, the same stream) is the frame index's business (host/mpeg/frame_index.h).
#pragma once

#include <cstdint>
#include <optional>

namespace vorahost {

// The two version bits after the sync.
enum class MpegVersion : uint8_t { kMpeg25 = 0, kReserved = 1, kMpeg2 = 2, kMpeg1 = 3 };

// kbit/s by [MPEG-1][layer - 1][bit-rate index]: the lower row holds MPEG-2's rates, which
// MPEG-2.5 shares. Index 0 (free format) and 15 (forbidden) state none.
inline constexpr int32_t kMpegBitratesKbps[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};

// Hz by [version][sampling-frequency index]: the reserved version and index 3 have none.
inline constexpr int32_t kMpegSampleRates[4][4] = {
    {11025, 12000, 8000, 0},   // MPEG-2.5
    {0, 0, 0, 0},              // reserved
    {22050, 24000, 16000, 0},  // MPEG-2
    {44100, 48000, 32000, 0},  // MPEG-1
};

// The bit rate a header states, kbit/s; 0 for free format, the forbidden index, the reserved
// version or layer.
constexpr int32_t mpegBitrateKbps(MpegVersion version, int layer, int bitrateIndex) {
    if (version == MpegVersion::kReserved || layer < 1 || layer > 3 || bitrateIndex < 0 || bitrateIndex > 15) return 0;
    return kMpegBitratesKbps[version == MpegVersion::kMpeg1][layer - 1][bitrateIndex];
}

// The sampling frequency a header states, Hz; 0 for the reserved version or index.
constexpr int32_t mpegSampleRate(MpegVersion version, int rateIndex) {
    return rateIndex < 0 || rateIndex > 3 ? 0 : kMpegSampleRates[static_cast<int>(version)][rateIndex];
}

// Samples (per channel) of one frame: 384 in Layer I, 1152 in Layer II, 1152 in MPEG-1 Layer III
// and 576 in Layer III below it (one granule); 0 for the reserved version or layer.
constexpr uint32_t mpegSamplesPerFrame(MpegVersion version, int layer) {
    if (version == MpegVersion::kReserved || layer < 1 || layer > 3) return 0;
    return layer == 1 ? 384 : (layer == 2 || version == MpegVersion::kMpeg1) ? 1152 : 576;
}

// Bytes of Layer III side info after the header (and its CRC), by version and channel mode.
constexpr uint32_t mpegSideInfoBytes(MpegVersion version, int mode) {
    const bool mono = mode == 3;
    return version == MpegVersion::kMpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
}

// A frame's length in bytes, header and padding slot included; 0 where the header gives none
// (free format, the forbidden bit-rate index, a reserved field).
constexpr uint32_t mpegFrameLength(MpegVersion version, int layer, int bitrateIndex, int rateIndex, int padding) {
    const uint64_t kbps = static_cast<uint64_t>(mpegBitrateKbps(version, layer, bitrateIndex));
    const uint64_t rate = static_cast<uint64_t>(mpegSampleRate(version, rateIndex));
    if (kbps == 0 || rate == 0) return 0;
    const uint64_t slotBytes = layer == 1 ? 4 : 1;
    const uint64_t slots = kbps * 1000 * mpegSamplesPerFrame(version, layer) / 8 / slotBytes / rate;
    return static_cast<uint32_t>((slots + static_cast<uint64_t>(padding != 0)) * slotBytes);
}

// The version whose sampling frequencies hold `rate` (Hz), if any.
constexpr std::optional<MpegVersion> mpegVersionOfSampleRate(int32_t rate) {
    for (const MpegVersion version : {MpegVersion::kMpeg1, MpegVersion::kMpeg2, MpegVersion::kMpeg25})
        for (int index = 0; index < 3; ++index)
            if (mpegSampleRate(version, index) == rate) return version;
    return std::nullopt;
}

// The fields of a header as it states them, in bit order: the codes, not their meaning.
struct MpegHeaderFields {
    int version = 0;       // B: MpegVersion's values
    int layerCode = 0;     // C: 3 Layer I, 2 II, 1 III
    int protection = 0;    // D: 1 = no CRC
    int bitrateIndex = 0;  // E
    int rateIndex = 0;     // F
    int padding = 0;       // G
    int mode = 0;          // I
};

// The 32 header bits of those fields (private, mode extension, copyright, original and emphasis 0).
constexpr uint32_t mpegHeaderBits(const MpegHeaderFields& f) {
    return (0x7FFu << 21) | (static_cast<uint32_t>(f.version & 3) << 19) | (static_cast<uint32_t>(f.layerCode & 3) << 17) |
           (static_cast<uint32_t>(f.protection & 1) << 16) | (static_cast<uint32_t>(f.bitrateIndex & 15) << 12) |
           (static_cast<uint32_t>(f.rateIndex & 3) << 10) | (static_cast<uint32_t>(f.padding & 1) << 9) |
           (static_cast<uint32_t>(f.mode & 3) << 6);
}

// What one header says: its fields, and what the tables make of them.
struct MpegHeader {
    // A frame whose length the header gives, long enough for its header, CRC and side info.
    bool valid = false;
    // Valid but for its length (bit-rate index 0): the distance to the next frame of the stream.
    bool freeFormat = false;
    MpegVersion version = MpegVersion::kReserved;
    bool mpeg1 = false, mpeg25 = false, crc = false;
    int layer = 0;  // 1 to 3, 4 for the reserved layer code
    int bitrateIndex = 0, rateIndex = 0, padding = 0, mode = 0;
    int32_t bitrateKbps = 0;  // 0 for free format
    int32_t rateHz = 0;
    uint32_t samples = 0;     // per channel
    uint32_t length = 0;      // bytes, header included; 0 for free format
    uint32_t sideInfo = 0;    // Layer III side info bytes; 0 in Layers I and II
    int32_t channels() const { return mode == 3 ? 1 : 2; }
};

// The fields a header states outright, nothing derived from them (without the 11 sync bits,
// nothing at all).
constexpr MpegHeader mpegStatedFields(uint32_t bits) {
    MpegHeader h;
    if ((bits >> 21) != 0x7FF) return h;
    h.version = static_cast<MpegVersion>((bits >> 19) & 3);
    h.mpeg25 = ((bits >> 20) & 1) == 0;
    h.mpeg1 = ((bits >> 19) & 1) != 0;
    h.layer = 4 - static_cast<int>((bits >> 17) & 3);
    h.crc = ((bits >> 16) & 1) == 0;
    h.bitrateIndex = static_cast<int>((bits >> 12) & 15);
    h.rateIndex = static_cast<int>((bits >> 10) & 3);
    h.padding = static_cast<int>((bits >> 9) & 1);
    h.mode = static_cast<int>((bits >> 6) & 3);
    return h;
}

// The header, field by field, as the standards define it.
constexpr MpegHeader decodeMpegHeader(uint32_t bits) {
    MpegHeader h = mpegStatedFields(bits);
    if ((bits >> 21) != 0x7FF) return h;
    // The reserved version is no real stream: the decoder would refuse it.
    if (h.layer == 4 || h.rateIndex == 3 || h.bitrateIndex == 15 || h.version == MpegVersion::kReserved) return h;
    h.rateHz = mpegSampleRate(h.version, h.rateIndex);
    h.samples = mpegSamplesPerFrame(h.version, h.layer);
    if (h.layer == 3) h.sideInfo = mpegSideInfoBytes(h.version, h.mode);
    if (h.bitrateIndex == 0) {
        h.freeFormat = true;
        return h;
    }
    h.bitrateKbps = mpegBitrateKbps(h.version, h.layer, h.bitrateIndex);
    h.length = mpegFrameLength(h.version, h.layer, h.bitrateIndex, h.rateIndex, h.padding);
    h.valid = h.length >= 4 + (h.crc ? 2u : 0u) + h.sideInfo;
    return h;
}

// The same as decodeMpegHeader, by one lookup in a table made from it at compile time (for walks
// over many frames).
MpegHeader readMpegHeader(uint32_t bits);

// The header of four bytes, big-endian.
constexpr uint32_t mpegHeaderAt(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// What one 32-bit frame header says, for listings (ruxtool info).
struct MpegHeaderInfo {
    bool valid = false;
    bool freeFormat = false;   // bit rate index 0: the length is the distance to the next frame
    const char* version = "";  // "MPEG-1", "MPEG-2" or "MPEG-2.5"
    int layer = 0;             // 1 to 3
    int32_t bitrateKbps = 0;   // 0 for free format
    int32_t sampleRate = 0;    // Hz
    int32_t channels = 0;
    uint32_t samplesPerFrame = 0;
    uint32_t length = 0;       // bytes, header included (0 for free format)
    bool crc = false;
};
MpegHeaderInfo describeMpegHeader(uint32_t header);

}  // namespace vorahost
