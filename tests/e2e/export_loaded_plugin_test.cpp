// Export through the built plug-in, loaded with dlopen as a host loads it: sound files with cue
// points become RUX files whose header and anchors are checked against the layout by the tests'
// own parser, and whose MPEG frames are walked here and checked with ffprobe and mpg123.
#include <algorithm>

#include "host/codecs/sound_file_reader.h"
#include "host/dictionary.h"
#include "host/media_object.h"
#include "host/mpeg/mpeg_header.h"
#include "host/receptors.h"
#include "platform/agent_interfaces.h"
#include "tests/support/export_rux_parser.h"
#include "tests/support/export_sound_files.h"
#include "tests/support/test_host.h"

namespace {

using ruxtest::ParsedRux;
using ruxtest::TestCue;
using vorahost::KeyedDictionary;

// MPEG audio Layer III frames walked from their headers alone, through the host's header table.
struct FrameWalk {
    // Stays false on each early return, so a walk that stops at a bad header still reports the
    // frames counted so far, but not as whole.
    bool whole = false;  // the frames end exactly at the end of the data
    size_t frames = 0;
    int version = 0;     // 1, 2 or 25
    int bitRate = 0;     // kbit/s of the first frame
    // In Hz, from the first frame only, as are version and bitRate. Later frames are not compared
    // with them.
    int frameRate = 0;
};

// Steps from header to header by each frame's own computed length and never searches for a sync,
// so one stray byte between frames ends the walk. Empty data gives whole = true with frames = 0
// and version 0, so a caller must also check a count or one of the first frame's values.
FrameWalk walkFrames(const std::vector<uint8_t>& data) {
    FrameWalk walk;
    size_t at = 0;
    // A header takes four bytes, and the bound keeps the read inside the data. One to three bytes
    // left over end the loop with at below the size, which makes whole false.
    while (at + 4 <= data.size()) {
        const vorahost::MpegHeader h = vorahost::readMpegHeader(vorahost::mpegHeaderAt(&data[at]));
        if (!h.valid || h.layer != 3) return walk;  // Layer III only
        if (walk.frames == 0) {
            // The order of the tests matters: a header with neither the mpeg1 nor the mpeg25 flag
            // counts as version 2.
            walk.version = h.mpeg1 ? 1 : h.mpeg25 ? 25 : 2;
            walk.bitRate = h.bitrateKbps;
            walk.frameRate = h.rateHz;
        }
        ++walk.frames;
        // The step may pass the end of the data. If the last frame is cut short, at ends beyond
        // data.size() and the equality below fails. The loop moves on only because a valid header
        // has a length above zero.
        at += h.length;
    }
    walk.whole = at == data.size();
    return walk;
}

// Gives each test a freshly loaded plug-in and a scratch folder. Tests export through exportFile,
// parse the result, then use expectHeaderBasics and walkFrames for the checks they share. Objects
// made by the plug-in must be local to the test, because TearDown asks whether the library can be
// unloaded.
class LoadedExportTest : public ruxtest::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        // A missing tool fails the test instead of skipping it. A fatal failure here leaves SetUp
        // before the plug-in is loaded; the test body is then not run, but TearDown is.
        for (const char* tool : {"sox", "ffprobe", "mpg123"}) ASSERT_TRUE(ruxtest::toolAvailable(tool));
        std::string error;
        plugin = vorahost::Plugin::load(RUX_PLUGIN_PATH, &error);
        ASSERT_NE(plugin, nullptr) << error;
        folder = ruxtest::scratchFolder();
    }
    void TearDown() override {
        // The pointer is null when SetUp stopped early. Otherwise the test body has returned and
        // its local references are gone, so an answer other than 0 points to an object still held.
        // The question has to come before the reset that drops the plug-in.
        if (plugin) {
            EXPECT_EQ(plugin->exports().canUnloadNow(), 0);
        }
        plugin.reset();
        HostTest::TearDown();
    }

    // Exports `sound` to `rux` with the writer's preferences changed by `prefer`.
    template <class Prefer>
    Status exportFile(const std::string& sound, const std::string& rux, Prefer prefer) {
        // Each step hands back its own status at once, so a test sees the first failure unchanged.
        // The references are all locals and are released on every return path, as the unload check
        // in TearDown needs.
        Status status = 0;
        Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
        if (status != 0) return status;
        Ref<IVoraWriter> writer = vorahost::queryInstance<IVoraWriter>(agent.get(), &status);
        if (status != 0) return status;
        Ref<IVoraKeyedDictionary> preferences;
        // The dictionary is changed in place and no call gives it back, so the changes must reach
        // the writer through this same object. They have to be made before WriteToTarget.
        if ((status = writer->GetPreferences(preferences.put())) != 0) return status;
        prefer(*KeyedDictionary::from(preferences.get()));
        Ref<vorahost::SoundFileReader> reader = vorahost::makeHostObject<vorahost::SoundFileReader>(sound);
        if ((status = writer->SetSource(reader.get())) != 0) return status;
        Ref<vorahost::MediaObject> target = vorahost::MediaObject::file(rux);
        return writer->WriteToTarget(target.get());
    }
    Status exportFile(const std::string& sound, const std::string& rux) {
        return exportFile(sound, rux, [](KeyedDictionary&) {});
    }

    // The data part of a RUX file as an .mp3 file, for the tools.
    std::string dataAsMp3(const ParsedRux& rux) {
        // The name is fixed, so each call replaces the file of the call before. Run the tools on
        // one export before asking for the next.
        const std::string path = folder + "data.mp3";
        ruxtest::writeBytes(path, rux.data);
        return path;
    }

    void expectHeaderBasics(const ParsedRux& rux) {
        // A fatal failure leaves only this helper; the calling test carries on with its own
        // checks.
        ASSERT_TRUE(rux.complete);
        EXPECT_EQ(rux.version, 3u);
        EXPECT_EQ(rux.magic, "KWOB");
        // Each anchor adds 36 bytes, 32 of them its label. With three anchors the header size is
        // 320 + 108 = 428 and the data starts at 432; with none they are 320 and 324.
        EXPECT_EQ(rux.headerSize, 320u + 36u * rux.anchorCount);
        EXPECT_EQ(rux.dataOffset, rux.headerSize + 4u);
        EXPECT_EQ(std::memcmp(rux.codecClassId, ruxtest::kStoredCodecClassId, 16), 0);
        EXPECT_EQ(std::count(rux.reserved, rux.reserved + 8, 0), 8);
        EXPECT_FALSE(rux.notice.empty());
        EXPECT_TRUE(rux.noticeZeroFilled);
        EXPECT_EQ(rux.rangeStart, 0xFFFFFFFFu);  // no marked range
        EXPECT_EQ(rux.rangeEnd, 0xFFFFFFFFu);
    }

    std::unique_ptr<vorahost::Plugin> plugin;
    std::string folder;
};

