// Real streams made at test time by sox, lame and ffmpeg (MPEG-1, MPEG-2 and MPEG 2.5 Layer III,
// mono and stereo, CBR and VBR, with CRC; Layer II from ffmpeg): the scanner agrees with ffprobe
// on every frame, the companion decoder agrees with the mpg123 tool, the plug-in's Seek lands on
// the frame and remainder of a full decode, and the host's decompressing stream is bit-identical
// to a full decode after a seek to any sample, up to the last of the 2^31 - 1 frames a header counts.
#include <gtest/gtest.h>
#include <lame/lame.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <unistd.h>

#include "decompress/frame_scanner.h"
#include "decompress/mpeg_bit_reader.h"
#include "host/codecs/audio_decoder.h"
#include "host/byte_streams.h"
#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::RealStream;

struct ScannedFrame {
    uint32_t position, length;
    uint32_t samples;
    int mode;
};

std::vector<ScannedFrame> scanAll(const std::vector<uint8_t>& bytes, bool check) {
    std::vector<ScannedFrame> frames;
    auto stream = ruxtest::openMemoryStream(bytes);
    rux::MpegBitReader reader(stream.get());
    rux::MpegFrameHeader header{};
    while (rux::ScanFrameHeader(reader, header, check) == 0) {
        int64_t next = header.nextFrameBitPos;
        if (!check) {  // the length, as check mode would compute it
            double f = header.sampleRateKHz / (header.isMpeg25 + 1);
            int32_t s = rux::kSlotBits[header.layer];
            int64_t slots = static_cast<int64_t>((static_cast<double>(header.bitrateKbps) / s) * (header.samplesPerFrame / f));
            next = header.headerBitPos + (slots + header.paddingBit) * s;
        }
        frames.push_back({static_cast<uint32_t>(header.headerBitPos / 8),
                          static_cast<uint32_t>((next - header.headerBitPos) / 8), header.samplesPerFrame,
                          header.mode});
        if (!reader.SeekBit(next)) break;
    }
    return frames;
}

bool startsWithInfoTag(const std::vector<uint8_t>& bytes, const ScannedFrame& frame) {
    for (uint32_t at = frame.position + 4; at + 4 <= frame.position + frame.length && at < frame.position + 64; ++at)
        if (std::memcmp(&bytes[at], "Xing", 4) == 0 || std::memcmp(&bytes[at], "Info", 4) == 0) return true;
    return false;
}

// Every byte the companion decoder gives from the start of the stream.
std::vector<uint8_t> decodeAll(const std::vector<uint8_t>& bytes, uint32_t capacity = 65536) {
    auto stream = ruxtest::openMemoryStream(bytes);
    Ref<vorahost::AudioDecoder> decoder = vorahost::makeHostObject<vorahost::AudioDecoder>();
    std::vector<uint8_t> out;
    EXPECT_EQ(decoder->Start(stream.get(), &kDecoderInputId, nullptr), 0);
    std::vector<uint8_t> buffer(capacity);
    for (;;) {
        uint32_t n = capacity;
        Status status = decoder->Process(buffer.data(), &n);
        if (status == kVoraStatus_EndOfData) {
            EXPECT_EQ(n, 0u);
            break;
        }
        EXPECT_EQ(status, 0);
        if (status != 0 || n == 0) break;
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    EXPECT_EQ(decoder->Stop(stream.get(), nullptr), 0);
    return out;
}

class RealStreamTest : public ruxtest::HostTest {
protected:
    // A record as the RUX reader fills it for compressed data, completed by the host.
    SoundFormatRecord ruxRecord(const RealStream& s, int32_t frameCount, int32_t rate) {
        SoundFormatRecord r;
        std::memset(&r, 0, sizeof r);
        r.dataOffset = 0;
        r.dataLength = static_cast<int32_t>(s.bytes.size());
        r.dataEnd = r.dataLength;
        r.frameEnd = r.frameCount = frameCount;
        r.frameRate = rate;
        r.byteRate = 16000;
        r.compressorId = kSampleType_RUX;
        r.bytesPerSample = 2;
        r.channelCount = s.channels;
        r.bytesPerFrame = 2 * s.channels;
        r.sampleType = kSampleType_RUX;
        r.compressorData.rux.compressedLength = r.dataLength;
        return r;
    }
    Ref<IVoraByteStream> decompressStream(IVoraByteStream* source, SoundFormatRecord* record) {
        Ref<IVoraSoundServices> services;
        EXPECT_EQ(host->callback()->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid,
                                                   services.putVoid()),
                  0);
        Ref<IVoraByteStream> stream;
        Status status = services->NewDecompressStream(&record->compressorId, record, source, 0, record, stream.put());
        EXPECT_EQ(status, 0);
        if (stream) {
            EXPECT_EQ(stream->Open(0, 2), 0);
        }
        return stream;
    }
};

