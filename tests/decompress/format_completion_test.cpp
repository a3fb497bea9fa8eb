// The host's CompleteFormatRecord: compressed RUX data and uncompressed samples told apart by
// the record alone.
#include <gtest/gtest.h>

#include <cstring>

#include "host/format_completion.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "tests/support/test_host.h"

namespace {

// Feeds hand-made records to the host's CompleteFormatRecord and checks the compressor id and bits
// per sample it fills in. Samples get the null id and 8 bits for each byte of a sample; data taken
// as compressed gets the RUX id and 0 bits. The cases set the data length against frame count x
// frame size, and bring in the byte rate where the two differ. The second test looks the id up in
// the registry to see that it leads to CRUXdcmp.
class FormatCompletionTest : public ruxtest::HostTest {
protected:
    static SoundFormatRecord record(int32_t length, int32_t frames, int32_t bytesPerSample, int32_t channels,
                                    int32_t rate = 0, int32_t byteRate = 0) {
        SoundFormatRecord r;
        std::memset(&r, 0, sizeof r);
        r.dataLength = length;
        r.frameCount = frames;
        r.bytesPerSample = bytesPerSample;
        r.channelCount = channels;
        r.bytesPerFrame = bytesPerSample * channels;
        r.frameRate = rate;
        r.byteRate = byteRate;
        r.sampleType = kSampleType_RUX;
        return r;
    }
    Status complete(SoundFormatRecord* r) {
        Ref<IVoraSoundServices> services;
        EXPECT_EQ(host->callback()->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid,
                                                   services.putVoid()),
                  0);
        // The id is written into the same record, which thus carries both the input and the
        // answer.
        return services->CompleteFormatRecord(0, 3, r, &r->compressorId);
    }
};

TEST_F(FormatCompletionTest, TellsCompressedFromUncompressedData) {
    // With no byte rate the length must match exactly: 44100 frames x 4 bytes is 176400, and
    // 176399 already counts as compressed. With the samples' own byte rate a small difference is
    // allowed, but 18810 bytes against 16000 is a surplus of 1405 frames and counts as compressed.
    // A negative frame count does too, although -1 x 4 equals the length of -4.
    struct Case {
        const char* name;
        SoundFormatRecord in;
        bool compressed;
        int32_t bitsPerSample;
    } cases[] = {
        {"pcm_16_stereo", record(4 * 44100, 44100, 2, 2), false, 16},
        {"pcm_8_mono", record(8000, 8000, 1, 1), false, 8},
        {"pcm_empty", record(0, 0, 2, 2), false, 16},
        {"mpeg_128k_1s", record(16000, 44100, 2, 2), true, 0},
        {"mpeg_with_a_short_tail", record(4 * 44100 - 1, 44100, 2, 2), true, 0},
        {"no_bytes_per_frame", record(0, 0, 0, 2), true, 0},
        {"huge_counts_do_not_overflow", record(INT32_MAX, INT32_MAX, 2, 2), true, 0},
        {"negative_frame_count", record(-4, -1, 2, 2), true, 0},
        // The byte rate tells padded and truncated samples from MPEG data.
        {"pcm_with_a_pad_byte", record(4 * 44100 + 1, 44100, 2, 2, 44100, 176400), false, 16},
        {"pcm_truncated", record(4 * 44100 - 1000, 44100, 2, 2, 44100, 176400), false, 16},
        {"pcm_24_bit_padded", record(6 * 48000 + 3, 48000, 3, 2, 48000, 288000), false, 24},
        {"mpeg_of_pcm_length_but_its_bit_rate", record(4 * 44100 + 1, 44100, 2, 2, 44100, 16000), true, 0},
        // 8 kHz mono 16-bit at 128 kbit/s: the byte rates agree; the frames carry the codec delay.
        {"mpeg_at_the_samples_byte_rate", record(2 * (8000 + 1105 + 300), 8000, 2, 1, 8000, 16000), true, 0},
        {"pcm_at_that_rate_padded", record(2 * 8000 + 2, 8000, 2, 1, 8000, 16000), false, 16},
        // Stream positions are unsigned 32-bit: 2.5 GB of samples, whose length reads negative.
        {"pcm_past_2_GiB", record(static_cast<int32_t>(2500000000u), 625000000, 2, 2, 44100, 176400), false, 16},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(complete(&c.in), 0);
        EXPECT_EQ(c.in.compressorId, c.compressed ? kSampleType_RUX : kNullGuid);
        EXPECT_EQ(c.in.bitsPerSample, c.bitsPerSample);
        // The sample type is the same for both outcomes, so it cannot be used to tell them apart.
        EXPECT_EQ(c.in.sampleType, kSampleType_RUX);
    }
}

TEST_F(FormatCompletionTest, TheCompressedIdIsTheOneCRUXdcmpRegisters) {
    host->registerPlugin(ruxtest::linkedPlugin());
    SoundFormatRecord r = record(16000, 44100, 2, 2);
    ASSERT_EQ(complete(&r), 0);
    const vorahost::RegistryCache::Entry* entry = host->registry()->findByGuidValue("CompressorFormat", r.compressorId);
    // Ends the test on a failed lookup, since the next check reads through entry.
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->classId, kClassId_CRUXdcmp);
}

}  // namespace