TEST_F(LoadedExportTest, WavWithCuePointsBecomesMpegRuxAtTheDefaultPreferences) {
    const std::string wav = folder + "cues.wav";
    const std::string rux = folder + "cues.rux";
    ASSERT_TRUE(ruxtest::makeTone(wav, 44100, 2, 16, 3.0));
    // Cue positions are frames of the 44100 Hz source, while the file stores milliseconds, so the
    // lower export rate does not change the expected times: 99225 / 44100 is 2.25 s, or 2250.
    ASSERT_TRUE(ruxtest::addWavCues(wav, {{0, "start"}, {44100, "one second"}, {99225, "a label that is longer than thirty-two bytes"}}));
    ASSERT_EQ(exportFile(wav, rux), 0);

    const ParsedRux parsed = ruxtest::parseRux(ruxtest::readBytes(rux));
    expectHeaderBasics(parsed);
    // The writer's defaults: 22050 frames per second, MPEG audio at the host's 64 kbit/s.
    EXPECT_EQ(parsed.frameRate, 22050u);
    EXPECT_EQ(parsed.bitRate, 64000u);
    // Three seconds are 132300 source frames, halved to 66150 at 22050. The tolerance leaves one
    // frame for the resampler's rounding.
    EXPECT_NEAR(parsed.frameCount, 66150.0, 1.0);
    EXPECT_EQ(parsed.bytesPerSample, 2);
    EXPECT_EQ(parsed.channelCount, 2);
    ASSERT_EQ(parsed.anchorCount, 3u);
    EXPECT_EQ(parsed.anchors[0].timeMs, 0u);
    EXPECT_EQ(parsed.anchors[0].label, "start");
    EXPECT_EQ(parsed.anchors[1].timeMs, 1000u);
    EXPECT_EQ(parsed.anchors[1].label, "one second");
    EXPECT_EQ(parsed.anchors[2].timeMs, 2250u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(parsed.anchors[2].rawLabel), 32),
              "a label that is longer than thir");  // 32 bytes, no terminator

    const FrameWalk walk = walkFrames(parsed.data);
    EXPECT_TRUE(walk.whole) << "the data is whole MPEG audio frames, nothing else";
    // 22050 Hz is one of the MPEG-2 sampling rates; MPEG-1 starts at 32000.
    EXPECT_EQ(walk.version, 2);
    EXPECT_EQ(walk.bitRate, 64);
    EXPECT_EQ(walk.frameRate, 22050);
    // Every frame carries audio: 576 frames of sound each, the encoder's delay and the last
    // frame's rest included, and no more.
    EXPECT_GE(walk.frames * 576, parsed.frameCount + 576u);
    // With 66150 frames of sound the two bounds allow 116 to 118 MPEG frames: 116 * 576 = 66816
    // reaches 66726, and 119 * 576 = 68544 is past 68454.
    EXPECT_LT(walk.frames * 576, parsed.frameCount + 576u + 3 * 576u);

    const std::string mp3 = dataAsMp3(parsed);
    const std::string probe = ruxtest::probeStream(mp3);
    EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
    EXPECT_NE(probe.find("sample_rate=22050"), std::string::npos) << probe;
    EXPECT_NE(probe.find("channels=2"), std::string::npos) << probe;
    EXPECT_NE(probe.find("bit_rate=64000"), std::string::npos) << probe;
    // ffprobe's own count has to agree with the walk over the headers, so neither may see a frame
    // that the other misses.
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(walk.frames)), std::string::npos) << probe;
    // The decoded samples are interleaved, hence the factor 2 for stereo. The equality also
    // requires that the decoder trims neither the encoder's delay nor the padding: 118 frames must
    // give 135936 samples.
    EXPECT_EQ(ruxtest::decodeWithMpg123(mp3).size(), walk.frames * 576 * 2);
}

