// What ruxtool export does with the sounds people bring: every sample type and container that
// libsndfile reads, long sounds, sounds MPEG audio cannot carry as they are, and cue points.
#include <sndfile.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/mpeg/mpeg_header.h"
#include "tests/cli/ruxtool_fixture.h"
#include "tests/support/export_rux_parser.h"
#include "tests/support/export_sound_files.h"

namespace {

using namespace ruxtest;

constexpr double kPi = 3.14159265358979323846;

// A stereo sine at half of full scale, written by libsndfile in the format given.
bool writeSine(const std::string& path, int format, int rate, double seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return false;
    const sf_count_t frames = static_cast<sf_count_t>(rate * seconds);
    std::vector<double> samples(static_cast<size_t>(frames) * 2);
    for (sf_count_t i = 0; i < frames; ++i)
        samples[2 * i] = samples[2 * i + 1] = 0.5 * std::sin(2 * kPi * 997.0 * static_cast<double>(i) / rate);
    const bool written = sf_writef_double(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// The level of a file as libsndfile reads it, in dB against full scale: the RMS of its middle
// half, away from codec ramps at the ends.
double levelDb(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return -1000;
    std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    double sum = 0;
    const size_t from = samples.size() / 4, to = samples.size() * 3 / 4;
    for (size_t i = from; i < to; ++i) sum += samples[i] * samples[i];
    return to > from && sum > 0 ? 10 * std::log10(sum / static_cast<double>(to - from)) : -1000;
}

struct SampleType {
    int code;
    const char* name;
};
constexpr SampleType kU8{SF_FORMAT_PCM_U8, "u8"}, kS8{SF_FORMAT_PCM_S8, "s8"}, kS16{SF_FORMAT_PCM_16, "s16"},
    kS24{SF_FORMAT_PCM_24, "s24"}, kS32{SF_FORMAT_PCM_32, "s32"}, kFloat{SF_FORMAT_FLOAT, "float"},
    kDouble{SF_FORMAT_DOUBLE, "double"};

TEST_F(RuxtoolTest, EverySampleTypeAndContainerExportsAtItsTrueLevel) {
    const struct Container {
        const char* extension;
        int major;
        std::vector<SampleType> types;
    } containers[] = {
        {"wav", SF_FORMAT_WAV, {kU8, kS16, kS24, kS32, kFloat, kDouble}},
        {"aiff", SF_FORMAT_AIFF, {kS8, kS16, kS24, kS32, kFloat, kDouble}},
        {"caf", SF_FORMAT_CAF, {kS8, kS16, kS24, kS32, kFloat, kDouble}},
        {"w64", SF_FORMAT_W64, {kU8, kS16, kS24, kS32, kFloat, kDouble}},
        {"rf64", SF_FORMAT_RF64, {kU8, kS16, kS24, kS32, kFloat, kDouble}},
        {"flac", SF_FORMAT_FLAC, {kS8, kS16, kS24}},
        {"ogg", SF_FORMAT_OGG, {{SF_FORMAT_VORBIS, "vorbis"}}},
        {"opus", SF_FORMAT_OGG, {{SF_FORMAT_OPUS, "opus"}}},
        {"mp3", SF_FORMAT_MPEG, {{SF_FORMAT_MPEG_LAYER_III, "layer3"}}},
    };
    for (const Container& container : containers) {
        for (const SampleType& type : container.types) {
            const std::string name = std::string(container.extension) + "-" + type.name;
            SCOPED_TRACE(name);
            const std::string source = path(name + "." + container.extension);
            ASSERT_TRUE(writeSine(source, container.major | type.code, 48000, 0.25)) << sf_strerror(nullptr);
            const double sourceLevel = levelDb(source);
            ASSERT_NEAR(sourceLevel, -9.0, 1.0);  // half of full scale, RMS: -9.03 dB
            // Uncompressed 16-bit samples keep the level to a fraction of a dB, MPEG audio to half one.
            for (const auto& [mode, tolerance] : {std::pair<const char*, double>{"mpeg", 0.5}, {"none", 0.05}}) {
                SCOPED_TRACE(mode);
                const std::string rux = path(name + "-" + mode + ".rux"), back = path(name + "-" + mode + ".wav");
                CommandResult exported = ruxtool({"-q", "export", "-C", mode, source, rux});
                ASSERT_EQ(exported.exitCode, 0) << exported.err;
                CommandResult imported = ruxtool({"-q", "import", rux, back});
                ASSERT_EQ(imported.exitCode, 0) << imported.err;
                EXPECT_NEAR(levelDb(back), sourceLevel, tolerance);
            }
        }
    }
}

// A sine of `channels` channels at `rate`, as 16-bit WAV.
bool writeTone(const std::string& path, int rate, int channels, double seconds) {
    return std::system(("sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) + " -b 16 '" + path +
                        "' synth " + std::to_string(seconds) + " sine 440 vol 0.5 2>/dev/null")
                           .c_str()) == 0;
}

TEST_F(RuxtoolTest, SoundsMpegAudioCannotCarryAreMovedToWhatItCanOrRefusedWithTheLimit) {
    const struct Case {
        int rate, channels;
        std::vector<std::string> options;
        int exitCode;
        // What the file holds (header frame rate, bit rate in kbit/s, channels) and what stderr says.
        int fileRate, fileKbps, fileChannels;
        std::vector<std::string> messages;
    } cases[] = {
        {88200, 2, {}, 0, 48000, 128, 2,
         {"88200 Hz is not an MPEG audio rate: resampling to 48000 Hz", "48000 Hz, 2 channels, MPEG audio at 128 kbit/s"}},
        {192000, 1, {}, 0, 48000, 128, 1, {"resampling to 48000 Hz", "48000 Hz, 1 channel, MPEG audio"}},
        {44100, 2, {"-r", "12345"}, 0, 12000, 32, 2, {"12345 Hz is not an MPEG audio rate: resampling to 12000 Hz"}},
        {44100, 2, {"-b", "100"}, 0, 44100, 96, 2,
         {"100 kbit/s is not an MPEG audio bit rate at 44100 Hz: using 96 kbit/s", "MPEG audio at 96 kbit/s"}},
        {44100, 2, {"-b", "320", "-r", "22050"}, 0, 22050, 160, 2,
         {"320 kbit/s is not an MPEG audio bit rate at 22050 Hz: using 160 kbit/s", "22050 Hz"}},
        {48000, 6, {}, 1, 0, 0, 0, {"6 channels, and MPEG audio carries at most 2", "-c 1 or -c 2"}},
        {48000, 6, {"-c", "2"}, 0, 48000, 128, 2, {"48000 Hz, 2 channels, MPEG audio at 128 kbit/s"}},
        {48000, 6, {"--channels", "1"}, 0, 48000, 128, 1, {"1 channel,"}},
        {48000, 6, {"-C", "none", "--bits", "8"}, 0, 48000, 48000 * 6 * 8 / 1000, 6, {"6 channels, 8-bit samples"}},
        {96000, 2, {"-C", "none"}, 0, 96000, 96000 * 2 * 16 / 1000, 2, {"96000 Hz, 2 channels, 16-bit samples"}},
    };
    for (const Case& c : cases) {
        std::string name = std::to_string(c.rate) + "x" + std::to_string(c.channels);
        for (const std::string& option : c.options) name += " " + option;
        SCOPED_TRACE(name);
        const std::string source = path("in.wav"), rux = path("out.rux");
        ASSERT_TRUE(writeTone(source, c.rate, c.channels, 0.3));
        std::remove(rux.c_str());
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {source, rux});
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        for (const std::string& message : c.messages) EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
        if (c.exitCode != 0) {
            EXPECT_FALSE(exists(rux));
            continue;
        }
        JsonValue info = parsed(ruxtool({"info", "--json", rux}));
        EXPECT_EQ(info["header"]["frameRate"].number, c.fileRate);
        EXPECT_EQ(info["header"]["bitRate"].number, c.fileKbps * 1000);
        EXPECT_EQ(info["header"]["channelCount"].number, c.fileChannels);
        // The summary tells the length of what was written.
        EXPECT_NE(result.err.find("0.30 s, " + std::to_string(c.fileRate) + " Hz"), std::string::npos) << result.err;
    }
    // With -q nothing is said but errors.
    ASSERT_TRUE(writeTone(path("hi.wav"), 88200, 2, 0.3));
    CommandResult quiet = ruxtool({"-q", "export", "-b", "100", path("hi.wav"), path("q.rux")});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

// The bit rate in kbit/s that the MPEG audio Layer III frame header at `data[0]` states, through
// the host's header table; 0 if it is no such header.
int frameKbps(const std::vector<uint8_t>& data) {
    if (data.size() < 4) return 0;
    const vorahost::MpegHeader header = vorahost::readMpegHeader(vorahost::mpegHeaderAt(data.data()));
    return header.valid && header.layer == 3 ? header.bitrateKbps : 0;
}

// At every MPEG rate and every bit rate its frame headers can state, the header's bit rate is the
// one the frames carry. libmp3lame encodes the MPEG-2.5 rates at 64 kbit/s at most: a higher one
// asked for moves to 64, with the line that says so for any moved bit rate.
TEST_F(RuxtoolTest, EveryBitRateAtEveryMpegRateIsStatedAsTheFramesCarryIt) {
    const struct {
        std::vector<int> rates, kbps;
    } versions[] = {
        {{32000, 44100, 48000}, {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{8000, 11025, 12000, 16000, 22050, 24000}, {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
    };
    for (const auto& version : versions) {
        for (const int rate : version.rates) {
            const std::string source = path("tone" + std::to_string(rate) + ".wav");
            ASSERT_TRUE(writeTone(source, rate, 1, 0.1));
            for (const int kbps : version.kbps) {
                SCOPED_TRACE(std::to_string(rate) + " Hz, -b " + std::to_string(kbps));
                const int stated = rate <= 12000 && kbps > 64 ? 64 : kbps;
                const std::string rux = path("out.rux");
                CommandResult result = ruxtool({"export", "-b", std::to_string(kbps), source, rux});
                ASSERT_EQ(result.exitCode, 0) << result.err;
                // Every bit rate here is one the frame headers can state: only the encoder moves one.
                const std::string moved = std::to_string(kbps) + " kbit/s is more than libmp3lame encodes at " +
                                          std::to_string(rate) + " Hz: using " + std::to_string(stated) + " kbit/s";
                EXPECT_EQ(result.err.find(moved) != std::string::npos, stated != kbps) << result.err;
                EXPECT_NE(result.err.find("MPEG audio at " + std::to_string(stated) + " kbit/s"), std::string::npos)
                    << result.err;
                const ParsedRux file = parseRux(readBytes(rux));
                ASSERT_TRUE(file.complete);
                EXPECT_EQ(file.bitRate, static_cast<uint32_t>(stated) * 1000);
                EXPECT_EQ(frameKbps(file.data), stated);
            }
        }
    }
}

TEST_F(RuxtoolTest, ASoundLongerThanARuxFileCanHoldIsRefusedWithTheLimitAndItsLength) {
    // Sparse files: silent sound that takes no room on the disk, refused before any of it is read.
    const struct {
        uint16_t channels;
        uint32_t rate;
        uint64_t bytes;
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        // 2.6 GB of 16-bit stereo: its frames fit, its bytes as samples do not.
        {2, 44100, 2'600'000'000, {"-C", "none"},
         "4:05:39.229 at 44100 Hz makes 2600000000 bytes of 16-bit samples; a RUX file holds at most 2147483647 "
         "bytes of sound data"},
        // 4.4 GB of 16-bit mono: 2.2 billion frames, more than a RUX header can count.
        {1, 8000, 4'400'000'000, {},
         "76:23:20.000 at 8000 Hz is 2200000000 sample frames; a RUX file holds at most 2147483647 (74:33:55.456 at "
         "that rate)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::string source = path("long.wav");
        ASSERT_TRUE(makeSparseWav(source, c.channels, c.rate, c.bytes));
        std::vector<std::string> args = {"export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {source, path("long.rux")});
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_FALSE(exists(path("long.rux")));
    }
}

// FLAC written to a pipe (ffmpeg's -f flac -) states no length: its header says 0 samples, which
// libsndfile reports as the largest count. Such a file is read to its end, from a file or a pipe.
TEST_F(RuxtoolTest, AFlacThatStatesNoLengthIsReadToItsEnd) {
    ASSERT_TRUE(toolAvailable("ffmpeg"));
    ASSERT_TRUE(writeSine(path("sine.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 3.0));
    ASSERT_TRUE(runCommand("ffmpeg -nostdin -loglevel error -i '" + path("sine.wav") + "' -f flac - > '" +
                           path("piped.flac") + "'"));
    const std::vector<char> bytes = readFile(path("piped.flac"));
    const std::string flac(bytes.begin(), bytes.end());
    // STREAMINFO's 36-bit count of samples (bytes 21 to 25 of the file) is 0: the length unstated.
    ASSERT_GT(flac.size(), 26u);
    EXPECT_TRUE((flac[21] & 0x0F) == 0 && flac[22] == 0 && flac[23] == 0 && flac[24] == 0 && flac[25] == 0)
        << "ffmpeg stated the length after all";
    const struct {
        const char* name;
        std::string input;  // the input operand
        std::string standardInput;
    } cases[] = {{"a file", path("piped.flac"), ""}, {"standard input", "-", flac}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CommandResult exported = ruxtool({"export", "-q", c.input, path("out.rux")}, c.standardInput);
        ASSERT_EQ(exported.exitCode, 0) << exported.err;
        EXPECT_EQ(parsed(ruxtool({"info", "--json", path("out.rux")}))["format"]["frameCount"].number, 132300);
        ASSERT_EQ(ruxtool({"import", "-q", "-f", path("out.rux"), path("back.wav")}).exitCode, 0);
        EXPECT_EQ(readSound(path("back.wav")).samples.size(), 2u * 132300);
    }
}

// libsndfile decodes an MP3 without an Xing or Info frame only as far as the length it estimates
// from its first frames: of a VBR file that opens quietly (small frames) then loud, about a tenth.
// Such an export is refused, naming --copy, rather than written with the rest of the sound left
// out; untagged CBR frames and a tagged VBR file, whose length is stated, are exported whole.
TEST_F(RuxtoolTest, AnMp3WhoseLengthLibsndfileUnderestimatesIsRefusedNotCut) {
    ASSERT_TRUE(toolAvailable("lame"));
    ASSERT_TRUE(runCommand("sox -n -r 44100 -c 2 -b 16 '" + path("quiet.wav") + "' trim 0 3"));
    ASSERT_TRUE(runCommand("sox -n -r 44100 -c 2 -b 16 '" + path("loud.wav") + "' synth 27 pinknoise vol 0.5"));
    ASSERT_TRUE(runCommand("sox '" + path("quiet.wav") + "' '" + path("loud.wav") + "' '" + path("in.wav") + "'"));
    const struct {
        const char* file;
        const char* lame;
        bool refused;
    } cases[] = {
        {"vbr_untagged.mp3", "-t -V 2", true},
        {"cbr_untagged.mp3", "-t -b 128", false},
        {"vbr_tagged.mp3", "-V 2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(runCommand(std::string("lame --quiet ") + c.lame + " '" + path("in.wav") + "' '" + path(c.file) + "'"));
        std::remove(path("out.rux").c_str());
        CommandResult exported = ruxtool({"export", "-q", "-C", "none", path(c.file), path("out.rux")});
        if (c.refused) {
            EXPECT_EQ(exported.exitCode, 2) << exported.err;
            EXPECT_NE(exported.err.find("--copy keeps every frame"), std::string::npos) << exported.err;
            EXPECT_FALSE(exists(path("out.rux")));
        } else {
            ASSERT_EQ(exported.exitCode, 0) << exported.err;
            EXPECT_GE(parsed(ruxtool({"info", "--json", path("out.rux")}))["format"]["frameCount"].number, 30 * 44100);
        }
    }
}

// A WAV written into a pipe states 0x7FFFF000 (sox) or 0xFFFFFFFF (ffmpeg) as its data's size.
// Where the file ends before that, it is read to its end; where it holds more sound than that
// (its length cannot be stated), it is refused, not cut at the stated size. The long files are
// sparse: only their first second holds samples.
TEST_F(RuxtoolTest, AWavThatStatesAPipesDataSizeIsReadWholeOrRefusedNeverCut) {
    std::string second;
    for (int i = 0; i < 44100; ++i) {
        const auto sample = static_cast<int16_t>(8000 * std::sin(i * 0.05));
        for (int channel = 0; channel < 2; ++channel) second.append(reinterpret_cast<const char*>(&sample), 2);
    }
    auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
        return out;
    };
    const struct {
        uint32_t stated;
        uint64_t fileBytes;  // 0: as written (one second of samples)
        bool refused;
    } cases[] = {
        {0x7FFFF000u, 0, false},
        {0xFFFFFFFFu, 0, false},
        {0x7FFFF000u, 0x7FFFF000ull + 44 + 65536, true},
        {0xFFFFFFFFu, 0xFFFFFFFFull + 44 + 65536, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.stated) + (c.refused ? " with more after it" : " over one second"));
        const std::string wav = path("piped.wav");
        const std::string head = "RIFF" + le(c.stated, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) +
                                 le(44100 * 4, 4) + le(4, 2) + le(16, 2) + "data" + le(c.stated, 4);
        writeFile(wav, std::vector<char>(head.begin(), head.end()));
        {
            FILE* file = std::fopen(wav.c_str(), "ab");
            ASSERT_NE(file, nullptr);
            std::fwrite(second.data(), 1, second.size(), file);
            std::fclose(file);
        }
        if (c.fileBytes != 0) ASSERT_EQ(truncate(wav.c_str(), static_cast<off_t>(c.fileBytes)), 0);
        std::remove(path("out.rux").c_str());
        CommandResult exported = ruxtool({"export", "-q", "-C", "none", wav, path("out.rux")});
        if (c.refused) {
            EXPECT_EQ(exported.exitCode, 2) << exported.err;
            EXPECT_NE(exported.err.find("as a WAV written into a pipe does"), std::string::npos) << exported.err;
            EXPECT_FALSE(exists(path("out.rux")));
        } else {
            ASSERT_EQ(exported.exitCode, 0) << exported.err;
            EXPECT_EQ(parsed(ruxtool({"info", "--json", path("out.rux")}))["format"]["frameCount"].number, 44100);
        }
    }
}

TEST_F(RuxtoolTest, EveryCuePointOfAWavOrAiffBecomesAnAnchorWithItsLabel) {
    // libsndfile gives no cue points at all past 2500; each count here must come through whole.
    for (const char* container : {"wav", "aiff"}) {
        for (size_t count : {1u, 2500u, 2501u, 3000u, 10000u}) {
            SCOPED_TRACE(std::string(container) + " " + std::to_string(count));
            const std::string source = path(std::string("cues.") + container), rux = path("cues.rux");
            ASSERT_TRUE(writeTone(source, 8000, 1, 1.0));
            std::vector<TestCue> cues;
            for (size_t i = 0; i < count; ++i)
                cues.push_back({static_cast<uint32_t>(i * 7919 % 8000), "cue " + std::to_string(i)});
            ASSERT_TRUE(container == std::string("wav") ? addWavCues(source, cues) : addAiffMarkers(source, cues));
            CommandResult exported = ruxtool({"export", source, rux});
            ASSERT_EQ(exported.exitCode, 0) << exported.err;
            EXPECT_NE(exported.err.find(", " + std::to_string(count) + " anchor"), std::string::npos) << exported.err;
            JsonValue info = parsed(ruxtool({"info", "--json", rux}));
            ASSERT_EQ(info["anchors"].items.size(), count);
            for (size_t i : {size_t{0}, count / 2, count - 1}) {
                // Stored in milliseconds: back at 8000 Hz, a multiple of 8 frames at or before the cue.
                EXPECT_EQ(info["anchors"][i]["frameStart"].number, cues[i].frame / 8 * 8) << i;
                EXPECT_EQ(info["anchors"][i]["label"].text, cues[i].label) << i;
            }
        }
    }
}

TEST_F(RuxtoolTest, LabelsAreCutAt32BytesBeforeACharacterThatWouldNotFit) {
    const std::string a30(30, 'a'), a31(31, 'a');
    const struct {
        std::string label, stored;
    } cases[] = {
        {std::string(1 << 20, 'x'), std::string(32, 'x')},  // 1 MB: its first 32 bytes, not nothing
        {std::string(40, 'y'), std::string(32, 'y')},       // 32 bytes stored whole, no terminator
        {a31 + "\xC3\xA9", a31},                             // a 2-byte character over the edge goes
        {a30 + "\xC3\xA9", a30 + "\xC3\xA9"},                 // ...and stays when it ends at 32
        {a30 + "\xF0\x9F\x8E\xB5z", a30},                     // a 4-byte character from byte 31
        {a31 + "\xE2\x82\xAC", a31},                          // a 3-byte one from byte 32
    };
    const std::string source = path("labels.wav"), rux = path("labels.rux");
    ASSERT_TRUE(writeTone(source, 8000, 1, 1.0));
    std::vector<TestCue> cues;
    for (size_t i = 0; i < std::size(cases); ++i) cues.push_back({static_cast<uint32_t>(1000 * i), cases[i].label});
    ASSERT_TRUE(addWavCues(source, cues));
    ASSERT_EQ(ruxtool({"export", source, rux}).exitCode, 0);
    // The anchor table as the file holds it: 36-byte entries from offset 324, the label after
    // the 4-byte time.
    const std::vector<char> file = readFile(rux);
    ASSERT_GE(file.size(), 324 + 36 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::string field(file.begin() + static_cast<std::ptrdiff_t>(324 + 36 * i + 4),
                          file.begin() + static_cast<std::ptrdiff_t>(324 + 36 * i + 36));
        EXPECT_EQ(field, cases[i].stored + std::string(32 - cases[i].stored.size(), '\0'));
    }
}

}  // namespace
