// The sentences for the judgement of MPEG data: each fact and each shortfall as ruxtool has always
// said them, word for word (its import prints them, its info lists them as warnings).
#include "host/mpeg/data_wording.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using vorahost::MpegDataJudgement;
using vorahost::MpegShortfall;

// Gives a judgement in which header and frames agree on two channels at 44100 Hz, with no
// difference flagged and no shortfall. Nothing is derived from the two counts: a test that wants a
// note or a shortfall sets the flag, the code and the amounts itself, and has to keep them
// consistent with the counts passed here.
MpegDataJudgement measured(uint64_t headerFrames, uint64_t soundFrames) {
    MpegDataJudgement j;
    j.headerFrames = headerFrames;
    j.soundFrames = soundFrames;
    j.frameSamples = 1152;
    j.sampleRate = 44100;
    j.headerChannels = 2;
    j.deliveredChannels = 2;
    j.headerRate = 44100;
    return j;
}

TEST(MpegDataWording, EachNoteIsTheToolsSentence) {
    MpegDataJudgement modes = measured(1000, 1000);
    modes.channelModeChanges = true;
    modes.monoFrames = 78;
    modes.stereoFrames = 155;
    // The sentence takes its "1 channel" from here. The header still says 2, yet no channel note
    // is expected, because channelsDiffer stays false: the flag decides, not a comparison of the
    // two numbers.
    modes.deliveredChannels = 1;
    // Two differences in one judgement give two sentences, channels before rate.
    MpegDataJudgement differ = measured(1000, 1000);
    differ.channelsDiffer = true;
    differ.headerChannels = 1;
    differ.rateDiffers = true;
    differ.headerRate = 22050;
    MpegDataJudgement filled = measured(176400, 176400);
    // Times are sample frames over 44100: 53052 gives 1.203 s and 2304 gives 0.052 s, 108336 gives
    // 2.457 s and 1152 gives 0.026 s. The last member decides whether the clause about decoding
    // afresh is added.
    filled.filled = {{53052, 2304, 2, true}, {108336, 1152, 1, false}};
    MpegDataJudgement beyond = measured(44100, 177455);
    // 177455 - 44100 = 133355 sample frames, which the sentence also gives as 3.024 s.
    beyond.framesNotDecoded = 177455 - 44100;
    MpegDataJudgement padding = measured(177100, 176400);
    padding.silentEnd = true;
    // 177100 - 176400 = 700, less than one frame of 1152, and the sentence expected is the plain
    // one. The 68065 of the salvaged case below is many frames, and its sentence adds 1.543 s and
    // the word "salvaged".
    padding.missingFrames = 700;
    MpegDataJudgement salvaged = measured(176400, 108335);
    salvaged.silentEnd = true;
    salvaged.missingFrames = 68065;
    // The first row binds a temporary to the reference member. Brace initialization of an
    // aggregate extends its life to that of the array; giving this struct a constructor would
    // leave the reference dangling.
    const struct {
        const char* name;
        const MpegDataJudgement& judgement;
        std::vector<std::string> notes;
    } cases[] = {
        {"none", measured(1000, 1000), {}},
        {"channel_mode_changes", modes,
         {"the channel mode changes within the stream (78 mono and 155 stereo frames): decoded as 1 channel throughout"}},
        {"channels_and_rate_differ", differ,
         {"the header says 1 channel but the frames hold 2 channels: the output has 2 channels",
          "the header says 22050 Hz but the frames are 44100 Hz: the output is at 44100 Hz"}},
        {"filled_places", filled,
         {"filled 0.052 s of silence at 1.203 s (2 damaged frames; the frame after it is decoded afresh, without the "
          "overlap of the one before)",
          "filled 0.026 s of silence at 2.457 s (1 damaged frames)"}},
        {"frames_past_the_header", beyond,
         {"the header states 44100 sample frames but the MPEG frames hold 177455: the sound ends at the header's count, "
          "and the last 133355 (3.024 s) are not decoded"}},
        {"padding_at_the_end", padding,
         {"the MPEG frames hold 176400 of the header's 177100 sample frames: the last 700 are silence"}},
        {"salvaged_end", salvaged,
         {"the MPEG frames hold 108335 of the header's 176400 sample frames: the last 68065 are silence (1.543 s, "
          "salvaged)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(vorahost::mpegDataNotes(c.judgement), c.notes);
        // Differences are notes only: none of these judgements carries a shortfall, so the
        // shortfall sentence has to be empty.
        EXPECT_EQ(vorahost::mpegDataShortfall(c.judgement, "--salvage"), "");
    }
}

TEST(MpegDataWording, EachShortfallIsTheToolsSentenceAndDamageNamesSalvage) {
    // The sound of 177455 covers the header's 176400, so damage is the only thing to report here.
    MpegDataJudgement damagedOnce = measured(176400, 177455);
    damagedOnce.shortfall = MpegShortfall::kDamaged;
    damagedOnce.firstDamage = {19644, 836, 47};
    damagedOnce.firstDamageAt = 53052;
    damagedOnce.damagedPlaces = 1;
    MpegDataJudgement damagedThrice = damagedOnce;
    // The sentence describes the first place and counts the others, so 3 places read as "2 more
    // places".
    damagedThrice.damagedPlaces = 3;
    MpegDataJudgement changes = measured(176400, 79535);
    changes.shortfall = MpegShortfall::kStreamChanges;
    changes.missingFrames = 176400 - 79535;
    // Joint stereo is worded as plain "stereo" in the sentence, which also leaves out the bit
    // rate.
    changes.streamEnd = {true, 29607, 0xFFF39044};  // MPEG-2 Layer III, 80 kbit/s, 22050 Hz, joint stereo
    changes.framesBeforeChange = 70;
    MpegDataJudgement truncated = measured(176400, 108335);
    truncated.shortfall = MpegShortfall::kTruncated;
    // 176400 - 108335, the same amount as in the salvaged note above; here the code makes it a
    // truncated file instead of silence.
    truncated.missingFrames = 68065;
    const struct {
        const char* name;
        const MpegDataJudgement& judgement;
        const char* shortfall;
    } cases[] = {
        {"damaged_once", damagedOnce,
         "the MPEG data is damaged: 836 bytes at byte 19644 of the data (after frame 47, near 1.203 s) are no frames, "
         "and the decoder would move the sound after them earlier (--salvage fills them with silence)"},
        {"damaged_in_three_places", damagedThrice,
         "the MPEG data is damaged: 836 bytes at byte 19644 of the data (after frame 47, near 1.203 s) are no frames, "
         "and the decoder would move the sound after them earlier, and 2 more places (--salvage fills them with "
         "silence)"},
        {"another_stream_follows", changes,
         "the MPEG frames hold 79535 of the header's 176400 sample frames, and then the stream changes to MPEG-2 Layer "
         "III, 22050 Hz, stereo at byte 29607 of the data (after frame 70), where the decoder stops"},
        {"truncated", truncated,
         "the MPEG frames hold 108335 of the header's 176400 sample frames (68065 missing): the file is truncated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The option name is passed in for every row, but only the damage sentences contain it;
        // the other two must come out without it.
        EXPECT_EQ(vorahost::mpegDataShortfall(c.judgement, "--salvage"), c.shortfall);
    }
    // These headers cover the three MPEG versions, mono, and a bit rate index of 0, which is named
    // as free format. A value without the frame sync bits gets a fixed text in place of a stream
    // name.
    EXPECT_EQ(vorahost::mpegStreamName(0xFFFB9000), "MPEG-1 Layer III, 44100 Hz, stereo");
    EXPECT_EQ(vorahost::mpegStreamName(0xFFF3C8C0), "MPEG-2 Layer III, 16000 Hz, mono");
    EXPECT_EQ(vorahost::mpegStreamName(0xFFE30000), "MPEG-2.5 Layer III, 11025 Hz, stereo, free format");
    EXPECT_EQ(vorahost::mpegStreamName(0x12345678), "no MPEG frame");
}

}  // namespace