TEST_F(LoadedExportTest, AiffAndFlacExportAtTheRateTheyArePreferredAt) {
    const struct {
        const char* name;
        int bits, channels;
        // The source is always made at 44100, so the three cases cover an unchanged rate, a higher
        // one and a lower one.
        int32_t preferredRate;
        bool markers;
        uint32_t bitRate;
    } cases[] = {
        {"markers.aiff", 16, 1, 44100, true, 128000},
        {"deep.flac", 24, 2, 48000, false, 128000},
        {"slow.flac", 16, 1, 11025, false, 32000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string sound = folder + c.name;
        const std::string rux = sound + ".rux";
        ASSERT_TRUE(ruxtest::makeTone(sound, 44100, c.channels, c.bits, 2.0));
        if (c.markers) {
            // Two seconds hold 88200 frames, so 88199 is the very last one. Its time is 1999.98
            // ms, which tells truncation from rounding.
            ASSERT_TRUE(ruxtest::addAiffMarkers(sound, {{22050, "half"}, {88199, "end"}}));
        }
        ASSERT_EQ(exportFile(sound, rux, [&](KeyedDictionary& p) { p.putInteger("PrefFrameRate", c.preferredRate); }),
                  0);
        const ParsedRux parsed = ruxtest::parseRux(ruxtest::readBytes(rux));
        expectHeaderBasics(parsed);
        EXPECT_EQ(parsed.frameRate, static_cast<uint32_t>(c.preferredRate));
        EXPECT_EQ(parsed.bitRate, c.bitRate);
        EXPECT_EQ(parsed.channelCount, c.channels);
        EXPECT_NEAR(parsed.frameCount, 2.0 * c.preferredRate, 1.0);
        if (c.markers) {
            ASSERT_EQ(parsed.anchors.size(), 2u);
            EXPECT_EQ(parsed.anchors[0].timeMs, 500u);
            EXPECT_EQ(parsed.anchors[1].timeMs, 1999u);  // 88199 / 44.1, truncated
            EXPECT_EQ(parsed.anchors[1].label, "end");
        } else {
            EXPECT_EQ(parsed.anchorCount, 0u);
        }
        // Sound per frame is not checked here as it is for the default export, because a Layer III
        // frame holds 1152 frames of sound at 44100 and 48000 but 576 at 11025.
        const FrameWalk walk = walkFrames(parsed.data);
        EXPECT_TRUE(walk.whole);
        EXPECT_EQ(walk.frameRate, c.preferredRate);
        const std::string probe = ruxtest::probeStream(dataAsMp3(parsed));
        EXPECT_NE(probe.find("sample_rate=" + std::to_string(c.preferredRate)), std::string::npos) << probe;
        EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(walk.frames)), std::string::npos) << probe;
    }
}

