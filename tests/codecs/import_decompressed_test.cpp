// A compressed RUX file imports through the loaded plug-in, in decompressed mode, as the PCM that
// the mpg123 tool decodes from the same frames (the encoder and decoder delay trimmed, cut at the
// header's frameCount); an uncompressed one imports as its samples; the last of 2^31 - 1 frames
// import too, where a receptor does not count them in 32 bits.
#include <gtest/gtest.h>

#include <memory>

#include "host/decompress_stream.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "platform/ids.h"
#include "tests/support/mpeg_test_support.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/test_host.h"

namespace {

class ImportDecompressedTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        std::string error;
        plugin = vorahost::Plugin::load(RUX_PLUGIN_PATH, &error);
        ASSERT_NE(plugin, nullptr) << error;
        Status status = -1;
        host->registerPlugin(*plugin, &status);  // so that NewDecompressStream finds CRUXdcmp
        ASSERT_EQ(status, 0);
    }
    void TearDown() override {
        EXPECT_EQ(plugin->exports().canUnloadNow(), 0);
        plugin.reset();
        HostTest::TearDown();
    }
    // Imports `bytes` into a new stream receptor in decompressed mode.
    Ref<vorahost::SoundStreamReceptor> import(const std::vector<uint8_t>& bytes) {
        Status status = -1;
        Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
        EXPECT_EQ(status, 0);
        Ref<IVoraReader> reader = query<IVoraReader>(agent.get());
        Ref<vorahost::MediaObject> source =
            vorahost::MediaObject::memory(std::make_shared<std::vector<uint8_t>>(bytes));
        EXPECT_EQ(reader->SetSource(source.get()), 0);
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        receptor->setMode(vorahost::DeliveryMode::Decompressed);
        EXPECT_EQ(reader->ReadToReceptor(receptor->as<IVoraReceptorSoundStream>(), &IVoraReceptorSoundStream::iid), 0);
        return receptor;
    }

    std::unique_ptr<vorahost::Plugin> plugin;
};

TEST_F(ImportDecompressedTest, ACompressedRuxFileImportsAsWhatMpg123Decodes) {
    if (!ruxtest::requireTools({"mpg123"})) return;
    for (const ruxtest::RealStream& s : ruxtest::realStreams()) {
        if (s.infoFrame || s.layer != 3) continue;  // as the host's exports write it: no Info frame
        SCOPED_TRACE(s.name);
        std::string raw = ruxtest::testTempDir() + "/" + s.name + ".import.raw", output;
        ASSERT_TRUE(ruxtest::runCommand("mpg123 -q --no-gapless -s '" + s.path + "' > '" + raw + "'", &output)) << output;
        std::vector<uint8_t> reference = ruxtest::readFileBytes(raw);
        const uint32_t pcmFrame = 2 * static_cast<uint32_t>(s.channels);
        const uint32_t trim = vorahost::kRuxCodecDelaySamples * pcmFrame;
        ASSERT_GT(reference.size(), trim + 1000 * pcmFrame);
        const uint32_t frameCount = static_cast<uint32_t>((reference.size() - trim) / pcmFrame) - 500;

        ruxtest::RuxFileBytes file;
        file.frameRate = 44100;
        file.frameCount = frameCount;
        file.channelCount = static_cast<uint16_t>(s.channels);
        file.anchors = {{100, "start"}};
        file.data = s.bytes;
        Ref<vorahost::SoundStreamReceptor> receptor = import(file.build());
        ASSERT_TRUE(receptor->hasFormat());
        const SoundFormatRecord& format = receptor->format();
        EXPECT_TRUE(format.compressorId.isNull());
        EXPECT_EQ(format.bitsPerSample, 16);
        EXPECT_EQ(format.channelCount, s.channels);
        EXPECT_EQ(format.frameCount, static_cast<int32_t>(frameCount));
        const std::vector<uint8_t>& got = receptor->bytes();
        ASSERT_EQ(got.size(), static_cast<size_t>(frameCount) * pcmFrame);
        EXPECT_TRUE(std::equal(got.begin(), got.end(), reference.begin() + trim));
    }
}

