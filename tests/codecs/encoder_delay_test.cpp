// Streams of other encoders and of other layers come out of the decompressing stream
// sample-exact: an impulse at a known sample of the source lands on that sample, and the whole
// length is there (the delay by layer and by LAME tag). A stream whose channel mode changes is
// decoded whole in one channel count, and free-format frames are decoded.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <cstring>

#include "host/decompress_stream.h"
#include "host/mpeg/data_judgement.h"
#include "host/mpeg/mpeg_header.h"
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
        const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.shortfall, vorahost::MpegShortfall::kNone);
        EXPECT_EQ(ruxtest::judgementNotes(judgement), c.shortTail ? std::vector<std::string>{"silentEnd"} : std::vector<std::string>{});
        std::vector<uint8_t> pcm;
        ASSERT_EQ(vorahost::readAll(stream.get(), &pcm), 0);
        ASSERT_EQ(pcm.size(), static_cast<size_t>(frames) * 2 * static_cast<size_t>(c.channels));
        vorahost::DecompressStreamStats stats;
        ASSERT_TRUE(vorahost::decompressStreamStats(stream.get(), &stats));
        EXPECT_EQ(stats.silentBytes != 0, c.shortTail);
        const auto* samples = reinterpret_cast<const int16_t*>(pcm.data());
        uint32_t peak = 0;
        for (uint32_t i = 0; i < static_cast<uint32_t>(frames); ++i)
            if (std::abs(samples[i * c.channels]) > std::abs(samples[peak * c.channels])) peak = i;
        EXPECT_EQ(peak, kImpulseAt);
    }
}

// The frames of a LAME stream (MPEG-1 Layer III, 44.1 kHz, 128 kbit/s, no CRC, as lame -t -b 128
// writes them): where each begins, its length, channels and main data.
struct LameFrame {
    size_t position, length;
    bool mono;
    uint32_t mainDataBegin;  // bytes of main data before the frame's own
    uint32_t mainBits;       // the frame's part2_3_length, summed over granules and channels
};

std::vector<LameFrame> lameFrames(const std::vector<uint8_t>& b) {
    std::vector<LameFrame> frames;
    for (size_t p = 0; p + 40 <= b.size();) {
        const vorahost::MpegHeader header = vorahost::readMpegHeader(vorahost::mpegHeaderAt(&b[p]));
        if (!header.valid) break;
        LameFrame f{p, header.length, header.channels() == 1, 0, 0};
        auto bits = [&](size_t at, int count) {  // `count` bits of the side info from bit `at`
            uint32_t value = 0;
            for (int i = 0; i < count; ++i, ++at) value = (value << 1) | ((b[p + 4 + at / 8] >> (7 - at % 8)) & 1);
            return value;
        };
        f.mainDataBegin = bits(0, 9);
        const int channels = f.mono ? 1 : 2;
        for (int granule = 0, at = 9 + (f.mono ? 5 : 3) + 4 * channels; granule < 2 * channels; ++granule, at += 59)
            f.mainBits += bits(at, 12);
        frames.push_back(f);
        p += f.length;
    }
    return frames;
}

// `first`'s frames, then `second`'s from its first frame that takes main data from the frames
// before it, that main data carried over into the end of `first`'s last frame (which must use
// none of its own, as the frame of a silent end does): a stream whose bit reservoir runs across
// the change from one encode to the other, as in one encode that changes its channel mode.
std::vector<uint8_t> joinedAcrossTheReservoir(std::vector<uint8_t> first, const std::vector<uint8_t>& second) {
    const std::vector<LameFrame> a = lameFrames(first), b = lameFrames(second);
    const LameFrame& last = a.back();
    const size_t room = last.length - 4 - (last.mono ? 17 : 32);
    EXPECT_GE(last.mainDataBegin * 8, last.mainBits) << "the last frame of the first encode uses its own main data";
    size_t j = 1;
    while (j < b.size() && (b[j].mainDataBegin == 0 || b[j].mainDataBegin > room || b[j].mainDataBegin > b[j - 1].length - 36))
        ++j;
    EXPECT_LT(j, b.size());
    const size_t carried = b[j].mainDataBegin;
    std::copy_n(second.begin() + static_cast<long>(b[j - 1].position + b[j - 1].length - carried), carried,
                first.begin() + static_cast<long>(last.position + last.length - carried));
    first.resize(last.position + last.length);
    first.insert(first.end(), second.begin() + static_cast<long>(b[j].position), second.end());
    return first;
}