TEST_F(RealStreamTest, TheScannerFindsEveryFrameThatFfprobeLists) {
    for (const RealStream& s : ruxtest::realStreams()) {
        SCOPED_TRACE(s.name);
        std::vector<ruxtest::ProbePacket> packets = ruxtest::probePackets(s.path);
        ASSERT_GT(packets.size(), 10u);
        std::vector<ScannedFrame> checked = scanAll(s.bytes, true);
        std::vector<ScannedFrame> all = scanAll(s.bytes, false);
        ASSERT_FALSE(checked.empty());
        // The encoder's info frame is a valid frame to the scanner; ffprobe takes it as a header.
        size_t first = 0;
        if (s.infoFrame) {
            EXPECT_TRUE(startsWithInfoTag(s.bytes, checked[0]));
            EXPECT_EQ(checked[0].position, 0u);
            first = 1;
        }
        EXPECT_EQ(packets.front().position, checked[first].position);
        // Check mode never accepts the last frame: no sync follows it.
        ASSERT_EQ(checked.size() - first, packets.size() - 1);
        ASSERT_EQ(all.size() - first, packets.size());
        for (size_t i = 0; i < packets.size(); ++i) {
            if (i + 1 < packets.size()) {
                ASSERT_EQ(checked[first + i].position, packets[i].position) << "frame " << i;
                ASSERT_EQ(checked[first + i].length, packets[i].size) << "frame " << i;
            }
            ASSERT_EQ(all[first + i].position, packets[i].position) << "frame " << i;
            ASSERT_EQ(all[first + i].length, packets[i].size) << "frame " << i;
        }
        EXPECT_EQ(checked.front().samples, s.layer == 2 || s.mpeg1 ? 1152u : 576u);
        EXPECT_EQ(checked.front().mode == 3, s.channels == 1);
    }
}

TEST_F(RealStreamTest, TheDecoderDecodesEveryFrameAsTheMpg123ToolDoes) {
    if (!ruxtest::requireTools({"mpg123"})) return;
    for (const RealStream& s : ruxtest::realStreams()) {
        SCOPED_TRACE(s.name);
        std::vector<ScannedFrame> all = scanAll(s.bytes, false);
        std::vector<uint8_t> decoded = decodeAll(s.bytes);
        const size_t frameBytes = static_cast<size_t>(all.front().samples) * 2 * s.channels;
        EXPECT_EQ(decoded.size(), all.size() * frameBytes);  // every frame, the info frame included
        // Small buffers split frames across calls and change nothing.
        EXPECT_EQ(decodeAll(s.bytes, 1001), decoded);
        std::string raw = ruxtest::testTempDir() + "/" + s.name + ".raw", output;
        ASSERT_TRUE(ruxtest::runCommand("mpg123 -q --no-gapless --no-infoframe -F -s '" + s.path + "' > '" + raw + "'",
                                        &output))
            << output;
        std::vector<uint8_t> reference = ruxtest::readFileBytes(raw);
        ASSERT_EQ(reference.size(), decoded.size());
        EXPECT_TRUE(reference == decoded);
    }
}