TEST_F(LoadedExportTest, UncompressedExportStoresSixteenBitSamplesBigEndian) {
    const std::string wav = folder + "plain.wav";
    const std::string rux = folder + "plain.rux";
    // The source already has the writer's default rate of 22050, so nothing is resampled. That is
    // why the frame count and the sample bytes can be compared exactly.
    ASSERT_TRUE(ruxtest::makeTone(wav, 22050, 2, 16, 1.0));
    ASSERT_TRUE(ruxtest::addWavCues(wav, {{11025, "half"}}));
    ASSERT_EQ(exportFile(wav, rux, [](KeyedDictionary& p) { p.putInteger("NumCompressors", 0); }), 0);
    const ParsedRux parsed = ruxtest::parseRux(ruxtest::readBytes(rux));
    expectHeaderBasics(parsed);
    EXPECT_EQ(parsed.frameRate, 22050u);
    EXPECT_EQ(parsed.frameCount, 22050u);
    // Two channels of two bytes make 4 bytes a frame, so the rate is 22050 * 4 * 8 = 705600 bit/s.
    EXPECT_EQ(parsed.bitRate, 22050u * 4u * 8u);
    EXPECT_EQ(parsed.bytesPerSample, 2);
    ASSERT_EQ(parsed.anchors.size(), 1u);
    EXPECT_EQ(parsed.anchors[0].timeMs, 500u);
    std::string bigEndian;
    // sox writes the same sound to its standard output as headerless signed 16-bit big-endian
    // samples, which serve as the expected data part.
    ASSERT_TRUE(ruxtest::runCommand("sox '" + wav + "' -t raw -e signed -b 16 -B -", &bigEndian));
    EXPECT_EQ(parsed.data.size(), bigEndian.size());
    EXPECT_TRUE(parsed.data == std::vector<uint8_t>(bigEndian.begin(), bigEndian.end()));
}

}  // namespace

