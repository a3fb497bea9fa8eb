// The host's judgement of MPEG data against the header that describes it: damage and missing
// frames are told in the host's own words, with no tool's option in them, and damage is marked
// as such for a host that offers to fill it.
#include <gtest/gtest.h>

#include "host/mpeg_data_judgement.h"
#include "host/mpeg/sound_extent.h"
#include "tests/support/mpeg_test_support.h"

namespace {

constexpr uint32_t kLength = 417;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding

TEST(MpegDataJudgementTest, DamageAndTruncationAreToldInTheHostsWordsAndDamageIsMarked) {
    const ruxtest::HeaderFields stereo;
    std::vector<uint8_t> damaged = ruxtest::frameRun(stereo, kLength, 3);
    ruxtest::append(damaged, std::vector<uint8_t>(50, 0));
    ruxtest::append(damaged, ruxtest::frameRun(stereo, kLength, 3));
    const struct {
        const char* name;
        std::vector<uint8_t> data;
        int32_t headerFrames;
        const char* shortfall;  // how it begins; empty: none
        bool damaged;
    } cases[] = {
        {"whole", ruxtest::frameRun(stereo, kLength, 8), 1152 * 6, "", false},
        {"damaged_bytes_between_frames", damaged, 1152 * 3, "the MPEG data is damaged: 467 bytes at byte 834", true},
        {"frames_missing_at_the_end", ruxtest::frameRun(stereo, kLength, 4), 1152 * 8, "the MPEG frames hold ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(c.data.data(), c.data.size());
        const vorahost::DecompressStreamFacts facts{&index, vorahost::mpegSoundExtent(index), 2, {}};
        SoundFormatRecord header{};
        header.frameCount = c.headerFrames;
        header.frameRate = 44100;
        header.channelCount = 2;
        const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.shortfall.rfind(c.shortfall, 0), 0u) << judgement.shortfall;
        EXPECT_EQ(judgement.shortfall.empty(), *c.shortfall == '\0') << judgement.shortfall;
        EXPECT_EQ(judgement.damaged, c.damaged);
        EXPECT_EQ(judgement.shortfall.find("--"), std::string::npos) << judgement.shortfall;
        EXPECT_EQ(judgement.shortfall.find("salvage"), std::string::npos) << judgement.shortfall;
    }
}

}  // namespace