TEST_F(RealStreamTest, SeekLandsOnTheFrameAndRemainderOfAFullDecode) {
    host->registerPlugin(ruxtest::linkedPlugin());
    Ref<IVoraUnknown> instance = newInstance(kClassId_CRUXdcmp);
    Ref<IVoraSoundDecompress> decompress = query<IVoraSoundDecompress>(instance.get());
    for (const RealStream& s : ruxtest::realStreams()) {
        SCOPED_TRACE(s.name);
        std::vector<ScannedFrame> all = scanAll(s.bytes, false);
        std::vector<uint8_t> decoded = decodeAll(s.bytes);
        const uint32_t frameBytes = all.front().samples * 2 * static_cast<uint32_t>(s.channels);
        ASSERT_EQ(decoded.size(), all.size() * frameBytes);
        auto stream = ruxtest::openMemoryStream(s.bytes);
        ASSERT_EQ(decompress->Start(nullptr, stream.get(), nullptr, nullptr), 0);
        std::mt19937 random(7);
        std::vector<uint32_t> offsets = {0, 1, frameBytes - 1, frameBytes, frameBytes + 2,
                                         static_cast<uint32_t>(decoded.size()) - frameBytes - 1};
        for (int i = 0; i < 40; ++i)
            offsets.push_back(random() % static_cast<uint32_t>(decoded.size() - frameBytes));
        for (uint32_t offset : offsets) {
            uint32_t remainder = UINT32_MAX;
            ASSERT_EQ(decompress->Seek(offset, stream.get(), nullptr, &remainder), 0) << offset;
            size_t frame = offset / frameBytes;
            EXPECT_EQ(remainder, offset % frameBytes) << offset;
            EXPECT_EQ(stream->positionRaw(), all[frame].position) << offset;
            // The decoder now starts at that frame: its first output is that frame's slot.
            std::vector<uint8_t> out(frameBytes);
            uint32_t n = frameBytes;
            ASSERT_EQ(decompress->Process(out.data(), &n), 0);
            EXPECT_EQ(n, frameBytes);
        }
        // The last frame and beyond: EndOfData.
        uint32_t remainder = 0;
        EXPECT_EQ(decompress->Seek(static_cast<uint32_t>(decoded.size()) - 1, stream.get(), nullptr, &remainder),
                  kVoraStatus_EndOfData);
        EXPECT_EQ(decompress->Seek(static_cast<uint32_t>(decoded.size()) + 5, stream.get(), nullptr, &remainder),
                  kVoraStatus_EndOfData);
        ASSERT_EQ(decompress->Stop(stream.get(), nullptr), 0);
    }
}