// Mono, then stereo, then mono frames, the reservoir running across each change: one decoder
// decodes the whole stream in two channels, whatever the header says, and every frame is the
// one ffmpeg decodes (which mixes a mono frame up at -3 dB).
TEST_F(EncoderDelayTest, AStreamWhoseChannelModeChangesDecodesEveryFrameAsAFullDecodeInTwoChannels) {
    if (!ruxtest::requireTools({"lame", "sox", "ffmpeg"})) return;
    const std::string dir = ruxtest::testTempDir();
    std::string text;
    ASSERT_TRUE(ruxtest::runCommand(
        "sox -q -n -r 44100 -c 1 -b 16 '" + dir + "/mode_a.wav' synth 1 sine 440 gain -6 pad 0 0.3 && "
        "sox -q -n -r 44100 -c 2 -b 16 '" + dir + "/mode_b.wav' synth 1 sine 440 sine 660 gain -6 pad 0 0.3 && "
        "sox -q -n -r 44100 -c 1 -b 16 '" + dir + "/mode_c.wav' synth 1 sine 550 gain -6", &text))
        << text;
    const auto mp3 = [&](const char* name, const char* mode) {
        return ruxtest::readFileBytes(encode(dir + "/" + name + ".wav", std::string(name) + ".mp3",
                                             std::string("lame --quiet -t -b 128 -m ") + mode + " %s %o"));
    };
    const std::vector<uint8_t> bytes =
        joinedAcrossTheReservoir(joinedAcrossTheReservoir(mp3("mode_a", "m"), mp3("mode_b", "s")), mp3("mode_c", "m"));
    const std::vector<LameFrame> frames = lameFrames(bytes);
    const std::string joined = dir + "/mode_changes.mp3", reference = dir + "/mode_changes.raw";
    std::ofstream(joined, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(ruxtest::runCommand("ffmpeg -nostdin -loglevel error -y -i '" + joined + "' -ac 2 -f s16le '" + reference + "'", &text))
        << text;
    const std::vector<uint8_t> referenceBytes = ruxtest::readFileBytes(reference);
    ASSERT_EQ(referenceBytes.size(), frames.size() * 1152 * 4);
    const auto* expected = reinterpret_cast<const int16_t*>(referenceBytes.data());
    const int32_t soundFrames = static_cast<int32_t>(frames.size() * 1152 - vorahost::kRuxCodecDelaySamples);
    for (int32_t headerChannels : {1, 2}) {
        SCOPED_TRACE(headerChannels);
        auto source = ruxtest::openMemoryStream(bytes);
        SoundFormatRecord record = ruxRecord(bytes.size(), soundFrames, 44100, headerChannels);
        const SoundFormatRecord header = record;
        Ref<IVoraByteStream> stream = decompress(source.get(), &record);
        ASSERT_TRUE(stream);
        EXPECT_EQ(record.channelCount, 2);
        vorahost::DecompressStreamFacts facts;
        ASSERT_TRUE(vorahost::decompressStreamFacts(stream.get(), &facts));
        ASSERT_EQ(facts.index->frameCount(), frames.size());
        const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.shortfall, vorahost::MpegShortfall::kNone);
        EXPECT_EQ(ruxtest::judgementNotes(judgement), std::vector<std::string>{"channelModeChanges"});
        EXPECT_EQ(judgement.deliveredChannels, 2);
        std::vector<uint8_t> pcm;
        ASSERT_EQ(vorahost::readAll(stream.get(), &pcm), 0);
        ASSERT_EQ(pcm.size(), static_cast<size_t>(soundFrames) * 4);
        const auto* s = reinterpret_cast<const int16_t*>(pcm.data());
        size_t changes = 0;
        for (size_t f = 0; f < frames.size(); ++f) {
            if (f > 0 && frames[f].mono != frames[f - 1].mono) ++changes;
            const double gain = frames[f].mono ? 0.70710678 : 1.0;
            double worst = 0;
            for (size_t i = f * 1152; i < (f + 1) * 1152; ++i) {
                if (i < vorahost::kRuxCodecDelaySamples) continue;
                const size_t at = i - vorahost::kRuxCodecDelaySamples;
                for (size_t c = 0; c < 2; ++c)
                    worst = std::max(worst, std::fabs(s[2 * at + c] * gain - expected[2 * i + c]));
            }
            ASSERT_LE(worst, 1.5) << "frame " << f << (frames[f].mono ? " (mono)" : " (stereo)");
        }
        EXPECT_EQ(changes, 2u);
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
        const vorahost::MpegDataJudgement judgement = vorahost::judgeMpegData(header, facts);
        EXPECT_EQ(judgement.soundFrames, static_cast<uint64_t>(sound));
        EXPECT_EQ(judgement.shortfall, c.refused ? vorahost::MpegShortfall::kTruncated : vorahost::MpegShortfall::kNone);
        EXPECT_EQ(judgement.silentEnd, c.silenceNote);
    }
}

}  // namespace
