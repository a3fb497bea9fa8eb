// The host's real conversion: MPEG audio through libmp3lame (checked with ffprobe and mpg123),
// resampling through libsoxr, requantising, and a converted record that tells the truth about
// the stream it comes with.
#include <cmath>

#include "host/byte_streams.h"
#include "host/codecs/convert_stream.h"
#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/test_streams.h"
#include "platform/host_sound.h"
#include "tests/support/export_sound_files.h"
#include "tests/support/test_host.h"

namespace {

using vorahost::KeyedDictionary;
using vorahost::makeHostObject;

// Interleaved 16-bit little-endian samples of a 440 Hz tone (and 660 Hz on the second channel).
std::vector<uint8_t> tone(int32_t rate, int32_t channels, int32_t frames) {
    std::vector<uint8_t> bytes;
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < channels; ++c) {
            const double hz = c == 0 ? 440.0 : 660.0;
            // The amplitude of 12000 stays well inside the 16-bit range. The product starts with a
            // double, so hz * f / rate is worked out in floating point and no integer division
            // flattens the phase.
            const auto v = static_cast<int16_t>(std::lrint(12000.0 * std::sin(2.0 * M_PI * hz * f / rate)));
            bytes.push_back(static_cast<uint8_t>(v));
            // The cast to unsigned comes before the shift so that the high byte is taken from the
            // bit pattern: -2 is 0xFFFE and is stored as FE, then FF.
            bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
        }
    }
    return bytes;
}

// Describes plain uncompressed sound, with every size derived from the four arguments. pcm(22050,
// 16, 2, 22050) gives 4 bytes per frame, a data length of 88200 and a byte rate of 88200.
SoundFormatRecord pcm(int32_t rate, int32_t bits, int32_t channels, int32_t frames) {
    SoundFormatRecord record;
    // Fields not set below, such as the marked range, must start at zero and not at whatever the
    // stack held, because the record is handed whole to the conversion.
    std::memset(&record, 0, sizeof record);
    record.frameRate = rate;
    record.bitsPerSample = bits;
    record.bytesPerSample = bits / 8;
    record.channelCount = channels;
    record.bytesPerFrame = bits / 8 * channels;
    record.frameCount = frames;
    record.dataLength = frames * record.bytesPerFrame;
    record.byteRate = rate * record.bytesPerFrame;
    return record;
}

class ConvertTest : public ruxtest::HostTest {
protected:
    // Options as the export writer's preferences hold them, with or without the compressor.
    Ref<KeyedDictionary> options(int32_t frameRate, bool mpeg, int32_t bits = 16) {
        Ref<KeyedDictionary> made = makeHostObject<KeyedDictionary>();
        // The count is the only entry that differs between the two modes. The list and the
        // preferred compressor are put in either way, so tests passing false also show that a
        // count of 0 outweighs a compressor that is still named.
        made->putInteger("NumCompressors", mpeg ? 1 : 0);
        made->put(kVoraType_GuidList, &kCompressorId_RuxMpeg, sizeof(Guid), "ListCompressors");
        made->putGuid("PrefCompressor", kCompressorId_RuxMpeg);
        made->putInteger("PrefFrameRate", frameRate);
        made->putInteger("PrefBitsSample", bits);
        return made;
    }