TEST_F(RealStreamTest, TheDecompressStreamIsBitIdenticalToAFullDecodeFromAnySample) {
    host->registerPlugin(ruxtest::linkedPlugin());
    for (const RealStream& s : ruxtest::realStreams()) {
        SCOPED_TRACE(s.name);
        std::vector<ScannedFrame> all = scanAll(s.bytes, false);
        std::vector<uint8_t> decoded = decodeAll(s.bytes);
        const uint32_t spf = all.front().samples;
        const uint32_t pcmFrame = 2 * static_cast<uint32_t>(s.channels);
        // Layer II: the filter bank's 481 samples; Layer III: LAME's 576 (untagged, or as its tag
        // says) and the decoder's 529, after the Info frame.
        const uint32_t delay = s.layer == 2 ? 481 : vorahost::kRuxCodecDelaySamples + (s.infoFrame ? spf : 0);
        const uint32_t trim = delay * pcmFrame;
        const int32_t frameCount = static_cast<int32_t>((decoded.size() - trim) / pcmFrame) - 300;
        auto source = ruxtest::openMemoryStream(s.bytes);
        SoundFormatRecord record = ruxRecord(s, frameCount, 44100);
        Ref<IVoraByteStream> stream = decompressStream(source.get(), &record);
        ASSERT_TRUE(stream);
        // The target record describes the decoded sound.
        EXPECT_TRUE(record.compressorId.isNull());
        EXPECT_EQ(record.bitsPerSample, 16);
        EXPECT_EQ(record.channelCount, s.channels);
        EXPECT_EQ(record.bytesPerFrame, static_cast<int32_t>(pcmFrame));
        EXPECT_EQ(record.frameCount, frameCount);
        EXPECT_EQ(record.dataLength, frameCount * static_cast<int32_t>(pcmFrame));
        uint32_t end = 0;
        ASSERT_EQ(stream->GetEnd(&end), 0);
        ASSERT_EQ(end, static_cast<uint32_t>(record.dataLength));

        // The whole stream, read on from the start in odd-sized pieces: the full decode, trimmed.
        std::vector<uint8_t> reference;
        std::vector<uint8_t> piece(3001);
        for (;;) {
            uint32_t got = 0;
            Status status = stream->Read(piece.data(), static_cast<uint32_t>(piece.size()), &got);
            if (status == kVoraStatus_EndOfData) break;
            ASSERT_EQ(status, 0);
            reference.insert(reference.end(), piece.begin(), piece.begin() + got);
        }
        ASSERT_EQ(reference.size(), end);
        ASSERT_TRUE(std::equal(reference.begin(), reference.end(), decoded.begin() + trim));

        // From many samples, after a seek: bit-identical to the full decode.
        const uint32_t frames = end / pcmFrame;
        std::mt19937 random(11);
        std::vector<uint32_t> samples = {0, 1, spf - 1, spf, 20 * spf - 1105, 20 * spf, 20 * spf + 1,
                                         frames / 2, frames - 1};
        for (int i = 0; i < 40; ++i) samples.push_back(random() % frames);
        std::shuffle(samples.begin(), samples.end(), random);  // backward and forward jumps
        const auto stats = [&] {  // as they are now
            vorahost::DecompressStreamStats now;
            EXPECT_TRUE(vorahost::decompressStreamStats(stream.get(), &now));
            return now;
        };
        for (uint32_t sample : samples) {
            ASSERT_EQ(stream->SetPosition(sample * pcmFrame), 0);
            std::vector<uint8_t> got(std::min<size_t>(4 * spf * pcmFrame, end - sample * pcmFrame));
            uint32_t n = 0;
            ASSERT_EQ(stream->Read(got.data(), static_cast<uint32_t>(got.size()), &n), 0);
            ASSERT_EQ(n, got.size());
            ASSERT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + sample * pcmFrame))
                << "from sample " << sample << " (restart frame " << stats().lastRestartFrame << ", pre-roll "
                << stats().lastPrerollFrames << ")";
            EXPECT_LE(stats().lastPrerollFrames, 10u);
        }
        EXPECT_GT(stats().restarts, 20u);
        EXPECT_EQ(stats().seekMismatches, 0u);
        // Past the end.
        ASSERT_EQ(stream->SetPosition(end), 0);
        uint32_t n = 7;
        EXPECT_EQ(stream->Read(piece.data(), 10, &n), kVoraStatus_EndOfData);
        EXPECT_EQ(n, 0u);
    }
}

TEST_F(RealStreamTest, ADecompressStreamLongerThanItsFramesEndsInSilence) {
    host->registerPlugin(ruxtest::linkedPlugin());
    const RealStream& s = ruxtest::realStreams().front();
    std::vector<uint8_t> decoded = decodeAll(s.bytes);
    auto source = ruxtest::openMemoryStream(s.bytes);
    const uint32_t pcmFrame = 2 * static_cast<uint32_t>(s.channels);
    const int32_t frameCount = static_cast<int32_t>(decoded.size() / pcmFrame) + 1000;
    SoundFormatRecord record = ruxRecord(s, frameCount, 44100);
    Ref<IVoraByteStream> stream = decompressStream(source.get(), &record);
    ASSERT_TRUE(stream);
    std::vector<uint8_t> all;
    ASSERT_EQ(vorahost::readAll(stream.get(), &all), 0);
    ASSERT_EQ(all.size(), static_cast<size_t>(frameCount) * pcmFrame);
    EXPECT_TRUE(std::all_of(all.end() - 1000 * pcmFrame, all.end(), [](uint8_t b) { return b == 0; }));
}

