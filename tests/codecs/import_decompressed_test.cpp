// A compressed RUX file imports through the loaded plug-in, in decompressed mode, as the PCM that
// the mpg123 tool decodes from the same frames (the encoder and decoder delay trimmed, cut at the
// header's frameCount); an uncompressed one imports as its samples.
#include <gtest/gtest.h>

#include <memory>

#include "host/decompress_stream.h"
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
