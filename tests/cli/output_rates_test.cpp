// Any output at any rate: an import writes every type at the sound's rate, or at -r's, moved to
// the nearest rate the type holds with one line saying so (Opus has five rates, MP3 nine, Vorbis
// goes to 192 kHz); more than two channels get the default layout where the type states one.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::kSample;

class OutputRatesTest : public ruxtest::RuxtoolTest {};

struct Written {
    int rate = 0, channels = 0;
    long long frames = -1;
    std::vector<int> channelMap;  // as libsndfile reads it back; empty where the file states none
};

Written readBack(const std::string& path) {
    Written written;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return written;
    written.rate = info.samplerate;
    written.channels = info.channels;
    written.frames = info.frames;
    std::vector<int> map(static_cast<size_t>(info.channels));
    if (sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int))) == SF_TRUE)
        written.channelMap = map;
    sf_close(file);
    return written;
}

// Every type, at the sound's own rate, one the type lacks, and -r's. The bundled sample is MPEG
// audio at 22050 Hz (66150 frames); hi.rux holds its samples at 96 kHz (288000 frames).
TEST_F(OutputRatesTest, EveryTypeAtTheNearestRateItHolds) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("mpeg.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", "-r", "96000", kSample, path("hi.rux")}).exitCode, 0);
    struct Case {
        const char* input;
        const char* rate;  // -r, or "" for none
        const char* type;
        int asked;         // the rate asked for: -r's, else the sound's
        int written;       // the output's rate
    } cases[] = {
        {"mpeg.rux", "", "wav", 22050, 22050},       {"mpeg.rux", "", "rf64", 22050, 22050},
        {"mpeg.rux", "", "w64", 22050, 22050},       {"mpeg.rux", "", "aiff", 22050, 22050},
        {"mpeg.rux", "", "caf", 22050, 22050},       {"mpeg.rux", "", "au", 22050, 22050},
        {"mpeg.rux", "", "flac", 22050, 22050},      {"mpeg.rux", "", "ogg", 22050, 22050},
        {"mpeg.rux", "", "opus", 22050, 24000},      {"mpeg.rux", "", "mp3", 22050, 22050},
        {"hi.rux", "", "wav", 96000, 96000},         {"hi.rux", "", "flac", 96000, 96000},
        {"hi.rux", "", "ogg", 96000, 96000},         {"hi.rux", "", "opus", 96000, 48000},
        {"hi.rux", "", "mp3", 96000, 48000},         {"mpeg.rux", "44100", "wav", 44100, 44100},
        {"mpeg.rux", "44.1k", "aiff", 44100, 44100}, {"mpeg.rux", "44100", "flac", 44100, 44100},
        {"mpeg.rux", "44100", "opus", 44100, 48000}, {"mpeg.rux", "44100", "mp3", 44100, 44100},
        {"mpeg.rux", "11025", "opus", 11025, 12000}, {"mpeg.rux", "7000", "mp3", 7000, 8000},
        {"mpeg.rux", "250000", "ogg", 250000, 192000}, {"mpeg.rux", "250000", "caf", 250000, 250000},
        {"hi.rux", "8000", "au", 8000, 8000},        {"hi.rux", "22050", "w64", 22050, 22050},
    };
    for (const Case& c : cases) {
        const std::string shown = std::string(c.input) + " -r " + c.rate + " -t " + c.type;
        SCOPED_TRACE(shown);
        const std::string out = path(std::string("out.") + c.type);
        std::vector<std::string> args{"import", "--json", "-f", "-t", c.type};
        if (*c.rate != 0) args.insert(args.end(), {"-r", c.rate});
        args.insert(args.end(), {path(c.input), out});
        CommandResult result = ruxtool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::JsonValue summary = ruxtest::parsed(result);
        EXPECT_EQ(summary["frameRate"].number, c.written);
        // The frames are the span's at the new rate, counted to the nearest frame (3 s of sound).
        EXPECT_EQ(summary["frames"].number, 3 * c.written);
        const Written written = readBack(out);
        EXPECT_EQ(written.rate, c.written);
        // Lossy types carry their codec's own padding; the others exactly the frames.
        const std::string type = c.type;
        if (type != "ogg" && type != "opus" && type != "mp3") EXPECT_EQ(written.frames, 3 * c.written);
        // A rate the type lacks is said once, naming the output; one it has is not.
        if (c.asked != c.written) {
            EXPECT_NE(result.err.find("ruxtool: " + out + ": "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find(", not " + std::to_string(c.asked) + " Hz: resampling to " + std::to_string(c.written) + " Hz\n"),
                      std::string::npos)
                << result.err;
        } else {
            EXPECT_EQ(result.err.find("resampling"), std::string::npos) << result.err;
        }
    }
}