// The frames the index holds are the sound: a decoder that runs out of them (the file shrank
// after it was indexed) fails the read, where silence would pass for the rest.
TEST_F(RealStreamTest, ADecompressStreamWhoseDataShrinksWhileItIsReadFailsTheRead) {
    host->registerPlugin(ruxtest::linkedPlugin());
    const RealStream& s = ruxtest::realStreams().front();
    const std::string path = ruxtest::testTempDir() + "/shrinking.mp3";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()),
                                                static_cast<std::streamsize>(s.bytes.size()));
    Ref<vorahost::FileStream> source = vorahost::makeHostObject<vorahost::FileStream>(path);
    ASSERT_EQ(source->openRaw(0, 1), 0);
    const size_t decodedFrames = decodeAll(s.bytes).size() / (2 * static_cast<size_t>(s.channels));
    SoundFormatRecord record = ruxRecord(s, static_cast<int32_t>(decodedFrames - 2000), 44100);
    Ref<IVoraByteStream> stream = decompressStream(source.get(), &record);
    ASSERT_TRUE(stream);
    std::vector<uint8_t> piece(4096);
    uint32_t got = 0;
    ASSERT_EQ(stream->Read(piece.data(), static_cast<uint32_t>(piece.size()), &got), 0);
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(s.bytes.size() / 3)), 0);
    std::vector<uint8_t> rest;
    EXPECT_EQ(vorahost::readAll(stream.get(), &rest), vorahost::kHostStatus_FramesRanOut);
}

// The host's encoder delay: libmp3lame at its defaults, as the export side uses it.
TEST(EncoderDelay, LameDelaysBy576SamplesAtEveryRate) {
    for (int rate : {44100, 48000, 32000, 24000, 22050, 16000, 11025, 8000}) {
        for (int channels : {1, 2}) {
            lame_global_flags* lame = lame_init();
            ASSERT_NE(lame, nullptr);
            lame_set_in_samplerate(lame, rate);
            lame_set_num_channels(lame, channels);
            lame_set_bWriteVbrTag(lame, 0);
            ASSERT_EQ(lame_init_params(lame), 0);
            EXPECT_EQ(lame_get_encoder_delay(lame), 576) << rate << " " << channels;
            lame_close(lame);
        }
    }
}