    // Converts `samples` of format `source` as the file writer does (one record, source and
    // target), reading the whole converted stream.
    Status convert(const SoundFormatRecord& source, std::vector<uint8_t> samples, IVoraKeyedDictionary* opts,
                   SoundFormatRecord* converted, std::vector<uint8_t>* data, const Guid& target = kSampleType_RUX) {
        // The samples come by value and are moved into the stream, so a caller that passes a named
        // vector keeps its own copy to compare against afterwards.
        Ref<vorahost::MemoryStream> in = makeHostObject<vorahost::MemoryStream>(std::move(samples));
        in->openRaw(0, 0);
        Ref<IVoraSoundServices> services;
        Status status = host->makeObject(kClassId_HostSoundServices, IVoraSoundServices::iid, services.putVoid());
        if (status != 0) return status;
        *converted = source;
        Ref<IVoraByteStream> out;
        // One record is both input and output: the call reads the source format from it and leaves
        // the converted format in it. The caller's `source` is const and stays as it was, so
        // tables of cases can be reused.
        status = services->NewConvertStream(converted, in.get(), &target, opts, converted, out.put());
        if (status != 0) return status;
        // Tests pass the same vector to several conversions, so what an earlier one left must go
        // before the appending starts.
        data->clear();
        uint8_t chunk[10000];
        for (;;) {
            uint32_t got = 0;
            status = out->Read(chunk, sizeof chunk, &got);
            // End of data is the normal way out and is turned into 0. Any other non-zero status
            // goes back unchanged, so a caller can't tell from the status alone whether the
            // conversion was refused at creation or failed while being read.
            if (status == kVoraStatus_EndOfData) return 0;
            if (status != 0) return status;
            // A successful read may deliver less than a full chunk, so only the bytes counted in
            // `got` are appended.
            data->insert(data->end(), chunk, chunk + got);
        }
    }
};

TEST_F(ConvertTest, MpegAudioRecordTellsTheTruthAndDecodes) {
    // A missing tool fails the test here and doesn't skip it; the checks further down would
    // otherwise fail for reasons that say nothing about the conversion.
    ASSERT_TRUE(ruxtest::toolAvailable("ffprobe"));
    ASSERT_TRUE(ruxtest::toolAvailable("mpg123"));
    const std::string folder = ruxtest::scratchFolder();
    const struct {
        const char* name;
        int32_t inRate, channels, outRate, kbps;  // kbps 0: the default
        int32_t expectedKbps, expectedFrames;
    } cases[] = {
        {"44100 stereo kept, default rate", 44100, 2, 44100, 0, 128, 88200},
        {"44100 stereo to 22050 (the writer's default)", 44100, 2, 22050, 0, 64, 44100},
        {"48000 mono to 8000", 48000, 1, 8000, 0, 32, 16000},
        {"32000 mono, 192 kbit/s asked for", 32000, 1, 32000, 192, 192, 64000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case lasts two seconds, so expectedFrames is twice the output rate: 96000 frames at
        // 48000 become 16000 at 8000.
        const int32_t frames = c.inRate * 2;
        Ref<KeyedDictionary> opts = options(c.outRate, true);
        // With kbps 0 the key is left out altogether, so that the conversion has to choose its own
        // bit rate: 128 for 44100 stereo, 64 for 22050 stereo, 32 for 8000 mono.
        if (c.kbps != 0) opts->putInteger(vorahost::kOptionKey_MpegBitRate, c.kbps);
        SoundFormatRecord converted;
        std::vector<uint8_t> data;
        ASSERT_EQ(convert(pcm(c.inRate, 16, c.channels, frames), tone(c.inRate, c.channels, frames), opts.get(),
                          &converted, &data),
                  0);
        EXPECT_EQ(converted.compressorId, kCompressorId_RuxMpeg);
        EXPECT_EQ(converted.sampleType, kSampleType_RUX);
        EXPECT_EQ(converted.dataLength, static_cast<int32_t>(data.size()));
        EXPECT_EQ(converted.frameRate, c.outRate);
        // Resampling may round the length either way, so one frame of difference is allowed.
        EXPECT_NEAR(converted.frameCount, c.expectedFrames, 1);
        // A kilobit per second is 1000 / 8 = 125 bytes per second, so 128 kbit/s has to be
        // recorded as 16000.
        EXPECT_EQ(converted.byteRate, c.expectedKbps * 125);
        // Compressed data has no fixed number of bits per sample, and the record says so with 0,
        // while bytesPerSample stays at the 2 bytes of a decoded sample.
        EXPECT_EQ(converted.bitsPerSample, 0);
        EXPECT_EQ(converted.bytesPerSample, 2);
        EXPECT_EQ(converted.channelCount, c.channels);

        // The data opens on a frame header (no tag before it) and its first frame carries audio:
        // no Xing or Info frame.
        ASSERT_GE(data.size(), 200u);
        EXPECT_EQ(data[0], 0xFF);
        // A frame header begins with eleven set bits: the whole first byte and the top three bits
        // of the second. An ID3v2 tag would open with the letters ID3 and fail the check before
        // this one.
        EXPECT_EQ(data[1] & 0xE0, 0xE0);
        // An information frame carries its mark just after the header and side information of the
        // first frame, at byte 36 for MPEG-1 stereo, so 200 bytes are enough to find it.
        const std::string head(data.begin(), data.begin() + 200);
        EXPECT_EQ(head.find("Xing"), std::string::npos);
        // LAME marks such a frame Info for a constant bit rate and Xing for a variable one, so
        // both words are looked for.
        EXPECT_EQ(head.find("Info"), std::string::npos);

        // Every case writes to this same name, so the probing and decoding below must be done
        // before the next case begins.
        const std::string mp3 = folder + "converted.mp3";
        ruxtest::writeBytes(mp3, data);
        const std::string probe = ruxtest::probeStream(mp3);
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.outRate)), std::string::npos) << probe;
        EXPECT_NE(probe.find("channels=" + std::to_string(c.channels)), std::string::npos) << probe;
        // The probe prints bits per second, hence the factor of 1000: 64 kbit/s is looked for as
        // bit_rate=64000.
        EXPECT_NE(probe.find("bit_rate=" + std::to_string(c.expectedKbps * 1000)), std::string::npos) << probe;

        // What mpg123 decodes is the sound, the encoder's delay before it and the last frame's
        // rest after it: never shorter, and less than three frames longer.
        const std::vector<int16_t> decoded = ruxtest::decodeWithMpg123(mp3);
        // A Layer III frame holds 1152 samples per channel at the MPEG-1 rates, 32000 and up, and
        // 576 at the lower ones.
        const int32_t frameSamples = c.outRate >= 32000 ? 1152 : 576;
        // The decoded samples are interleaved, so the total is divided by the channel count before
        // it is compared with a frame count.
        const size_t decodedFrames = decoded.size() / static_cast<size_t>(c.channels);
        // For the first case, with 88200 frames recorded, the decoded length must be at least
        // 88776 and below 88776 + 3 * 1152 = 92232.
        EXPECT_GE(decodedFrames, static_cast<size_t>(converted.frameCount) + 576);
        EXPECT_LT(decodedFrames, static_cast<size_t>(converted.frameCount) + 576 + 3 * frameSamples);
    }
}

