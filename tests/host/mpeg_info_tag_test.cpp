// The Xing/Info tag and its LAME extension (host/mpeg/info_tag.h), over first frames built byte by
// byte as encoders write them: where the tag stands, its optional fields, the delay and padding,
// and frames that end before what they announce.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/mpeg/info_tag.h"
#include "tests/support/mpeg_test_support.h"

namespace {

using ruxtest::HeaderFields;

void putBE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

struct TagFrame {
    HeaderFields fields;
    uint32_t length;     // of the frame
    uint32_t tagOffset;  // where "Info" stands
    const char* magic = "Info";
    uint32_t flags = 15;
    const char* encoder = "LAME3.100";
    uint32_t delay = 576, padding = 1234;
    uint32_t keep = 0;   // bytes of the frame handed over (0: all)
};

// The frame: header, zero side info, the tag with every field its flags announce, the LAME extension.
std::vector<uint8_t> tagFrame(const TagFrame& t) {
    std::vector<uint8_t> frame = ruxtest::frameBytes(t.fields, t.length);
    std::memcpy(&frame[t.tagOffset], t.magic, 4);
    putBE32(frame, t.tagOffset + 4, t.flags);
    size_t at = t.tagOffset + 8;
    if (t.flags & 1) putBE32(frame, at, 4321), at += 4;      // frames
    if (t.flags & 2) putBE32(frame, at, 1806357), at += 4;   // bytes
    if (t.flags & 4) std::memset(&frame[at], 0x7F, 100), at += 100;
    if (t.flags & 8) putBE32(frame, at, 57), at += 4;
    std::memcpy(&frame[at], t.encoder, std::strlen(t.encoder));
    frame[at + 21] = static_cast<uint8_t>(t.delay >> 4);
    frame[at + 22] = static_cast<uint8_t>((t.delay & 0x0F) << 4 | t.padding >> 8);
    frame[at + 23] = static_cast<uint8_t>(t.padding);
    if (t.keep != 0) frame.resize(t.keep);
    return frame;
}

TEST(MpegInfoTagTest, TheTagAndTheEncodersDelayAndPaddingAreReadWhereEncodersPutThem) {
    const HeaderFields stereo;                         // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, 417 bytes
    const HeaderFields crc{3, 1, 0, 9, 0, 0, 0};       // the same with a CRC
    const HeaderFields mono2{2, 1, 1, 8, 0, 0, 3};     // MPEG-2 Layer III mono, 64 kbit/s, 22.05 kHz, 208 bytes
    const HeaderFields layer2{3, 2, 1, 10, 0, 0, 0};   // MPEG-1 Layer II
    const struct {
        const char* name;
        TagFrame frame;
        bool present, hasFrames, hasBytes, encoder;
        uint32_t delay, padding;
    } cases[] = {
        {"lame_every_field", {stereo, 417, 36}, true, true, true, true, 576, 1234},
        {"xing_without_fields", {stereo, 417, 36, "Xing", 0, "LAME3.99r", 1105, 4095}, true, false, false, true, 1105, 4095},
        {"frames_only", {stereo, 417, 36, "Info", 1, "Lavc59.37", 0, 0}, true, true, false, true, 0, 0},
        {"crc_frame_lame_place", {crc, 417, 36}, true, true, true, true, 576, 1234},
        {"crc_frame_after_the_crc", {crc, 417, 38, "Xing", 3}, true, true, true, true, 576, 1234},
        {"mpeg2_mono", {mono2, 208, 13, "Info", 3}, true, true, true, true, 576, 1234},
        {"no_tag", {stereo, 417, 36, "\0\0\0\0"}, false, false, false, false, 0, 0},
        {"an_encoder_name_that_is_no_text", {stereo, 417, 36, "Info", 15, "\x01\x02\x03\x04"}, true, true, true, false, 0, 0},
        {"the_frame_ends_inside_the_extension", {stereo, 417, 36, "Info", 15, "LAME3.100", 576, 1234, 36 + 8 + 112 + 23},
         true, true, true, false, 0, 0},
        {"the_frame_ends_inside_the_frame_count", {stereo, 417, 36, "Info", 15, "LAME3.100", 576, 1234, 36 + 8 + 3},
         true, false, false, false, 0, 0},
        {"the_frame_ends_before_the_flags", {stereo, 417, 36, "Info", 15, "LAME3.100", 576, 1234, 36 + 7},
         false, false, false, false, 0, 0},
        {"layer_two_has_none", {layer2, 522, 36}, false, false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the bytes handed over, so that a read past them shows under ASan.
        const std::vector<uint8_t> bytes = tagFrame(c.frame);
        const vorahost::MpegInfoTag tag = vorahost::readMpegInfoTag(bytes.data(), static_cast<uint32_t>(bytes.size()));
        EXPECT_EQ(tag.present, c.present);
        EXPECT_EQ(tag.hasFrames, c.hasFrames);
        EXPECT_EQ(tag.frames, c.hasFrames ? 4321u : 0u);
        EXPECT_EQ(tag.hasBytes, c.hasBytes);
        EXPECT_EQ(tag.bytes, c.hasBytes ? 1806357u : 0u);
        EXPECT_EQ(tag.encoder.present, c.encoder);
        EXPECT_EQ(tag.encoder.delay, c.delay);
        EXPECT_EQ(tag.encoder.padding, c.padding);
    }
}

}  // namespace