TEST_F(ImportDecompressedTest, AnUncompressedRuxFileImportsAsItsSamples) {
    ruxtest::RuxFileBytes file;
    file.frameRate = 22050;
    file.frameCount = 3000;
    file.channelCount = 2;
    file.data = ruxtest::patternBytes(3000 * 4);
    Ref<vorahost::SoundStreamReceptor> receptor = import(file.build());
    ASSERT_TRUE(receptor->hasFormat());
    EXPECT_TRUE(receptor->format().compressorId.isNull());  // the host took it for samples
    EXPECT_EQ(receptor->format().bitsPerSample, 16);
    EXPECT_TRUE(receptor->bytes() == file.data);
}

}  // namespace

// A sound of 2^31 - 1 frames (8 GiB of decoded stereo: one short stretch of frames repeated,
// nothing held) through the plug-in's reader. A stream receptor reads its last frames as the
// repetition predicts; a blocks receptor, which the plug-in fills up to the count that the
// stream's 32-bit GetEnd gives, gets kHostStatus_PastFourGiB before any block, never 4 GiB of it.
TEST_F(ImportDecompressedTest, TheLastOf2To31FramesIsReadOrARefusalSaysWhereACountIs32Bit) {
    constexpr uint64_t kStretchFrames = 32, kSamplesPerFrame = 1152, kPcmFrame = 4;
    const std::vector<uint8_t> stretch = ruxtest::repeatableStretch(kStretchFrames);
    ASSERT_FALSE(stretch.empty());
    ruxtest::RuxFileBytes file;
    file.frameRate = 48000;
    file.channelCount = 2;
    file.bitRate = 32000;
    file.frameCount = INT32_MAX;
    const std::vector<uint8_t> header = file.build();
    const uint64_t mpegFrames = (uint64_t{INT32_MAX} + vorahost::kRuxCodecDelaySamples) / kSamplesPerFrame + 2;
    const uint64_t size = header.size() + mpegFrames * (stretch.size() / kStretchFrames);
    auto readInto = [&](IVoraReceptor* receptor, const Guid& receptorId) {
        Status status = -1;
        Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
        EXPECT_EQ(status, 0);
        Ref<IVoraReader> reader = query<IVoraReader>(agent.get());
        Ref<vorahost::MediaObject> source = vorahost::MediaObject::stream(
            vorahost::makeHostObject<ruxtest::RepeatingStream>(stretch, size, header));
        EXPECT_EQ(reader->SetSource(source.get()), 0);
        return reader->ReadToReceptor(receptor, &receptorId);
    };
    auto range = [&](uint64_t start, uint64_t end) {
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        receptor->setMode(vorahost::DeliveryMode::Decompressed);
        receptor->setReadRange(start, end);
        EXPECT_EQ(readInto(receptor->as<IVoraReceptorSoundStream>(), IVoraReceptorSoundStream::iid), 0);
        return receptor->bytes();
    };
    const uint64_t period = kStretchFrames * kSamplesPerFrame * kPcmFrame;
    const uint64_t trim = uint64_t{vorahost::kRuxCodecDelaySamples} * kPcmFrame;
    const std::vector<uint8_t> second = range(period - trim, 2 * period - trim);
    ASSERT_EQ(second.size(), period);
    const uint64_t end = uint64_t{INT32_MAX} * kPcmFrame, last = end - 10000 * kPcmFrame;
    const std::vector<uint8_t> tail = range(last, UINT64_MAX);
    ASSERT_EQ(tail.size(), end - last);
    size_t wrong = 0;
    for (uint64_t i = 0; i < tail.size(); ++i) wrong += tail[i] != second[(last + trim + i) % period];
    EXPECT_EQ(wrong, 0u) << "the last frames are unlike the repetition's";

    Ref<vorahost::SoundBlocksReceptor> blocks = vorahost::makeHostObject<vorahost::SoundBlocksReceptor>();
    blocks->setMode(vorahost::DeliveryMode::Decompressed);
    EXPECT_EQ(readInto(blocks->as<IVoraReceptorSoundBlocks>(), IVoraReceptorSoundBlocks::iid),
              vorahost::kHostStatus_PastFourGiB);
    EXPECT_TRUE(blocks->fills().empty());
}
