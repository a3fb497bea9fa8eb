// The Info frame of copied MPEG audio: read back by the host's own frame walk as the tag it
// states, and the LAME tag's CRC-16 as LAME computes it, whole or joined from parts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/mpeg/info_frame.h"
#include "host/mpeg/frame_index.h"

namespace {

// Each case makes an Info frame from a template header, puts three plain frames after it and lets
// the frame walk read the whole. What it finds must match the facts given, whatever the MPEG
// version, channels or bit rate.
TEST(InfoFrameTest, StatesItsDelayPaddingAndFramesToTheFrameWalk) {
    struct Case {
        const char* name;
        uint32_t header;  // of the first audio frame
        uint32_t delay, padding;
        bool variable;
    } cases[] = {
        {"MPEG-1 stereo, 128 kbit/s", 0xFFFB9064, 576, 1008, false},
        {"MPEG-1 mono, 32 kbit/s (the tag needs a larger frame)", 0xFFFB10C4, 2791, 529, true},
        {"MPEG-2 mono, 8 kbit/s", 0xFFF310C4, 4095, 4095, false},
        {"MPEG-2.5 stereo with CRC", 0xFFE21000, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vorahost::InfoFrameFacts facts;
        facts.templateHeader = c.header;
        facts.frames = 3;
        // The audio bytes leave out the Info frame itself. The first case has frames of 417 bytes
        // (144 * 128000 / 44100, rounded down), which makes 1251.
        facts.audioBytes = 3 * vorahost::describeMpegHeader(c.header).length;
        facts.delay = c.delay;
        facts.padding = c.padding;
        facts.variableBitRate = c.variable;
        const std::vector<uint8_t> info = vorahost::makeInfoFrame(facts);
        ASSERT_FALSE(info.empty());
        // The Info frame and three silent frames of the template's kind after it.
        std::vector<uint8_t> stream = info;
        for (int i = 0; i < 3; ++i) {
            std::vector<uint8_t> frame(vorahost::describeMpegHeader(c.header).length, 0);
            // The header goes in with its high byte first: 0xFFFB9064 becomes FF, FB, 90, 64.
            for (int b = 0; b < 4; ++b) frame[static_cast<size_t>(b)] = static_cast<uint8_t>(c.header >> (24 - 8 * b));
            stream.insert(stream.end(), frame.begin(), frame.end());
        }
        const vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(stream.data(), stream.size());
        // The walk counts the Info frame as well, so it finds 4 where the tag states 3.
        ASSERT_EQ(index.frameCount(), 4u);
        EXPECT_TRUE(index.firstIsInfoFrame());
        EXPECT_TRUE(index.encoderTag().present);
        EXPECT_EQ(index.encoderTag().delay, c.delay);
        EXPECT_EQ(index.encoderTag().padding, c.padding);
        EXPECT_EQ(index.sampleRate(), vorahost::describeMpegHeader(c.header).sampleRate);
        // The tag's place depends on the version, the channels and the CRC, so it is searched for.
        // The string is built from iterators and so keeps the zero bytes that come before the tag.
        const size_t tag = std::string(info.begin(), info.end()).find(c.variable ? "Xing" : "Info");
        ASSERT_NE(tag, std::string::npos);
        // The name, the flags and the frame count take 4 bytes each, with the high byte first, so
        // the count's lowest byte is at offset 11.
        EXPECT_EQ(info[tag + 11], 3u);  // frames
        // The tag's own checksum covers everything before it.
        const size_t crcAt = tag + 120 + 34;
        EXPECT_EQ(vorahost::mpegTagCrc(info.data(), crcAt), info[crcAt] << 8 | info[crcAt + 1]);
    }
    vorahost::InfoFrameFacts tooLong;
    tooLong.templateHeader = 0xFFFB9064;
    tooLong.delay = vorahost::kMaxTagSamples + 1;
    EXPECT_TRUE(vorahost::makeInfoFrame(tooLong).empty());
    vorahost::InfoFrameFacts freeFormat;
    // The bit rate index in this header is 0, free format, which gives no frame length to build
    // from, so the result is empty.
    freeFormat.templateHeader = 0xFFFB0064;
    EXPECT_TRUE(vorahost::makeInfoFrame(freeFormat).empty());
}

TEST(InfoFrameTest, TheCrcIsLamesAndJoinsFromParts) {
    const char* check = "123456789";  // CRC-16/ARC's check value
    EXPECT_EQ(vorahost::mpegTagCrc(reinterpret_cast<const uint8_t*>(check), 9), 0xBB3D);
    std::vector<uint8_t> bytes(100003);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    const uint16_t whole = vorahost::mpegTagCrc(bytes.data(), bytes.size());
    uint16_t stepwise = 0;
    // The third argument carries the CRC of the bytes so far. 100003 is 14286 * 7 + 1, so the last
    // step has a single byte and min keeps it inside the vector.
    for (size_t at = 0; at < bytes.size(); at += 7) stepwise = vorahost::mpegTagCrc(bytes.data() + at, std::min<size_t>(7, bytes.size() - at), stepwise);
    EXPECT_EQ(stepwise, whole);
    // The first and last cuts leave one part empty, which the join must accept.
    for (size_t cut : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{50000}, bytes.size()}) {
        SCOPED_TRACE(cut);
        const uint16_t a = vorahost::mpegTagCrc(bytes.data(), cut);
        const uint16_t b = vorahost::mpegTagCrc(bytes.data() + cut, bytes.size() - cut);
        // The join needs the two CRCs and the length of the second part only, not the bytes: for
        // the cut at 50000 that length is 50003.
        EXPECT_EQ(vorahost::mpegTagCrcJoin(a, b, bytes.size() - cut), whole);
    }
}

}  // namespace