namespace {

// Export, then import through the same loaded plug-in's reader: the format the reader fills is
// the one the export wrote, the anchors come back within the millisecond rounding of the layout,
// and the data decodes with mpg123 (or is the samples, big-endian, when uncompressed).
TEST_F(LoadedExportTest, ExportedFilesImportBackWithTheirFormatAndAnchors) {
    const struct {
        const char* name;
        bool mpeg;
        int32_t rate;  // the export's; the source is at 44100
    } cases[] = {{"MPEG at 22050", true, 22050}, {"samples at 44100", false, 44100}};
    // Labels stay within the layout's 32 bytes because they are compared whole after the import.
    // Frame 12345 falls between two milliseconds and so exercises the rounding.
    const std::vector<TestCue> cues = {{0, "start"}, {12345, "odd frame"}, {44100, "one second"}, {88199, "last"}};
    const std::string wav = folder + "round.wav";
    ASSERT_TRUE(ruxtest::makeTone(wav, 44100, 2, 16, 2.0));
    ASSERT_TRUE(ruxtest::addWavCues(wav, cues));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rux = folder + "round.rux";
        ASSERT_EQ(exportFile(wav, rux,
                             [&](KeyedDictionary& p) {
                                 p.putInteger("PrefFrameRate", c.rate);
                                 // Only the sample case turns compression off. Its rate equals the
                                 // source's, which the byte comparison at the end depends on.
                                 if (!c.mpeg) p.putInteger("NumCompressors", 0);
                             }),
                  0);
        const ParsedRux written = ruxtest::parseRux(ruxtest::readBytes(rux));
        ASSERT_TRUE(written.complete);

        Status status = 0;
        Ref<IVoraUnknown> agent = host->createInstance(*plugin, kClassId_RUXAgent, &status);
        ASSERT_EQ(status, 0);
        Ref<IVoraReader> reader = vorahost::queryInstance<IVoraReader>(agent.get(), &status);
        ASSERT_EQ(status, 0);
        Ref<vorahost::MediaObject> source = vorahost::MediaObject::file(rux);
        ASSERT_EQ(reader->SetSource(source.get()), 0);
        Ref<vorahost::SoundStreamReceptor> receptor = vorahost::makeHostObject<vorahost::SoundStreamReceptor>();
        ASSERT_EQ(reader->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid), 0);

        const SoundFormatRecord& format = receptor->format();
        EXPECT_EQ(format.frameRate, c.rate);
        EXPECT_EQ(static_cast<uint32_t>(format.frameCount), written.frameCount);
        EXPECT_NEAR(format.frameCount, 2.0 * c.rate, 1.0);
        // Bytes per second, where the file header holds bits: 64000 / 8 = 8000 for MPEG, and 44100
        // * 4 = 176400 for samples.
        EXPECT_EQ(format.byteRate, c.mpeg ? 8000 : c.rate * 4);
        EXPECT_EQ(format.bytesPerSample, 2);
        EXPECT_EQ(format.channelCount, 2);
        EXPECT_EQ(format.dataLength, static_cast<int32_t>(written.data.size()));
        // The file's unmarked range, 0xFFFFFFFF in both fields, arrives in the format record as 0
        // and 0.
        EXPECT_EQ(format.rangeStartBytes, 0);
        EXPECT_EQ(format.rangeEndBytes, 0);
        // The reader passes the data part on as stored; MPEG frames are not decoded on the way.
        EXPECT_TRUE(receptor->bytes() == written.data);

        ASSERT_EQ(receptor->anchors().size(), cues.size());
        for (size_t i = 0; i < cues.size(); ++i) {
            SCOPED_TRACE(cues[i].label);
            EXPECT_EQ(receptor->anchors()[i].label, cues[i].label);
            // The cue's place at the exported rate, less at most one millisecond's frames.
            const double exact = static_cast<double>(cues[i].frame) * c.rate / 44100;
            EXPECT_LE(receptor->anchors()[i].frameStart, exact);
            // Frame 12345 lies at 279.93 ms, stored as 279. At 22050 that is frame 6151.95,
            // against an exact place of 6172.5. One millisecond is 22.05 frames, and the extra 1
            // covers cutting the result to a whole frame: 6151 + 23.05 = 6174.05.
            EXPECT_GT(receptor->anchors()[i].frameStart + c.rate / 1000.0 + 1, exact);
        }

        if (c.mpeg) {
            const std::vector<int16_t> decoded = ruxtest::decodeWithMpg123(dataAsMp3(written));
            // Halving turns interleaved stereo samples into frames. The additional 576 is the same
            // lower bound for the encoder's delay as in the default export.
            EXPECT_GE(decoded.size() / 2, static_cast<size_t>(format.frameCount) + 576);
        } else {
            std::string bigEndian;
            ASSERT_TRUE(ruxtest::runCommand("sox '" + wav + "' -t raw -e signed -b 16 -B -", &bigEndian));
            EXPECT_TRUE(receptor->bytes() == std::vector<uint8_t>(bigEndian.begin(), bigEndian.end()));
        }
    }
}

}  // namespace
