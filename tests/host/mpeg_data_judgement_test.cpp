// The host's judgement of MPEG data against the header that describes it, from frame indexes of
// small synthetic streams: each difference and each shortfall as facts and a code (where, how
// much), with no sentence in it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/mpeg/data_judgement.h"
#include "host/mpeg/sound_extent.h"
#include "tests/support/mpeg_test_support.h"

namespace {

using ruxtest::append;
using ruxtest::frameRun;
using ruxtest::HeaderFields;
using vorahost::MpegShortfall;

// A frame takes 144 * 128000 / 44100 = 417.96 bytes, cut to 417 without padding. The byte
// positions expected below are multiples of it, so it has to agree with what a default
// HeaderFields describes.
constexpr uint32_t kLength = 417;  // MPEG-1 Layer III, 128 kbit/s, 44.1 kHz, no padding
constexpr uint64_t kSpf = 1152;
// A run of n frames is expected to give n * kSpf - kDelay sample frames of sound. Positions
// counted in sample frames carry this subtraction; positions counted in bytes do not.
constexpr uint64_t kDelay = vorahost::kRuxCodecDelaySamples;  // untagged Layer III

struct Judged {
    vorahost::MpegFrameIndex index;
    vorahost::MpegDataJudgement judgement;
};

// Goes from bytes to judgement: indexes the frames, measures sound and channels from that index,
// plans the salvage if asked, and judges the result against a header that holds just the three
// values given. headerFrames is cast to int32_t for the header and to uint64_t for the plan, so it
// must not be negative and must fit 32 bits.
Judged judge(const std::vector<uint8_t>& data, int64_t headerFrames, int32_t rate, int32_t channels,
             bool salvage = false) {
    Judged judged{vorahost::MpegFrameIndex::build(data.data(), data.size()), {}};
    // The facts borrow the address of judged.index, so the index is built into the result first
    // and has to stay in place until judgeMpegData returns.
    vorahost::DecompressStreamFacts facts{&judged.index, vorahost::mpegSoundExtent(judged.index),
                                          vorahost::deliveredChannels(judged.index), {}};
    if (salvage) facts.salvage = vorahost::planSalvage(judged.index, static_cast<uint64_t>(headerFrames));
    SoundFormatRecord header{};
    header.frameCount = static_cast<int32_t>(headerFrames);
    header.frameRate = rate;
    header.channelCount = channels;
    judged.judgement = vorahost::judgeMpegData(header, facts, salvage);
    return judged;
}

TEST(MpegDataJudgementTest, EachDifferenceAndShortfallIsAFactWithACode) {
    const HeaderFields stereo, mono{3, 1, 1, 9, 0, 0, 3};
    const HeaderFields mpeg2{2, 1, 1, 8, 0, 0, 0};  // 64 kbit/s at 22.05 kHz: 208 bytes
    std::vector<uint8_t> damaged = frameRun(stereo, kLength, 3);
    append(damaged, std::vector<uint8_t>(50, 0));
    append(damaged, frameRun(stereo, kLength, 3));
    // Copied before the second gap goes in, so the first vector keeps one gap and this one has
    // two.
    std::vector<uint8_t> damagedTwice = damaged;
    append(damagedTwice, std::vector<uint8_t>(50, 0));
    append(damagedTwice, frameRun(stereo, kLength, 3));
    std::vector<uint8_t> changing = frameRun(stereo, kLength, 4);
    append(changing, frameRun(mpeg2, 208, 4));
    std::vector<uint8_t> modes = frameRun(mono, kLength, 3);
    append(modes, frameRun(stereo, kLength, 5));
    const std::vector<uint8_t> eight = frameRun(stereo, kLength, 8), four = frameRun(stereo, kLength, 4);
    // This is 9216 sample frames less the delay. Rows about other differences use a header of 6 *
    // kSpf = 6912, which the frames cover, so nothing is missing; the excess there raises no note,
    // while that over a header of 1000 does.
    const uint64_t eightSound = 8 * kSpf - kDelay;
    const struct {
        const char* name;
        // The rows refer to the vectors instead of copying them, so the data must be named locals
        // that outlive the loop.
        const std::vector<uint8_t>& data;
        int64_t headerFrames;
        int32_t rate, channels;
        std::vector<std::string> notes;
        MpegShortfall shortfall;
    } cases[] = {
        {"whole", eight, 6 * kSpf, 44100, 2, {}, MpegShortfall::kNone},
        {"less_than_a_frame_missing", eight, eightSound + 100, 44100, 2, {"silentEnd"}, MpegShortfall::kNone},
        {"the_header_far_short_of_the_frames", eight, 1000, 44100, 2, {"framesNotDecoded"}, MpegShortfall::kNone},
        {"a_header_of_one_channel", eight, 6 * kSpf, 44100, 1, {"channelsDiffer"}, MpegShortfall::kNone},
        {"a_header_of_another_rate", eight, 6 * kSpf, 22050, 2, {"rateDiffers"}, MpegShortfall::kNone},
        {"mono_then_stereo_frames", modes, 6 * kSpf, 44100, 2, {"channelModeChanges"}, MpegShortfall::kNone},
        {"damaged_bytes_between_frames", damaged, 3 * kSpf, 44100, 2, {}, MpegShortfall::kDamaged},
        {"frames_missing_at_the_end", four, 8 * kSpf, 44100, 2, {}, MpegShortfall::kTruncated},
        {"another_stream_follows", changing, 8 * kSpf, 44100, 2, {}, MpegShortfall::kStreamChanges},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Judged judged = judge(c.data, c.headerFrames, c.rate, c.channels);
        const vorahost::MpegDataJudgement& j = judged.judgement;
        EXPECT_EQ(ruxtest::judgementNotes(j), c.notes);
        EXPECT_EQ(j.shortfall, c.shortfall);
        EXPECT_EQ(j.headerFrames, static_cast<uint64_t>(c.headerFrames));
        // The rate comes from the frames, so it stays 44100 both where the header says 22050 and
        // where a 22.05 kHz stream follows.
        EXPECT_EQ(j.sampleRate, 44100);
        EXPECT_EQ(j.frameSamples, kSpf);
    }

    // What each says, where and how much.
    const Judged tail = judge(eight, eightSound + 100, 44100, 2);
    // 100 missing is less than the 1152 of one frame: a silent end and no shortfall, unlike the
    // four-frame data, which lacks more than four frames and counts as truncated.
    EXPECT_EQ(tail.judgement.missingFrames, 100u);
    EXPECT_EQ(judge(eight, 1000, 44100, 2).judgement.framesNotDecoded, eightSound - 1000);
    // Wrong in channels and rate at once: the header's own values are reported as stated, beside
    // the channel count taken from the frames.
    const Judged oneChannel = judge(eight, 6 * kSpf, 22050, 1);
    EXPECT_EQ(oneChannel.judgement.headerChannels, 1);
    EXPECT_EQ(oneChannel.judgement.deliveredChannels, 2);
    EXPECT_EQ(oneChannel.judgement.headerRate, 22050);
    const Judged changingModes = judge(modes, 6 * kSpf, 44100, 2);
    EXPECT_EQ(changingModes.judgement.monoFrames, 3u);
    EXPECT_EQ(changingModes.judgement.stereoFrames, 5u);
    // The third frame is followed by no header: it and the 50 bytes are the damage.
    const Judged once = judge(damaged, 3 * kSpf, 44100, 2);
    // Counted in bytes, the damage starts at 2 * 417 = 834 and spans 417 + 50 = 467; firstDamageAt
    // gives the same place in sample frames, 2304 less the delay.
    EXPECT_EQ(once.judgement.firstDamage.position, 2 * kLength);
    EXPECT_EQ(once.judgement.firstDamage.bytes, kLength + 50);
    EXPECT_EQ(once.judgement.firstDamage.framesBefore, 2u);
    EXPECT_EQ(once.judgement.firstDamageAt, 2 * kSpf - kDelay);
    EXPECT_EQ(once.judgement.damagedPlaces, 1u);
    EXPECT_EQ(judge(damagedTwice, 3 * kSpf, 44100, 2).judgement.damagedPlaces, 2u);
    const Judged truncated = judge(four, 8 * kSpf, 44100, 2);
    // 9216 - (4608 - kDelay), so 4608 + kDelay are missing: the delay adds to the loss.
    EXPECT_EQ(truncated.judgement.missingFrames, 8 * kSpf - (4 * kSpf - kDelay));
    const Judged changed = judge(changing, 8 * kSpf, 44100, 2);
    // The stream ends at byte 4 * 417 = 1668, the first byte of the MPEG-2 run, and the header
    // bits found there are kept with it.
    EXPECT_EQ(changed.judgement.streamEnd.position, 4 * kLength);
    EXPECT_EQ(changed.judgement.streamEnd.header, ruxtest::headerBits(mpeg2));
    EXPECT_EQ(changed.judgement.framesBeforeChange, 4u);
}

TEST(MpegDataJudgementTest, SalvageListsEachFilledPlaceAndTakesMissingFramesAsSilence) {
    const HeaderFields stereo;
    std::vector<uint8_t> damaged = frameRun(stereo, kLength, 3);
    append(damaged, std::vector<uint8_t>(50, 0));
    append(damaged, frameRun(stereo, kLength, 3));
    // The header asks for all six frames written, although the gap costs one of them; without
    // salvage, data like this is judged kDamaged.
    const Judged salvaged = judge(damaged, 6 * kSpf, 44100, 2, true);
    const vorahost::MpegDataJudgement& j = salvaged.judgement;
    EXPECT_EQ(j.shortfall, MpegShortfall::kNone);
    // Asserted, not just expected, because the checks after it index filled[0], which an empty
    // list does not have.
    ASSERT_EQ(j.filled.size(), 1u);
    // The place begins after the two frames before it, and frames follow it.
    EXPECT_EQ(j.filled[0].at, 2 * kSpf - kDelay);
    // Only a lower bound is set on the lost frames; the silence is then tied to whatever count was
    // chosen, at 1152 sample frames for each.
    EXPECT_GE(j.filled[0].lostFrames, 1u);
    EXPECT_EQ(j.filled[0].silentFrames, j.filled[0].lostFrames * kSpf);
    EXPECT_TRUE(j.filled[0].decodedAfresh);
    // Frames missing at the end are silence too.
    const Judged short_ = judge(frameRun(stereo, kLength, 4), 8 * kSpf, 44100, 2, true);
    // The same four frames and header are kTruncated without salvage. With it the shortfall goes
    // away, but missingFrames still tells how much is silence.
    EXPECT_EQ(short_.judgement.shortfall, MpegShortfall::kNone);
    EXPECT_EQ(ruxtest::judgementNotes(short_.judgement), std::vector<std::string>{"silentEnd"});
    EXPECT_EQ(short_.judgement.missingFrames, 8 * kSpf - (4 * kSpf - kDelay));
}

}  // namespace