// A variable bit rate is where LAME would normally add a Xing frame. The record has to stay right
// without one, with its byte rate taken from the finished data and not from a nominal bit rate.
TEST_F(ConvertTest, VariableBitRateOnRequestStillHasNoInfoFrame) {
    Ref<KeyedDictionary> opts = options(44100, true);
    opts->putInteger(vorahost::kOptionKey_MpegVbrQuality, 4);
    SoundFormatRecord converted;
    std::vector<uint8_t> data;
    ASSERT_EQ(convert(pcm(44100, 16, 2, 88200), tone(44100, 2, 88200), opts.get(), &converted, &data), 0);
    EXPECT_EQ(converted.dataLength, static_cast<int32_t>(data.size()));
    // The byte rate is the data's own average.
    EXPECT_EQ(converted.byteRate, static_cast<int32_t>(static_cast<uint64_t>(data.size()) * 44100 / 88200));
    const std::string head(data.begin(), data.begin() + 200);
    EXPECT_EQ(head.find("Xing"), std::string::npos);
}

TEST_F(ConvertTest, WithoutACompressorSamplesComeOutRequantisedAndResampled) {
    const std::vector<uint8_t> samples = tone(22050, 2, 22050);
    SoundFormatRecord converted;
    std::vector<uint8_t> data;

    // The same rate and depth: the very samples.
    ASSERT_EQ(convert(pcm(22050, 16, 2, 22050), samples, options(22050, false).get(), &converted, &data), 0);
    EXPECT_TRUE(data == samples);
    EXPECT_TRUE(converted.compressorId.isNull());
    EXPECT_EQ(converted.sampleType, kSampleType_RUX);
    EXPECT_EQ(converted.bitsPerSample, 16);
    EXPECT_EQ(converted.frameCount, 22050);
    EXPECT_EQ(converted.dataLength, 88200);
    EXPECT_EQ(converted.byteRate, 88200);

    // A null PrefCompressor wants no compressor either; 8 bits keep each sample's top byte.
    Ref<KeyedDictionary> opts = options(22050, true, 8);
    // The options still count one compressor, so the null preference alone must turn compression
    // off here.
    opts->putGuid("PrefCompressor", kNullGuid);
    ASSERT_EQ(convert(pcm(22050, 16, 2, 22050), samples, opts.get(), &converted, &data), 0);
    ASSERT_EQ(data.size(), 44100u);
    EXPECT_EQ(converted.bitsPerSample, 8);
    EXPECT_EQ(converted.bytesPerFrame, 2);
    // The step is odd, so the sampled positions alternate between the two channels.
    for (size_t i = 0; i < data.size(); i += 97) {
        const auto v = static_cast<int16_t>(samples[2 * i] | samples[2 * i + 1] << 8);
        // The 8-bit output is read as signed. A tolerance of one step accepts both cutting and
        // rounding: -300 / 256 is about -1.17, and -2 and -1 both pass.
        EXPECT_NEAR(static_cast<int8_t>(data[i]), v / 256.0, 1.0) << i;
    }

    // Half the rate: half the frames, and the tone is still there.
    ASSERT_EQ(convert(pcm(22050, 16, 2, 22050), samples, options(11025, false).get(), &converted, &data), 0);
    EXPECT_NEAR(converted.frameCount, 11025, 1);
    EXPECT_EQ(converted.dataLength, converted.frameCount * 4);
    EXPECT_EQ(static_cast<int32_t>(data.size()), converted.dataLength);
    double energy = 0;
    // Steps of 4 bytes pick the first channel of each stereo frame. Bytes 4000 to 7999 are frames
    // 1000 to 1999, away from both ends of the resampled sound, and hold about 40 cycles of the
    // tone.
    for (size_t i = 4000; i < 8000; i += 4) energy += std::abs(static_cast<int16_t>(data[i] | data[i + 1] << 8));
    // The sum covers 1000 samples. A sine's mean magnitude is 2/π of its peak, here about 7639, so
    // silence or a badly weakened tone falls outside the tolerance.
    EXPECT_NEAR(energy / 1000, 12000 * 2 / M_PI, 800);  // the mean magnitude of the 440 Hz sine
}