// Resampled samples are the sound at the new rate: sox's own resampling of the same import is
// within a hair of it, and the anchors stay at their times.
TEST_F(OutputRatesTest, ResampledSoundAndCuesStayInPlace) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("mpeg.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", path("mpeg.rux"), path("22050.wav")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", "-r", "48000", path("mpeg.rux"), path("48000.wav")}).exitCode, 0);
    ASSERT_EQ(std::system(("sox '" + path("22050.wav") + "' -r 48000 '" + path("sox.wav") + "'").c_str()), 0);
    const ruxtest::Sound ours = ruxtest::readSound(path("48000.wav")), sox = ruxtest::readSound(path("sox.wav"));
    ASSERT_EQ(ours.samples.size(), sox.samples.size());
    double difference = 0, signal = 0;
    for (size_t i = 0; i < ours.samples.size(); ++i) {
        const double d = static_cast<double>(ours.samples[i]) - sox.samples[i];
        difference += d * d;
        signal += static_cast<double>(sox.samples[i]) * sox.samples[i];
    }
    EXPECT_LT(difference, signal * 1e-6) << "more than -60 dB from sox's resampling";
    const std::vector<std::pair<uint32_t, std::string>> cues = {{0, "C5 pluck"}, {48000, "E5 pluck"}, {96000, "G5 pluck"}};
    EXPECT_EQ(ours.cues, cues);
}

// Six channels: the default layout (5.1) in the types that state one, as sox and ffmpeg write it.
TEST_F(OutputRatesTest, MoreThanTwoChannelsGetTheDefaultLayout) {
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", "-c", "6", kSample, path("six.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", "-c", "3", kSample, path("three.rux")}).exitCode, 0);
    const std::vector<int> fivePointOne = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT,     SF_CHANNEL_MAP_CENTER,
                                           SF_CHANNEL_MAP_LFE,  SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    const std::vector<int> twoPointOne = {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    struct Case {
        const char* input;
        const char* type;
        std::vector<int> layout;  // read back; empty for a type that holds none
    } cases[] = {
        {"six.rux", "wav", fivePointOne}, {"six.rux", "rf64", fivePointOne}, {"six.rux", "aiff", fivePointOne},
        {"six.rux", "caf", fivePointOne}, {"three.rux", "wav", twoPointOne}, {"three.rux", "caf", twoPointOne},
        {"six.rux", "w64", {}},           {"six.rux", "au", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.type);
        const std::string out = path(std::string(c.input) + "." + c.type);
        ASSERT_EQ(ruxtool({"-q", "import", path(c.input), out}).exitCode, 0);
        const Written written = readBack(out);
        EXPECT_EQ(static_cast<size_t>(written.channels), std::string(c.input) == "six.rux" ? 6u : 3u);
        EXPECT_EQ(written.channelMap, c.layout);
    }
    // The samples of an extensible WAV file are those of a plain one, and its cue points too.
    const ruxtest::Sound wav = ruxtest::readSound(path("six.rux.wav"));
    EXPECT_EQ(wav.cues.size(), 3u);
    ASSERT_EQ(ruxtool({"-q", "import", "-t", "w64", path("six.rux"), path("plain.w64")}).exitCode, 0);
    EXPECT_EQ(wav.samples, ruxtest::readSound(path("plain.w64")).samples);
}

}  // namespace
