// The host's MPEG audio header table (host/mpeg/mpeg_header.h): known frames worked by hand, the
// lookup against the field-by-field reading, and agreement with the plug-in's own scanner on
// every header that the fields which count can make.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "decompress/frame_scanner.h"
#include "decompress/mpeg_bit_reader.h"
#include "host/mpeg/mpeg_header.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using vorahost::MpegHeader;
using vorahost::MpegHeaderFields;

class MpegHeaderTest : public ruxtest::HostTest {};

TEST_F(MpegHeaderTest, KnownFramesHaveTheirLengthsRatesAndSideInfo) {
    const struct {
        const char* name;
        MpegHeaderFields fields;  // {version, layerCode, protection, bitrateIndex, rateIndex, padding, mode}
        bool valid, freeFormat;
        int32_t kbps, rateHz;
        uint32_t samples, length, sideInfo;
    } cases[] = {
        {"mpeg1_l3_128k_44k1", {3, 1, 1, 9, 0, 0, 0}, true, false, 128, 44100, 1152, 417, 32},  // 417.96
        {"mpeg1_l3_128k_44k1_padded", {3, 1, 1, 9, 0, 1, 0}, true, false, 128, 44100, 1152, 418, 32},
        {"mpeg1_l3_320k_32k_mono_crc", {3, 1, 0, 14, 2, 0, 3}, true, false, 320, 32000, 1152, 1440, 17},
        {"mpeg1_l1_32k_32k", {3, 3, 1, 1, 2, 0, 0}, true, false, 32, 32000, 384, 48, 0},        // 12 slots of 4
        {"mpeg1_l1_448k_44k1_padded", {3, 3, 1, 14, 0, 1, 0}, true, false, 448, 44100, 384, 488, 0},  // (121 + 1) x 4
        {"mpeg1_l2_192k_48k", {3, 2, 1, 10, 1, 0, 0}, true, false, 192, 48000, 1152, 576, 0},
        {"mpeg2_l3_24k_24k_mono", {2, 1, 1, 3, 1, 0, 3}, true, false, 24, 24000, 576, 72, 9},
        {"mpeg2_l2_160k_22k05", {2, 2, 1, 14, 0, 0, 0}, true, false, 160, 22050, 1152, 1044, 0},  // 1044.9
        {"mpeg25_l3_8k_8k_mono", {0, 1, 1, 1, 2, 0, 3}, true, false, 8, 8000, 576, 72, 9},
        {"mpeg25_l3_64k_12k_stereo", {0, 1, 1, 8, 1, 0, 1}, true, false, 64, 12000, 576, 384, 17},
        {"mpeg25_l1_32k_11k025", {0, 3, 1, 1, 0, 0, 0}, true, false, 32, 11025, 384, 136, 0},    // 34 slots of 4
        {"mpeg25_l2_160k_8k_padded_the_longest", {0, 2, 1, 14, 2, 1, 0}, true, false, 160, 8000, 1152, 2881, 0},
        {"free_format", {3, 1, 1, 0, 0, 0, 0}, false, true, 0, 44100, 1152, 0, 32},
        {"reserved_version", {1, 1, 1, 9, 0, 0, 0}, false, false, 0, 0, 0, 0, 0},
        {"reserved_layer", {3, 0, 1, 9, 0, 0, 0}, false, false, 0, 0, 0, 0, 0},
        {"reserved_rate", {3, 1, 1, 9, 3, 0, 0}, false, false, 0, 0, 0, 0, 0},
        {"forbidden_bit_rate", {3, 1, 1, 15, 0, 0, 0}, false, false, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MpegHeader h = vorahost::decodeMpegHeader(vorahost::mpegHeaderBits(c.fields));
        EXPECT_EQ(h.valid, c.valid);
        EXPECT_EQ(h.freeFormat, c.freeFormat);
        EXPECT_EQ(h.bitrateKbps, c.kbps);
        EXPECT_EQ(h.rateHz, c.rateHz);
        EXPECT_EQ(h.samples, c.samples);
        EXPECT_EQ(h.length, c.length);
        EXPECT_EQ(h.sideInfo, c.sideInfo);
    }
    // The bits of two frames as encoders write them.
    EXPECT_EQ(vorahost::mpegHeaderBits({3, 1, 1, 9, 0, 0, 0}), 0xFFFB9000u);
    EXPECT_EQ(vorahost::mpegHeaderBits({3, 1, 0, 14, 2, 0, 3}), 0xFFFAE8C0u);
    const uint8_t bytes[] = {0xFF, 0xFA, 0xE8, 0xC0};
    EXPECT_EQ(vorahost::mpegHeaderAt(bytes), 0xFFFAE8C0u);
    EXPECT_FALSE(vorahost::decodeMpegHeader(0x7FF00000u).valid);  // no sync
}

// Every header the fields that count can make: version, layer, protection, bit-rate index,
// sampling-frequency index, padding and channel mode.
std::vector<uint32_t> everyHeader() {
    std::vector<uint32_t> headers;
    for (uint32_t fields = 0; fields < (1u << 12); ++fields)
        for (uint32_t mode = 0; mode < 4; ++mode) headers.push_back(0xFFE00000u | (fields << 9) | (mode << 6));
    return headers;
}

std::string hex(uint32_t bits) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", bits);
    return text;
}