TEST_F(ConvertTest, AnotherChannelCountIsMixedAsSoxMixesIt) {
    // Three channels holding 0.1, 0.2 and 0.6 of full scale throughout.
    std::vector<uint8_t> samples;
    for (int f = 0; f < 1000; ++f)
        for (int16_t v : {3277, 6554, 19661}) {
            // Full scale is 32768, so 3277, 6554 and 19661 stand for 0.1, 0.2 and 0.6. Constant
            // levels make each mixed channel a constant too, which can be checked at any position.
            samples.push_back(static_cast<uint8_t>(v));
            samples.push_back(static_cast<uint8_t>(v >> 8));
        }
    // The expected levels are plain averages of the inputs that land on one output: (0.1 + 0.2 +
    // 0.6) / 3 = 0.3 for mono, and (0.1 + 0.6) / 2 = 0.35 for the first of two channels.
    const struct {
        int32_t channels;
        std::vector<double> levels;  // of each output channel
    } cases[] = {
        {1, {0.3}},              // the mean of all three
        {2, {0.35, 0.2}},        // channels 0 and 2 on the first, 1 on the second
        {4, {0.1, 0.2, 0.6, 0.1}},  // the input channels repeated in turn
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        // Rate and depth equal the source's, so mixing is the only change made to the samples.
        Ref<KeyedDictionary> opts = options(22050, false);
        opts->putInteger(vorahost::kOptionKey_ChannelCount, c.channels);
        SoundFormatRecord converted;
        std::vector<uint8_t> data;
        ASSERT_EQ(convert(pcm(22050, 16, 3, 1000), samples, opts.get(), &converted, &data), 0);
        EXPECT_EQ(converted.channelCount, c.channels);
        EXPECT_EQ(converted.frameCount, 1000);
        ASSERT_EQ(static_cast<int32_t>(data.size()), converted.dataLength);
        ASSERT_EQ(data.size(), 1000u * 2 * c.channels);
        // 37 shares no factor with 1, 2 or 4, so the walk reaches every output channel, and `i %
        // c.levels.size()` is the channel of sample i.
        for (size_t i = 0; i < data.size() / 2; i += 37) {
            const auto v = static_cast<int16_t>(data[2 * i] | data[2 * i + 1] << 8);
            EXPECT_NEAR(v / 32768.0, c.levels[i % c.levels.size()], 0.001) << i;
        }
    }
    // Six channels mixed down to two can be MPEG audio; six cannot.
    Ref<KeyedDictionary> toStereo = options(22050, true);
    // The channel count that matters to the compressor is the one after mixing, so this option
    // makes a six-channel source acceptable.
    toStereo->putInteger(vorahost::kOptionKey_ChannelCount, 2);
    SoundFormatRecord converted;
    std::vector<uint8_t> data;
    // 1000 frames of six 2-byte samples are 12000 bytes, all zero: silence is enough, since only
    // the status and the channel count are checked.
    EXPECT_EQ(convert(pcm(22050, 16, 6, 1000), std::vector<uint8_t>(12000), toStereo.get(), &converted, &data), 0);
    EXPECT_EQ(converted.channelCount, 2);
    EXPECT_EQ(convert(pcm(22050, 16, 6, 1000), std::vector<uint8_t>(12000), options(22050, true).get(), &converted,
                      &data),
              kVoraStatus_Unsupported);
}

