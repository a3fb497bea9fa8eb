// Streams of other encoders and of other layers come out of the decompressing stream
// sample-exact: an impulse at a known sample of the source lands on that sample, and the whole
// length is there (the delay by layer and by LAME tag). A stream whose channel mode changes is
// decoded whole in one channel count, and free-format frames are decoded.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <cstring>

#include "host/decompress_stream.h"
#include "host/mpeg_data_judgement.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

constexpr uint32_t kImpulseAt = 20011;

// `seconds` of silence with a click at kImpulseAt (in every channel), as a 16-bit WAV.
std::string impulseWav(int rate, int channels, int seconds) {
    const std::string path = ruxtest::testTempDir() + "/impulse_" + std::to_string(rate) + "_" +
                             std::to_string(channels) + ".wav";
    const size_t frames = static_cast<size_t>(rate) * static_cast<size_t>(seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels), 0);
    for (int k = -2; k <= 2; ++k)
        for (int c = 0; c < channels; ++c)
            pcm[(kImpulseAt + k) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = k == 0 ? 20000 : 8000;
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return "";
    sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

std::string encode(const std::string& wav, const std::string& name, const std::string& command) {
    std::string out = ruxtest::testTempDir() + "/" + name, text, line = command;
    for (size_t at; (at = line.find("%s")) != std::string::npos;) line.replace(at, 2, "'" + wav + "'");
    for (size_t at; (at = line.find("%o")) != std::string::npos;) line.replace(at, 2, "'" + out + "'");
    EXPECT_TRUE(ruxtest::runCommand(line, &text)) << line << "\n" << text;
    return out;
}

class EncoderDelayTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        host->registerPlugin(ruxtest::linkedPlugin());
    }
    // A record as the RUX reader fills it for compressed data, completed by the host.
    static SoundFormatRecord ruxRecord(size_t dataLength, int32_t frameCount, int32_t rate, int32_t channels) {
        SoundFormatRecord r;
        std::memset(&r, 0, sizeof r);
        r.dataLength = static_cast<int32_t>(dataLength);
        r.dataEnd = r.dataLength;
        r.frameEnd = r.frameCount = frameCount;
        r.frameRate = rate;
        r.byteRate = 16000;
        r.compressorId = kSampleType_RUX;
        r.bytesPerSample = 2;
        r.channelCount = channels;
        r.bytesPerFrame = 2 * channels;
        r.sampleType = kSampleType_RUX;
        r.compressorData.rux.compressedLength = r.dataLength;
        return r;
    }
    // The decompressing stream over `bytes`, opened, or null.
    Ref<IVoraByteStream> decompress(IVoraByteStream* source, SoundFormatRecord* record) {
        Ref<IVoraSoundServices> services;
        EXPECT_EQ(host->callback()->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid,
                                                   services.putVoid()),
                  0);
        Ref<IVoraByteStream> stream;
        Status status = services->NewDecompressStream(&record->compressorId, record, source, 0, record, stream.put());
        EXPECT_EQ(status, 0) << "NewDecompressStream";
        if (stream) {
            EXPECT_EQ(stream->Open(0, 2), 0);
        }
        return stream;
    }
};