// An impulse at a known sample comes out of the decompressing stream at that sample.
TEST_F(RealStreamTest, TheTrimmedDelayPutsTheSoundWhereItWas) {
    if (!ruxtest::requireTools({"lame"})) return;
    host->registerPlugin(ruxtest::linkedPlugin());
    for (int rate : {44100, 24000}) {
        SCOPED_TRACE(rate);
        const uint32_t frames = static_cast<uint32_t>(rate) * 2, at = 20011;
        std::vector<int16_t> pcm(frames * 2, 0);
        for (int k = -2; k <= 2; ++k) pcm[(at + k) * 2] = pcm[(at + k) * 2 + 1] = static_cast<int16_t>(k == 0 ? 20000 : 8000);
        std::string raw = ruxtest::testTempDir() + "/impulse_" + std::to_string(rate) + ".raw";
        std::string mp3 = raw + ".mp3", output;
        {
            std::FILE* file = std::fopen(raw.c_str(), "wb");
            ASSERT_NE(file, nullptr);
            std::fwrite(pcm.data(), 2, pcm.size(), file);
            std::fclose(file);
        }
        // -t: no Info frame, as the host's exports write none.
        ASSERT_TRUE(ruxtest::runCommand("lame --quiet -r -s " + std::to_string(rate / 1000.0) +
                                            " --bitwidth 16 --signed --little-endian -m s -t -b 128 --resample " +
                                            std::to_string(rate / 1000.0) + " '" + raw + "' '" + mp3 + "'",
                                        &output))
            << output;
        RealStream s{"impulse", mp3, ruxtest::readFileBytes(mp3), false, 3, 2, rate > 24000};
        auto source = ruxtest::openMemoryStream(s.bytes);
        SoundFormatRecord record = ruxRecord(s, static_cast<int32_t>(frames), rate);
        Ref<IVoraByteStream> stream = decompressStream(source.get(), &record);
        ASSERT_TRUE(stream);
        EXPECT_EQ(record.frameRate, rate);
        std::vector<uint8_t> bytes;
        ASSERT_EQ(vorahost::readAll(stream.get(), &bytes), 0);
        ASSERT_EQ(bytes.size(), frames * 4u);
        const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
        uint32_t peak = 0;
        for (uint32_t i = 0; i < frames; ++i)
            if (std::abs(samples[2 * i]) > std::abs(samples[2 * peak])) peak = i;
        EXPECT_EQ(peak, at);
    }
}

TEST_F(RealStreamTest, TheDecoderStates) {
    const RealStream& s = ruxtest::realStreams().front();
    auto stream = ruxtest::openMemoryStream(s.bytes);
    Ref<vorahost::AudioDecoder> decoder = vorahost::makeHostObject<vorahost::AudioDecoder>();
    uint8_t buffer[64];
    uint32_t n = sizeof buffer;
    EXPECT_EQ(decoder->Process(buffer, &n), kVoraStatus_NotOpen);
    EXPECT_EQ(n, 0u);
    Guid other = kClassId_CRUXdcmp;
    EXPECT_NE(decoder->Start(stream.get(), &other, nullptr), 0);
    EXPECT_EQ(decoder->Stop(stream.get(), nullptr), 0);  // also when not started
    ASSERT_EQ(decoder->Start(stream.get(), &kDecoderInputId, nullptr), 0);
    n = sizeof buffer;
    EXPECT_EQ(decoder->Process(buffer, &n), 0);
    EXPECT_EQ(n, sizeof buffer);
    EXPECT_EQ(decoder->Idle(), 0);
    EXPECT_EQ(decoder->Stop(stream.get(), nullptr), 0);
    EXPECT_EQ(decoder->Stop(stream.get(), nullptr), 0);
}

}  // namespace