TEST_F(ConvertTest, NearestMpegRatesAndBitRates) {
    // Rates outside the range go to its ends: 1 and 7000 to 8000, 768000 to 48000. 46050 lies
    // exactly between 44100 and 48000, so 46049 and 46050 pin down both sides of the tie.
    const struct {
        int32_t rate, nearestRate;
    } rates[] = {{88200, 48000}, {192000, 48000}, {12345, 12000}, {7000, 8000}, {1, 8000}, {46049, 44100},  // 46050 is as near to both: the higher
                 {46050, 48000}, {44100, 44100}, {768000, 48000}};
    for (const auto& r : rates) {
        EXPECT_EQ(vorahost::nearestMpegFrameRate(r.rate), r.nearestRate) << r.rate;
        // A rate is an MPEG rate exactly when it is its own nearest one, so the two functions must
        // agree on every row.
        EXPECT_EQ(vorahost::isMpegFrameRate(r.rate), r.rate == r.nearestRate) << r.rate;
    }
    // The choice of bit rates depends on the frame rate: 320 stays 320 at 48000 but becomes 160 at
    // 22050. At 16000, 150 is 6 from 144 and 10 from 160, so 144 wins. Ties go down here, where
    // ties between frame rates go up.
    const struct {
        int32_t rate, kbps, nearest;
    } bitRates[] = {{44100, 100, 96}, {22050, 320, 160}, {44100, 8, 32}, {44100, 36, 32},  // a tie: the lower
                    {8000, 150, 64}, {11025, 80, 64}, {12000, 64, 64}, {16000, 150, 144},  // MPEG-2.5: 64 at most
                    {48000, 320, 320}, {16000, 140, 144}, {32000, 300, 320}};
    for (const auto& b : bitRates) {
        SCOPED_TRACE(std::to_string(b.rate) + " " + std::to_string(b.kbps));
        EXPECT_EQ(vorahost::nearestMpegBitRate(b.rate, b.kbps), b.nearest);
        EXPECT_EQ(vorahost::isMpegBitRate(b.rate, b.kbps), b.kbps == b.nearest);
    }
}