TEST_F(EncoderDelayTest, EveryEncoderAndLayerImportsSampleExact) {
    if (!ruxtest::requireTools({"lame", "ffmpeg", "twolame"})) return;
    // shortTail: the encoder's padding ends the frames less than a frame short of the source's
    // length; the rest reads as silence, and a note says so.
    struct Case {
        const char* name;
        int rate, channels;
        const char* command;
        bool shortTail;
    } cases[] = {
        {"lame_layer3_untagged.mp3", 44100, 2, "lame --quiet -t -b 128 %s %o", false},
        {"lame_layer3_tagged.mp3", 44100, 2, "lame --quiet -b 128 %s %o", false},
        {"lame_mpeg2_layer3_tagged_mono.mp3", 24000, 1, "lame --quiet -b 48 %s %o", false},
        {"ffmpeg_libmp3lame_tagged.mp3", 44100, 2,
         "ffmpeg -nostdin -loglevel error -y -i %s -c:a libmp3lame -b:a 128k -f mp3 %o", false},
        {"ffmpeg_mp2_layer2.mp2", 44100, 2, "ffmpeg -nostdin -loglevel error -y -i %s -c:a mp2 -b:a 192k -f mp2 %o",
         false},
        {"ffmpeg_mp2_mpeg2_layer2_mono.mp2", 24000, 1,
         "ffmpeg -nostdin -loglevel error -y -i %s -c:a mp2 -b:a 64k -f mp2 %o", true},
        {"twolame_layer2.mp2", 44100, 2, "twolame --quiet -b 192 %s %o", false},
        {"lame_free_format.mp3", 44100, 2, "lame --quiet --freeformat -b 256 %s %o", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int seconds = 2;
        const std::string wav = impulseWav(c.rate, c.channels, seconds);
        std::vector<uint8_t> bytes = ruxtest::readFileBytes(encode(wav, c.name, c.command));
        ASSERT_FALSE(bytes.empty());
        const int32_t frames = c.rate * seconds;
        auto source = ruxtest::openMemoryStream(bytes);
        SoundFormatRecord record = ruxRecord(bytes.size(), frames, c.rate, c.channels);
        const SoundFormatRecord header = record;
        Ref<IVoraByteStream> stream = decompress(source.get(), &record);
        ASSERT_TRUE(stream);
        vorahost::DecompressStreamFacts facts;
        ASSERT_TRUE(vorahost::decompressStreamFacts(stream.get(), &facts));
        vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.shortfall, "");
        EXPECT_EQ(judgement.notes.size(), c.shortTail ? 1u : 0u);
        if (c.shortTail && !judgement.notes.empty()) {
            EXPECT_NE(judgement.notes[0].find("silence"), std::string::npos);
        }
        std::vector<uint8_t> pcm;
        ASSERT_EQ(vorahost::readAll(stream.get(), &pcm), 0);
        ASSERT_EQ(pcm.size(), static_cast<size_t>(frames) * 2 * static_cast<size_t>(c.channels));
        EXPECT_EQ(vorahost::decompressStreamStats(stream.get())->silentBytes != 0, c.shortTail);
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        uint32_t peak = 0;
        for (uint32_t i = 0; i < static_cast<uint32_t>(frames); ++i)
            if (std::abs(samples[i * c.channels]) > std::abs(samples[peak * c.channels])) peak = i;
        EXPECT_EQ(peak, kImpulseAt);
    }
}