// Every frame a header can count (2^31 - 1: 8 GiB of decoded stereo) is reached. Past the 4 GiB
// that the plug-in's Seek counts, the host's frame index restarts the decoder itself, as exact as
// any restart. The sound is one short stretch repeated, whose decode is known without decoding it
// all: every repetition after the first decodes as the second does.
TEST_F(RealStreamTest, ADecompressStreamReachesEveryFrameAHeaderCounts) {
    host->registerPlugin(ruxtest::linkedPlugin());
    constexpr uint64_t kStretchFrames = 32, kSamplesPerFrame = 1152, kPcmFrame = 4;
    const std::vector<uint8_t> stretch = ruxtest::repeatableStretch(kStretchFrames);
    ASSERT_FALSE(stretch.empty());
    const uint64_t trim = uint64_t{vorahost::kRuxCodecDelaySamples} * kPcmFrame;
    const uint64_t mpegFrames = (uint64_t{INT32_MAX} + vorahost::kRuxCodecDelaySamples) / kSamplesPerFrame + 2;
    Ref<ruxtest::RepeatingStream> source =
        vorahost::makeHostObject<ruxtest::RepeatingStream>(stretch, mpegFrames * stretch.size() / kStretchFrames);
    ASSERT_EQ(source->openRaw(0, 2), 0);
    SoundFormatRecord record = ruxRecord({"repeated", "", stretch, false, 3, 2, true}, INT32_MAX, 48000);
    record.dataLength = record.dataEnd = static_cast<int32_t>(mpegFrames * stretch.size() / kStretchFrames);
    Ref<IVoraByteStream> stream = decompressStream(source.get(), &record);
    ASSERT_TRUE(stream);
    vorahost::ByteStream* own = vorahost::ByteStream::from(stream.get());
    ASSERT_NE(own, nullptr);
    // The interface's 32-bit end cannot say the length, and says so; the host's end is all of it.
    uint32_t end32 = 0;
    EXPECT_EQ(stream->GetEnd(&end32), vorahost::kHostStatus_PastFourGiB);
    uint64_t end = 0;
    ASSERT_EQ(own->endRaw(&end), 0);
    ASSERT_EQ(end, uint64_t{INT32_MAX} * kPcmFrame);

    auto readAt = [&](uint64_t position, uint64_t count, std::vector<uint8_t>* bytes) {
        bytes->assign(count, 0);
        if (own->seekRaw(position) != 0) return false;
        for (uint64_t done = 0; done < count;) {
            uint32_t got = 0;
            if (own->readRaw(bytes->data() + done, static_cast<uint32_t>(count - done), &got) != 0 || got == 0)
                return false;
            done += got;
        }
        return true;
    };
    // The second repetition, decoded on from the start: decoded bytes [period, 2 x period). (The
    // cases jump further than the stream decodes on, 16 frames, so that each one restarts.)
    const uint64_t period = kStretchFrames * kSamplesPerFrame * kPcmFrame;
    std::vector<uint8_t> second;
    ASSERT_TRUE(readAt(period - trim, period, &second));
    auto stats = [&] {
        vorahost::DecompressStreamStats now;
        EXPECT_TRUE(vorahost::decompressStreamStats(stream.get(), &now));
        return now;
    };

    struct Case {
        const char* name;
        uint64_t frame;   // of the sound
        uint64_t frames;  // read from there
        bool byIndex;     // restarted by the host's index (else by the plug-in's Seek)
    };
    constexpr uint64_t k4GiBFrame = (uint64_t{1} << 30) - vorahost::kRuxCodecDelaySamples;  // decoded byte 2^32
    const Case cases[] = {
        {"a restart the plug-in's Seek counts, just before 4 GiB", k4GiBFrame - 60000, 3000, false},
        {"a read across 4 GiB of decoded bytes", k4GiBFrame - 30000, 60000, false},
        {"a restart just past 4 GiB", k4GiBFrame + 60000, 3000, true},
        {"the middle of the second 4 GiB", uint64_t{3} << 29, 5000, true},
        {"back before 4 GiB", 1000000, 2000, false},
        {"the last frames", uint64_t{INT32_MAX} - 4000, 4000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vorahost::DecompressStreamStats before = stats();
        std::vector<uint8_t> got;
        ASSERT_TRUE(readAt(c.frame * kPcmFrame, c.frames * kPcmFrame, &got));
        const vorahost::DecompressStreamStats after = stats();
        EXPECT_EQ(after.restarts - before.restarts, c.byIndex ? 0u : 1u);
        EXPECT_EQ(after.indexRestarts - before.indexRestarts, c.byIndex ? 1u : 0u);
        EXPECT_LE(after.lastPrerollFrames, 10u);
        size_t wrong = 0;
        for (uint64_t i = 0; i < got.size(); ++i) wrong += got[i] != second[(c.frame * kPcmFrame + trim + i) % period];
        EXPECT_EQ(wrong, 0u) << "bytes unlike the repetition's, from frame " << c.frame;
    }
    EXPECT_EQ(stats().seekMismatches, 0u);
    // The end is the header's last frame.
    uint32_t got = 7;
    uint8_t byte = 0;
    EXPECT_EQ(own->readRaw(&byte, 1, &got), kVoraStatus_EndOfData);
    EXPECT_EQ(own->positionRaw(), end);
}