// Without resampling, the output has to be the same bytes however small or oddly sized the reads
// are, and its length has to be known before the first one.
TEST_F(ConvertTest, SamplesAtTheSourceRateStreamAsTheyAreReadInAnyPieces) {
    const std::vector<uint8_t> samples = tone(22050, 3, 5000);
    Ref<IVoraSoundServices> services;
    ASSERT_EQ(host->makeObject(kClassId_HostSoundServices, IVoraSoundServices::iid, services.putVoid()), 0);
    const struct {
        const char* name;
        int32_t bits, channels;
    } cases[] = {{"16-bit as they are", 16, 0}, {"8-bit", 8, 0}, {"mixed to two", 16, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Ref<KeyedDictionary> opts = options(22050, false, c.bits);
        // A 0 in the table leaves the option out, and the three source channels are kept.
        if (c.channels) opts->putInteger(vorahost::kOptionKey_ChannelCount, c.channels);
        // The whole conversion, read in large pieces, is the reference.
        SoundFormatRecord converted;
        std::vector<uint8_t> whole;
        ASSERT_EQ(convert(pcm(22050, 16, 3, 5000), samples, opts.get(), &converted, &whole), 0);
        ASSERT_EQ(static_cast<int32_t>(whole.size()), converted.dataLength);
        // Pieces of 1 and 3 bytes end in the middle of 16-bit samples, 4095 does so in a long
        // read, and 1 << 20 is larger than the whole output, which is at most 30000 bytes.
        for (uint32_t piece : {1u, 3u, 4095u, 1u << 20}) {
            SCOPED_TRACE(piece);
            Ref<vorahost::MemoryStream> in = makeHostObject<vorahost::MemoryStream>(samples);
            in->openRaw(0, 0);
            // Each pass needs a fresh source record, because the call overwrites the one it is
            // given with the converted format.
            SoundFormatRecord record = pcm(22050, 16, 3, 5000);
            Ref<IVoraByteStream> out;
            ASSERT_EQ(services->NewConvertStream(&record, in.get(), &kSampleType_RUX, opts.get(), &record, out.put()), 0);
            // The length is known before anything is read.
            uint32_t end = 0;
            // The end is asked for before any Read, so it can't have been learned by reading the
            // output through.
            ASSERT_EQ(out->GetEnd(&end), 0);
            EXPECT_EQ(end, whole.size());
            EXPECT_EQ(record.dataLength, converted.dataLength);
            std::vector<uint8_t> bytes, buffer(piece);
            uint32_t got = 0;
            while (out->Read(buffer.data(), piece, &got) == 0) bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
            // The loop above stops at any non-zero status, so this comparison is also what shows a
            // failure or an early end partway through.
            EXPECT_TRUE(bytes == whole);
        }
    }
    // A source stream whose end is not where its record says (shorter, or longer as a sound past
    // what a record can say is) is converted whole first, and the record tells what it made.
    for (const auto& [frames, recorded] : {std::pair<int32_t, int32_t>{1000, 3000}, {3000, 1000}}) {
        SCOPED_TRACE(frames);
        Ref<vorahost::MemoryStream> in = makeHostObject<vorahost::MemoryStream>(tone(22050, 1, frames));
        in->openRaw(0, 0);
        // The record claims `recorded` frames while the stream holds `frames`: 3000 against 1000
        // in the first pass, the reverse in the second.
        SoundFormatRecord record = pcm(22050, 16, 1, recorded);
        Ref<IVoraByteStream> out;
        ASSERT_EQ(services->NewConvertStream(&record, in.get(), &kSampleType_RUX, options(22050, false, 8).get(),
                                             &record, out.put()),
                  0);
        EXPECT_EQ(record.frameCount, frames);
        // The output is 8-bit mono, one byte per frame, so the data length equals the frame count
        // that the stream really held.
        EXPECT_EQ(record.dataLength, frames);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(vorahost::readAll(out.get(), &bytes), 0);
        EXPECT_EQ(bytes.size(), static_cast<size_t>(frames));
    }
}

TEST_F(ConvertTest, MarkedRangeFollowsTheNewRate) {
    // Only the range's frame fields are set below. Its byte fields stay 0 in the source, so the
    // byte positions expected at the end must be worked out by the conversion and can't be copied
    // over.
    SoundFormatRecord source = pcm(44100, 16, 1, 44100);
    source.rangeStartFrames = 4410;
    source.rangeEndFrames = 22050;
    SoundFormatRecord converted;
    std::vector<uint8_t> data;
    ASSERT_EQ(convert(source, tone(44100, 1, 44100), options(22050, false).get(), &converted, &data), 0);
    // Halving the rate halves the positions: 4410 becomes 2205 and 22050 becomes 11025.
    EXPECT_EQ(converted.rangeStartFrames, 2205);
    EXPECT_EQ(converted.rangeEndFrames, 11025);
    // Byte positions are frames times the converted frame size, 2 bytes for 16-bit mono: 2205 * 2
    // = 4410. That this equals the source's start in frames is a coincidence.
    EXPECT_EQ(converted.rangeStartBytes, 4410);
    EXPECT_EQ(converted.rangeEndBytes, 22050);
}

TEST_F(ConvertTest, WhatTheHostCannotMakeIsRefused) {
    const std::vector<uint8_t> samples = tone(22050, 1, 100);
    SoundFormatRecord compressed = pcm(22050, 16, 1, 100);
    compressed.compressorId = kCompressorId_RuxMpeg;
    SoundFormatRecord twelveBits = pcm(22050, 16, 1, 100);
    // Only the bit count is changed; bytesPerSample and the sizes stay those of 16-bit sound, so
    // the depth is the only thing to object to.
    twelveBits.bitsPerSample = 12;
    SoundFormatRecord ruxSamples = pcm(22050, 16, 1, 100);
    ruxSamples.sampleType = kSampleType_RUX;
    Ref<KeyedDictionary> otherCompressor = options(22050, true);
    // The compressor count stays 1, so compression is still wanted, but by an identifier that is
    // not the MPEG compressor's.
    otherCompressor->putGuid("PrefCompressor", kClassId_CRUXdcmp);
    Ref<KeyedDictionary> badBitRate = options(22050, true);
    badBitRate->putInteger(vorahost::kOptionKey_MpegBitRate, 320);  // an MPEG-1 rate only
    const struct {
        const char* name;
        SoundFormatRecord source;
        Ref<KeyedDictionary> opts;
        Guid target;
        // A bit rate that the frame rate doesn't allow is a bad argument; the other rows expect
        // the unsupported status. Callers can tell the two apart, so the difference has to be
        // kept.
        Status status;
    } cases[] = {
        {"compressed source", compressed, options(22050, true), kSampleType_RUX, kVoraStatus_Unsupported},
        {"RUX samples as source", ruxSamples, options(22050, true), kSampleType_RUX, kVoraStatus_Unsupported},
        {"12-bit source", twelveBits, options(22050, true), kSampleType_RUX, kVoraStatus_Unsupported},
        {"three channels to MPEG", pcm(22050, 16, 3, 100), options(22050, true), kSampleType_RUX,
         kVoraStatus_Unsupported},
        {"MPEG at 44000", pcm(22050, 16, 1, 100), options(44000, true), kSampleType_RUX, kVoraStatus_Unsupported},
        {"MPEG to another sample type", pcm(22050, 16, 1, 100), options(22050, true), kNullGuid,
         kVoraStatus_Unsupported},
        {"another compressor", pcm(22050, 16, 1, 100), otherCompressor, kSampleType_RUX, kVoraStatus_Unsupported},
        {"12 bits wanted", pcm(22050, 16, 1, 100), options(22050, false, 12), kSampleType_RUX,
         kVoraStatus_Unsupported},
        {"320 kbit/s at 22050", pcm(22050, 16, 1, 100), badBitRate, kSampleType_RUX, vorahost::kHostStatus_BadArgument},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SoundFormatRecord converted;
        std::vector<uint8_t> data;
        // The status may come from creating the stream or from reading it, as convert returns
        // whichever fails first.
        EXPECT_EQ(convert(c.source, samples, c.opts.get(), &converted, &data, c.target), c.status);
    }
    EXPECT_EQ(vorahost::checkCompressor(&kCompressorId_RuxMpeg, &kSampleType_RUX), 0);
    // The compressor check on its own must give the same verdicts as the full conversion above:
    // the MPEG compressor goes only with the RUX sample type, and no other identifier passes.
    EXPECT_EQ(vorahost::checkCompressor(&kCompressorId_RuxMpeg, &kNullGuid), kVoraStatus_Unsupported);
    EXPECT_EQ(vorahost::checkCompressor(&kClassId_CRUXdcmp, &kSampleType_RUX), kVoraStatus_Unsupported);
}

TEST_F(ConvertTest, ASourceThatNeverReportsItsEndStillEnds) {
    Ref<vorahost::ShapedMemoryStream> in = makeHostObject<vorahost::ShapedMemoryStream>(tone(8000, 1, 8001));
    in->openRaw(0, 0);
    // A conversion that waited for an end-of-data status from this source would never finish, so
    // it has to notice the end in some other way.
    in->setSilentEnd(true);
    Ref<IVoraSoundServices> services;
    ASSERT_EQ(host->makeObject(kClassId_HostSoundServices, IVoraSoundServices::iid, services.putVoid()), 0);
    SoundFormatRecord record = pcm(8000, 16, 1, 8001);
    Ref<IVoraByteStream> out;
    ASSERT_EQ(services->NewConvertStream(&record, in.get(), &kSampleType_RUX, options(8000, false).get(), &record,
                                         out.put()),
              0);
    // Nothing is read from the converted stream here: the call has to return with the record
    // complete. 8001 mono frames of 2 bytes are 16002 bytes.
    EXPECT_EQ(record.frameCount, 8001);
    EXPECT_EQ(record.dataLength, 16002);
}

}  // namespace