TEST_F(EncoderDelayTest, AStreamWhoseChannelModeChangesDecodesWhole) {
    if (!ruxtest::requireTools({"lame", "sox"})) return;
    // Mono frames, then stereo frames: two encodes joined.
    const std::string monoWav = ruxtest::testTempDir() + "/mode_mono.wav";
    const std::string stereoWav = ruxtest::testTempDir() + "/mode_stereo.wav";
    std::string text;
    ASSERT_TRUE(ruxtest::runCommand("sox -q -n -r 44100 -c 1 -b 16 '" + monoWav + "' synth 1 sine 440 gain -6 && "
                                    "sox -q -n -r 44100 -c 2 -b 16 '" + stereoWav + "' synth 1 sine 440 sine 660 gain -6",
                                    &text))
        << text;
    std::vector<uint8_t> bytes = ruxtest::readFileBytes(encode(monoWav, "mode_mono.mp3", "lame --quiet -t -m m -b 128 %s %o"));
    const std::vector<uint8_t> stereo =
        ruxtest::readFileBytes(encode(stereoWav, "mode_stereo.mp3", "lame --quiet -t -m s -b 128 %s %o"));
    ruxtest::append(bytes, stereo);
    for (int32_t headerChannels : {2, 1}) {
        SCOPED_TRACE(headerChannels);
        auto source = ruxtest::openMemoryStream(bytes);
        const int32_t frames = 2 * 44100;  // within what the joined frames hold
        SoundFormatRecord record = ruxRecord(bytes.size(), frames, 44100, headerChannels);
        const SoundFormatRecord header = record;
        Ref<IVoraByteStream> stream = decompress(source.get(), &record);
        ASSERT_TRUE(stream);
        EXPECT_EQ(record.channelCount, headerChannels);  // the header's, throughout
        vorahost::DecompressStreamFacts facts;
        ASSERT_TRUE(vorahost::decompressStreamFacts(stream.get(), &facts));
        ASSERT_TRUE(facts.index->channelsChange());
        vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.shortfall, "");
        ASSERT_EQ(judgement.notes.size(), 1u);
        EXPECT_NE(judgement.notes[0].find("channel mode changes"), std::string::npos) << judgement.notes[0];
        std::vector<uint8_t> pcm;
        ASSERT_EQ(vorahost::readAll(stream.get(), &pcm), 0);
        ASSERT_EQ(pcm.size(), static_cast<size_t>(frames) * 2 * static_cast<size_t>(headerChannels));
        EXPECT_EQ(vorahost::decompressStreamStats(stream.get())->silentBytes, 0u);
        // The last tenth second is the stereo encode's sound, not silence; in stereo its channels
        // differ (440 against 660 Hz), while the mono part has both channels alike.
        const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
        int peak = 0, differ = 0, monoDiffer = 0;
        for (int32_t i = frames - 4410; i < frames; ++i) {
            peak = std::max(peak, std::abs(static_cast<int>(s[i * headerChannels])));
            if (headerChannels == 2 && s[2 * i] != s[2 * i + 1]) ++differ;
        }
        EXPECT_GT(peak, 5000);
        if (headerChannels == 2) {
            EXPECT_GT(differ, 4000);
            for (int32_t i = 2000; i < 40000; ++i)
                if (s[2 * i] != s[2 * i + 1]) ++monoDiffer;
            EXPECT_EQ(monoDiffer, 0);
        }
    }
}

TEST_F(EncoderDelayTest, FramesShortOfTheHeaderAreJudgedBeforeDecoding) {
    if (!ruxtest::requireTools({"lame"})) return;
    const std::string wav = impulseWav(44100, 2, 2);
    std::vector<uint8_t> bytes = ruxtest::readFileBytes(encode(wav, "judged.mp3", "lame --quiet -b 128 %s %o"));
    const int32_t sound = 2 * 44100;  // the tag states the sound's exact length
    struct Case {
        const char* name;
        int32_t frameCount;
        bool refused;
        bool silenceNote;
    } cases[] = {
        {"exact", sound, false, false},
        {"less_than_a_frame_short", sound + 1151, false, true},
        {"a_frame_short", sound + 1152, true, false},
        {"far_beyond_its_data", INT32_MAX, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = ruxtest::openMemoryStream(bytes);
        SoundFormatRecord record = ruxRecord(bytes.size(), c.frameCount, 44100, 2);
        const SoundFormatRecord header = record;
        Ref<IVoraByteStream> stream = decompress(source.get(), &record);
        ASSERT_TRUE(stream);
        vorahost::DecompressStreamFacts facts;
        ASSERT_TRUE(vorahost::decompressStreamFacts(stream.get(), &facts));
        EXPECT_TRUE(facts.extent.delayFromTag);
        vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.soundFrames, static_cast<uint64_t>(sound));
        EXPECT_EQ(!judgement.shortfall.empty(), c.refused) << judgement.shortfall;
        if (c.refused) {
            EXPECT_NE(judgement.shortfall.find("truncated"), std::string::npos) << judgement.shortfall;
        }
        EXPECT_EQ(!judgement.notes.empty() && judgement.notes.back().find("silence") != std::string::npos, c.silenceNote);
    }
}

}  // namespace