TEST_F(MpegHeaderTest, TheLookupReadsEveryHeaderAsTheFieldByFieldReadingDoes) {
    // The private, mode-extension, copyright, original and emphasis bits change nothing.
    for (const uint32_t ignored : {0x000u, 0x13Fu}) {
        for (const uint32_t header : everyHeader()) {
            const uint32_t bits = header | ignored;
            const MpegHeader looked = vorahost::readMpegHeader(bits);
            const MpegHeader decoded = vorahost::decodeMpegHeader(bits);
            SCOPED_TRACE(hex(bits));
            ASSERT_EQ(looked.valid, decoded.valid);
            ASSERT_EQ(looked.freeFormat, decoded.freeFormat);
            ASSERT_EQ(looked.version, decoded.version);
            ASSERT_EQ(looked.layer, decoded.layer);
            ASSERT_EQ(looked.crc, decoded.crc);
            ASSERT_EQ(looked.mode, decoded.mode);
            ASSERT_EQ(looked.bitrateKbps, decoded.bitrateKbps);
            ASSERT_EQ(looked.rateHz, decoded.rateHz);
            ASSERT_EQ(looked.samples, decoded.samples);
            ASSERT_EQ(looked.length, decoded.length);
            ASSERT_EQ(looked.sideInfo, decoded.sideInfo);
        }
    }
}

// What the plug-in's scanner makes of one header: a check-mode scan over the header followed by
// 0xFF bytes, where a sync stands wherever it looks for the next frame, and where no other
// header is accepted (every four 0xFF bytes name the forbidden bit rate).
struct ModuleReading {
    bool accepted = false;
    int32_t kbps = 0;
    int32_t rateHz = 0;  // the effective frequency: halved for MPEG 2.5
    uint32_t samples = 0;
    uint32_t length = 0;
    uint32_t decodedBytes = 0;
};

ModuleReading readWithModule(uint32_t bits) {
    // Past the longest frame: 2881 bytes, and 3457 in the plug-in's reading of the reserved version.
    std::vector<uint8_t> bytes(4 + 4000, 0xFF);
    for (int i = 0; i < 4; ++i) bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    auto stream = ruxtest::openMemoryStream(bytes);
    rux::MpegBitReader reader(stream.get());
    rux::MpegFrameHeader h{};
    ModuleReading reading;
    if (rux::ScanFrameHeader(reader, h, true) != kVoraStatus_Ok || h.headerBitPos != 0) return reading;
    reading.accepted = true;
    reading.kbps = h.bitrateKbps;
    reading.rateHz = static_cast<int32_t>(std::lround(h.sampleRateKHz * 1000)) / (h.isMpeg25 + 1);
    reading.samples = h.samplesPerFrame;
    reading.length = static_cast<uint32_t>(h.nextFrameBitPos / 8);
    reading.decodedBytes = rux::DecodedFrameBytes(h.mode, h.samplesPerFrame);
    return reading;
}

// Where the two differ, each keeps its own behaviour, and the table says so:
// - free format: the plug-in's Seek takes no such frame; the host's frame index measures it;
// - the reserved version (MPEG 2.5 with the ID bit set): the plug-in reads it with MPEG-1's
//   tables at half the frequency; the host, whose decoder refuses it, takes no such frame.
TEST_F(MpegHeaderTest, ThePluginsScannerAndTheHostAgreeOnEveryHeader) {
    std::vector<std::string> disagreements;
    for (const uint32_t bits : everyHeader()) {
        const MpegHeader ours = vorahost::readMpegHeader(bits);
        const ModuleReading module = readWithModule(bits);
        std::string why;
        if (ours.valid) {
            const uint32_t decoded = ours.samples * 2 * static_cast<uint32_t>(ours.channels());
            if (!module.accepted) why = "the plug-in refuses it";
            else if (module.kbps != ours.bitrateKbps) why = "bit rate " + std::to_string(module.kbps);
            else if (module.rateHz != ours.rateHz) why = "rate " + std::to_string(module.rateHz);
            else if (module.samples != ours.samples) why = "samples " + std::to_string(module.samples);
            else if (module.length != ours.length) why = "length " + std::to_string(module.length);
            else if (module.decodedBytes != decoded) why = "decoded bytes " + std::to_string(module.decodedBytes);
        } else {
            const bool reservedVersion = ours.version == vorahost::MpegVersion::kReserved && ours.layer != 4 &&
                                         ours.rateIndex != 3 && ours.bitrateIndex != 0 && ours.bitrateIndex != 15;
            if (module.accepted != reservedVersion)
                why = module.accepted ? "the plug-in takes it" : "the plug-in refuses a reserved version";
        }
        if (!why.empty()) disagreements.push_back(hex(bits) + ": " + why);
    }
    std::string listed;
    for (size_t i = 0; i < disagreements.size() && i < 10; ++i) listed += "\n  " + disagreements[i];
    EXPECT_TRUE(disagreements.empty()) << disagreements.size() << " headers differ:" << listed;
}

}  // namespace