namespace {

// The sound starts 576 + 529 frames into what mpg123 decodes: LAME's own delay before the first
// frame and the decoder's. A decoder that trims 1105 frames gets the sound back in place.
TEST_F(ConvertTest, DecodedSoundIsDelayedBy1105Frames) {
    ASSERT_TRUE(ruxtest::toolAvailable("mpg123"));
    const int32_t frames = 44100;
    // The tone only gives the buffer its size of 88200 bytes; the loop below overwrites every
    // sample.
    std::vector<uint8_t> samples = tone(44100, 1, frames);
    // A tone that swells and fades, so that one shift matches best.
    std::vector<int16_t> source(frames);
    for (int32_t i = 0; i < frames; ++i) {
        // A steady 440 Hz tone repeats about every 100 samples, so shifts 100 apart would score
        // almost alike. The slow 3 Hz envelope makes the right one stand out.
        source[i] = static_cast<int16_t>(std::lrint(8000.0 * std::sin(2 * M_PI * 440.0 * i / 44100) *
                                                     std::sin(2 * M_PI * 3.0 * i / 44100)));
        samples[2 * i] = static_cast<uint8_t>(source[i]);
        samples[2 * i + 1] = static_cast<uint8_t>(static_cast<uint16_t>(source[i]) >> 8);
    }
    SoundFormatRecord converted;
    std::vector<uint8_t> data;
    ASSERT_EQ(convert(pcm(44100, 16, 1, frames), samples, options(44100, true).get(), &converted, &data), 0);
    const std::string mp3 = ruxtest::scratchFolder() + "delay.mp3";
    ruxtest::writeBytes(mp3, data);
    const std::vector<int16_t> decoded = ruxtest::decodeWithMpg123(mp3);
    // The highest index used below is 24999 + 1200 = 26199, so this length check keeps the search
    // inside the decoded samples.
    ASSERT_GT(decoded.size(), static_cast<size_t>(frames) + 1200);
    int32_t best = -1;
    double bestScore = 0;
    // The range reaches about 100 frames to either side of the expected 1105, wide enough for a
    // delay off by a whole cycle of the tone to be seen.
    for (int32_t shift = 1000; shift <= 1200; ++shift) {
        double score = 0;
        // The score is the correlation of 20000 source samples with the decoded ones at this
        // shift. It is summed as double because products of up to 64 million would soon overflow
        // 32 bits.
        for (int32_t i = 5000; i < 25000; ++i) score += double(source[i]) * decoded[static_cast<size_t>(i + shift)];
        // Only a positive score can replace the start value, so `best` stays -1 if nothing
        // matches, for example when the decoded sound is silent.
        if (score > bestScore) bestScore = score, best = shift;
    }
    EXPECT_EQ(best, 576 + 529);
}

}  // namespace
