// export --copy and import --copy: MPEG audio frames into a RUX file and out again as they are,
// checked frame for frame against the input and sample for sample against gapless decodes by
// mpg123 and ffmpeg, whole and cut at several points; and what --copy refuses.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "host/mpeg/frame_index.h"
#include "tests/cli/ruxtool_fixture.h"
#include "tests/cli/scratch.h"
#include "tests/support/mpeg_test_support.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::RuxtoolTest;
using Bytes = std::vector<uint8_t>;
using Pcm = std::vector<int16_t>;

// `seconds` of a sound that keeps every encoder busy: noise under a sweeping tone, as 16-bit WAV.
std::string sourceWav(int rate, int channels, double seconds) {
    const std::string path = ruxtest::testTempDir() + "/source_" + std::to_string(rate) + "_" + std::to_string(channels) + ".wav";
    if (ruxtest::exists(path)) return path;
    const auto frames = static_cast<size_t>(rate * seconds);
    std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
    uint32_t noise = 12345;
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            const double t = static_cast<double>(f) / rate;
            const double tone = std::sin(2 * M_PI * (200 + 300 * t) * t * (c + 1));
            pcm[f * channels + c] = static_cast<int16_t>(9000 * tone + static_cast<int32_t>(noise >> 20) - 2048);
        }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(file, nullptr);
    if (file == nullptr) return path;
    sf_writef_short(file, pcm.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    return path;
}

// Runs a shell command line with %w (the source WAV) and %o (the output) filled in.
std::string encode(const std::string& wav, const std::string& name, std::string line) {
    const std::string out = ruxtest::testTempDir() + "/" + name;
    for (size_t at; (at = line.find("%w")) != std::string::npos;) line.replace(at, 2, "'" + wav + "'");
    for (size_t at; (at = line.find("%o")) != std::string::npos;) line.replace(at, 2, "'" + out + "'");
    std::string text;
    EXPECT_TRUE(ruxtest::runCommand(line, &text)) << line << "\n" << text;
    return out;
}

// The audio frames of an MPEG file or RUX data, in order, each as its bytes (a Xing/Info frame
// left out), as the host's frame index takes them.
std::vector<Bytes> audioFrames(const Bytes& data) {
    const vorahost::MpegFrameIndex index = vorahost::MpegFrameIndex::build(data.data(), data.size());
    std::vector<Bytes> frames;
    for (size_t i = index.firstIsInfoFrame() ? 1 : 0; i < index.frameCount(); ++i) {
        const vorahost::MpegFrameEntry& frame = index.frame(i);
        frames.emplace_back(data.begin() + frame.position, data.begin() + frame.position + frame.length);
    }
    return frames;
}

Bytes ruxData(const std::string& path) {
    Bytes file = ruxtest::readFileBytes(path);
    if (file.size() < 324) return {};
    const uint32_t headerSize = static_cast<uint32_t>(file[0]) << 24 | file[1] << 16 | file[2] << 8 | file[3];
    return Bytes(file.begin() + headerSize + 4, file.end());
}

// A 32-bit field of a RUX header: 12 the bit rate, 20 the frame count.
uint32_t headerField(const std::string& path, size_t at) {
    const Bytes file = ruxtest::readFileBytes(path);
    return file.size() < at + 4 ? 0 : static_cast<uint32_t>(file[at]) << 24 | file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3];
}

Pcm readRaw(const std::string& path) {
    const Bytes bytes = ruxtest::readFileBytes(path);
    Pcm pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// Gapless decodes: mpg123 (libmpg123, as ruxtool's import) and ffmpeg, as 16-bit samples.
Pcm mpg123Decode(const std::string& path) {
    const std::string out = path + ".mpg123.raw";
    EXPECT_TRUE(ruxtest::runCommand("mpg123 -q --gapless -s '" + path + "' > '" + out + "'"));
    return readRaw(out);
}

Pcm ffmpegDecode(const std::string& path) {
    const std::string out = path + ".ffmpeg.raw";
    EXPECT_TRUE(ruxtest::runCommand("ffmpeg -nostdin -v error -y -i '" + path + "' -f s16le '" + out + "'"));
    return readRaw(out);
}

Pcm wavSamples(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return {};
    Pcm pcm(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(file, pcm.data(), info.frames);
    sf_close(file);
    return pcm;
}

// Samples [first, last) of every channel of a decode.
Pcm span(const Pcm& pcm, size_t first, size_t last, int channels) {
    first = std::min(first * channels, pcm.size());
    last = std::min(last * channels, pcm.size());
    return Pcm(pcm.begin() + static_cast<std::ptrdiff_t>(first), pcm.begin() + static_cast<std::ptrdiff_t>(last));
}

// How many samples two decodes differ in (their lengths must be equal too).
size_t differences(const Pcm& a, const Pcm& b) {
    size_t count = a.size() == b.size() ? 0 : std::max(a.size(), b.size());
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) count += a[i] != b[i];
    return count;
}

// The largest difference between two decodes' samples (their lengths must be equal too).
int largestDifference(const Pcm& a, const Pcm& b) {
    int largest = a.size() == b.size() ? 0 : 65536;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

// An APE tag and an ID3v1 tag, as players find them at the end of a file.
Bytes trailingTags() {
    Bytes tags;
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) tags.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    const std::string item = "Artist";
    const std::string value = "Somebody";
    const uint32_t size = static_cast<uint32_t>(8 + item.size() + 1 + value.size() + 32);
    for (uint32_t flags : {0xA0000000u, 0u}) {  // header, then the item, then the footer
        tags.insert(tags.end(), {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'});
        le32(2000), le32(size), le32(1), le32(flags), le32(0), le32(0);
        if (flags != 0) {
            le32(static_cast<uint32_t>(value.size())), le32(0);
            tags.insert(tags.end(), item.begin(), item.end());
            tags.push_back(0);
            tags.insert(tags.end(), value.begin(), value.end());
        }
    }
    Bytes id3v1(128, 0);
    std::memcpy(id3v1.data(), "TAGTitle", 8);
    tags.insert(tags.end(), id3v1.begin(), id3v1.end());
    return tags;
}

// The inputs of the table, made once per test program.
struct Input {
    std::string name;
    int rate, channels;
    bool layer3;      // else Layer II: no tag, the sound 481 decoded samples in
    std::string path;
    size_t sourceFrames;
};

const std::vector<Input>& inputs() {
    static std::vector<Input> made;
    if (!made.empty()) return made;
    const std::string chapters = ruxtest::testTempDir() + "/chapters.txt";
    ruxtest::writeFile(chapters, [] {
        const std::string text = ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Intro\n"
                                 "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=Zweiter Teil \xC3\xBC\n";
        return std::vector<char>(text.begin(), text.end());
    }());
    const struct {
        const char* name;
        int rate, channels;
        bool layer3;
        std::string command;
    } table[] = {
        {"lame_cbr.mp3", 44100, 2, true, "lame --quiet -b 128 %w %o"},
        {"lame_vbr.mp3", 44100, 2, true, "lame --quiet -V 4 %w %o"},
        {"lame_mpeg2_mono.mp3", 22050, 1, true, "lame --quiet -b 64 %w %o"},
        {"ffmpeg_chapters.mp3", 44100, 2, true,
         "ffmpeg -nostdin -v error -y -i %w -i '" + chapters + "' -map_metadata 1 -map_chapters 1 -c:a libmp3lame -b:a 160k %o"},
        {"twolame.mp2", 44100, 2, false, "twolame --quiet -b 192 %w %o"},
        {"ffmpeg.mp2", 48000, 2, false, "ffmpeg -nostdin -v error -y -i %w -c:a mp2 -b:a 192k -f mp2 %o"},
        {"tags.mp3", 44100, 2, true, "lame --quiet -b 160 --add-id3v2 --tt Title --ta Artist %w %o"},
        // A tone in small frames, whose reservoir reaches several frames back (-R: the same dither,
        // and so the same frames, in every run).
        {"lame_mpeg2_mono_tone_vbr.mp3", 22050, 1, true,
         "sox -R -n -r 22050 -c 1 -b 16 -t wav - synth 3.4 sine 300-2000 vol 0.5 | lame --quiet -V 5 - %o"},
    };
    for (const auto& row : table) {
        const double seconds = 3.4;
        const std::string wav = sourceWav(row.rate, row.channels, seconds);
        Input input{row.name, row.rate, row.channels, row.layer3, encode(wav, row.name, row.command),
                    static_cast<size_t>(row.rate * seconds)};
        if (input.name == "tags.mp3") {
            Bytes bytes = ruxtest::readFileBytes(input.path);
            const Bytes tags = trailingTags();
            bytes.insert(bytes.end(), tags.begin(), tags.end());
            ruxtest::writeFile(input.path, std::vector<char>(bytes.begin(), bytes.end()));
        }
        made.push_back(input);
    }
    return made;
}

class CopyTest : public RuxtoolTest {
protected:
    void SetUp() override {
        RuxtoolTest::SetUp();
        if (!ruxtest::requireTools({"lame", "twolame", "ffmpeg", "mpg123"})) GTEST_SKIP();
    }
    // The input exported with --copy, into this test's folder.
    std::string exported(const Input& input) {
        const std::string rux = path(input.name + ".rux");
        const CommandResult result = ruxtool({"export", "-q", "--copy", input.path, rux});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return rux;
    }
    Pcm imported(const std::string& rux) {
        const CommandResult result = ruxtool({"import", "-q", rux, rux + ".wav"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        return wavSamples(rux + ".wav");
    }
};

TEST_F(CopyTest, ExportCopiesEveryAudioFrameAndImportsSampleExactAgainstTheGaplessDecode) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        const std::string rux = exported(input);
        const std::vector<Bytes> frames = audioFrames(ruxtest::readFileBytes(input.path));
        ASSERT_GT(frames.size(), 10u);
        // Byte for byte: the frames, nothing before, between or after them.
        Bytes expected;
        for (const Bytes& frame : frames) expected.insert(expected.end(), frame.begin(), frame.end());
        EXPECT_TRUE(ruxData(rux) == expected) << "RUX data " << ruxData(rux).size() << " bytes, frames " << expected.size();
        // Tagged Layer III states the encoders' input length; Layer II, without a tag, what the
        // frames decode to after the 481 samples of the filter bank.
        const size_t length = input.layer3 ? input.sourceFrames : frames.size() * 1152 - 481;
        EXPECT_EQ(headerField(rux, 20), length);
        // The bit rate: the frames' own when constant, their mean over the sound when not.
        const uint32_t kbps = vorahost::describeMpegHeader(static_cast<uint32_t>(frames[1][0]) << 24 | frames[1][1] << 16 |
                                                           frames[1][2] << 8 | frames[1][3]).bitrateKbps;
        const bool variable = input.name.find("_vbr") != std::string::npos;
        EXPECT_EQ(headerField(rux, 12), variable ? expected.size() * input.rate / length * 8 : kbps * 1000u);
        const size_t offset = input.layer3 ? 0 : 481;
        const Pcm gapless = span(mpg123Decode(input.path), offset, offset + length, input.channels);
        ASSERT_EQ(gapless.size(), length * static_cast<size_t>(input.channels));
        EXPECT_EQ(differences(imported(rux), gapless), 0u);
    }
}

TEST_F(CopyTest, ChaptersBecomeAnchorsAndComeBackAsChapters) {
    const Input& input = inputs()[3];
    ASSERT_EQ(input.name, "ffmpeg_chapters.mp3");
    // The chapters are the anchors whether the frames are copied or the sound re-encoded, at
    // the RUX sound's rate.
    const struct {
        std::vector<std::string> options;
        int rate;
    } exports[] = {{{"--copy"}, 44100}, {{}, 44100}, {{"-r", "22050"}, 22050}};
    for (const auto& each : exports) {
        SCOPED_TRACE(each.options.empty() ? "re-encoded" : each.options[0]);
        std::vector<std::string> args = {"export", "-q"};
        args.insert(args.end(), each.options.begin(), each.options.end());
        args.insert(args.end(), {input.path, path("each.rux")});
        ASSERT_EQ(ruxtool(args).exitCode, 0);
        const ruxtest::JsonValue info = ruxtest::parsed(ruxtool({"info", "--json", path("each.rux")}));
        ASSERT_EQ(info["anchors"].items.size(), 2u);
        EXPECT_EQ(info["anchors"][0]["label"].text, "Intro");
        EXPECT_EQ(info["anchors"][0]["frameStart"].number, 0);
        EXPECT_EQ(info["anchors"][1]["label"].text, "Zweiter Teil \xC3\xBC");
        EXPECT_EQ(info["anchors"][1]["frameStart"].number, 1.5 * each.rate);
    }
    const std::string rux = exported(input);
    // Back as ID3v2 chapters with a table of contents, the notice a comment.
    const std::string back = path("back.mp3");
    ASSERT_EQ(ruxtool({"import", "-q", "--copy", rux, back}).exitCode, 0);
    std::string probe;
    ASSERT_TRUE(ruxtest::runCommand("ffprobe -v error -show_chapters -show_entries format_tags=comment -of compact '" + back + "'",
                                    &probe));
    EXPECT_NE(probe.find("start_time=0.000000|end=1500|end_time=1.500000|tag:title=Intro"), std::string::npos) << probe;
    EXPECT_NE(probe.find("start_time=1.500000|"), std::string::npos) << probe;
    EXPECT_NE(probe.find("tag:title=Zweiter Teil \xC3\xBC"), std::string::npos) << probe;
    EXPECT_NE(probe.find("tag:comment=RUX streaming sound"), std::string::npos) << probe;
    const Bytes bytes = ruxtest::readFileBytes(back);
    const std::string contents = "CTOC";
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), contents.begin(), contents.end()), bytes.end()) << "a table of contents";
    // A header that states another rate than the frames' (22050 Hz for 44100): the chapters are
    // at their times in the frames, as the import's cue points are.
    Bytes misstated = ruxtest::readFileBytes(rux);
    for (int i = 0; i < 4; ++i) misstated[8 + i] = static_cast<uint8_t>(22050u >> (8 * (3 - i)));
    ruxtest::writeFile(path("misstated.rux"), std::vector<char>(misstated.begin(), misstated.end()));
    ASSERT_EQ(ruxtool({"import", "-q", "--copy", path("misstated.rux"), back}).exitCode, 0);
    ASSERT_TRUE(ruxtest::runCommand("ffprobe -v error -show_chapters -of compact '" + back + "'", &probe));
    EXPECT_NE(probe.find("start_time=0.000000|end=1500|end_time=1.500000|tag:title=Intro"), std::string::npos) << probe;
    EXPECT_NE(probe.find("start=1500|start_time=1.500000|end=3400|end_time=3.400000|"), std::string::npos) << probe;
}

TEST_F(CopyTest, ImportCopyGivesBackTheInputsFramesAndItsGaplessDecode) {
    for (const Input& input : inputs()) {
        SCOPED_TRACE(input.name);
        const std::string rux = exported(input);
        const std::string back = path(input.layer3 ? "back.mp3" : "back.mp2");
        const CommandResult result = ruxtool({"import", "-q", "--copy", rux, back});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(audioFrames(ruxtest::readFileBytes(back)) == audioFrames(ruxtest::readFileBytes(input.path)));
        // Each decoder gives the same for the copy as for the input; libmpg123's gapless decode
        // of the copy is ruxtool's import (Layer II has no tag that decoders read: both decode
        // every frame, as they do the input).
        EXPECT_EQ(differences(ffmpegDecode(back), ffmpegDecode(input.path)), 0u);
        if (input.layer3) {
            EXPECT_EQ(differences(mpg123Decode(back), imported(rux)), 0u);
        }
    }
}

TEST_F(CopyTest, ACutDecodesToExactlyThatSpanOfTheWholeDecode) {
    // MPEG-1 and MPEG-2 Layer III, constant and variable bit rate, small frames; spans from the start, across
    // frame edges, to the end. libmpg123's decode is exact where the tag's delay has room to keep
    // its synthesis in step, always for MPEG-1; ffmpeg's is exact always.
    for (size_t which : {0, 1, 2, 7}) {
        const Input& input = inputs()[which];
        SCOPED_TRACE(input.name);
        const std::string rux = exported(input);
        const size_t length = input.sourceFrames;
        const Pcm wholeByFfmpeg = ffmpegDecode(input.path), wholeByMpg123 = mpg123Decode(input.path);
        // Starts spread over the sound, each at another place in its frame (a cut whose frames
        // begin too late, or lack the reservoir, differs at most of them).
        std::vector<std::pair<size_t, size_t>> spans = {{0, 20000}, {1, length - 1}, {length - 9000, length}};
        for (size_t j = 1; j < 12; ++j) spans.emplace_back(length * j / 13 + j * 37, std::min(length, length * j / 13 + 9000 * j));
        for (const auto& [first, last] : spans) {
            SCOPED_TRACE(std::to_string(first) + " to " + std::to_string(last));
            const std::string cut = path("cut.mp3");
            const CommandResult result = ruxtool({"import", "-q", "--copy", "--from", std::to_string(first) + "s",
                                                  "--to", std::to_string(last) + "s", rux, cut});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(differences(ffmpegDecode(cut), span(wholeByFfmpeg, first, last, input.channels)), 0u);
            // libmpg123 decodes only a few frames before the span's: where those cannot keep its
            // synthesis in step (MPEG-2), a sample may round one step apart, but no more.
            const Pcm cutByMpg123 = mpg123Decode(cut), spanByMpg123 = span(wholeByMpg123, first, last, input.channels);
            if (input.rate == 44100) {
                EXPECT_EQ(differences(cutByMpg123, spanByMpg123), 0u);
            } else {
                EXPECT_LE(largestDifference(cutByMpg123, spanByMpg123), 1);
            }
            // Lossless: every frame of the cut is one of the input's, in order (a priming frame
            // that carries a reservoir aside).
            const std::vector<Bytes> kept = audioFrames(ruxtest::readFileBytes(cut));
            const std::vector<Bytes> all = audioFrames(ruxtest::readFileBytes(input.path));
            ASSERT_GE(kept.size(), 2u);
            const auto at = std::search(all.begin(), all.end(), kept.end() - 2, kept.end());
            EXPECT_NE(at, all.end());
        }
    }
}

TEST_F(CopyTest, WhatCopyCannotDoIsAUsageErrorThatWritesNothing) {
    const std::string mp3 = inputs()[0].path;
    const std::string wav = sourceWav(44100, 2, 3.4);
    const std::string flac = encode(wav, "source.flac", "sox %w %o");
    const std::string freeFormat = encode(wav, "free.mp3", "lame --quiet --freeformat -b 256 %w %o");
    // Two streams one after the other: 44.1 kHz, then 48 kHz.
    const std::string changing = path("changing.mp3");
    {
        Bytes bytes = ruxtest::readFileBytes(encode(wav, "a.mp3", "lame --quiet -t -b 128 %w %o"));
        const Bytes other = ruxtest::readFileBytes(encode(sourceWav(48000, 2, 3.4), "b.mp3", "lame --quiet -t -b 128 %w %o"));
        bytes.insert(bytes.end(), other.begin(), other.end());
        ruxtest::writeFile(changing, std::vector<char>(bytes.begin(), bytes.end()));
    }
    // A LAME tag whose delay (1000) is not the 576 that the import of copied frames assumes.
    const std::string shifted = path("shifted.mp3");
    {
        Bytes bytes = ruxtest::readFileBytes(mp3);
        const auto lame = std::search(bytes.begin(), bytes.end(), std::begin("LAME3"), std::end("LAME3") - 1);
        ASSERT_NE(lame, bytes.end());
        const size_t at = static_cast<size_t>(lame - bytes.begin()) + 21;
        const uint32_t padding = (bytes[at + 1] & 0x0F) << 8 | bytes[at + 2];
        bytes[at] = 1000 >> 4;
        bytes[at + 1] = static_cast<uint8_t>((1000 & 0x0F) << 4 | padding >> 8);
        ruxtest::writeFile(shifted, std::vector<char>(bytes.begin(), bytes.end()));
    }
    const std::string samples = path("samples.rux");
    ASSERT_EQ(ruxtool({"export", "-q", "-C", "none", wav, samples}).exitCode, 0);
    const std::string layer2 = exported(inputs()[4]);

    const struct {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"export", "--copy", "-r", "22050", mp3}, "--copy and -r/--rate cannot go together"},
        {{"export", "--copy", "-b", "192", mp3}, "--copy and -b/--bitrate cannot go together"},
        {{"export", "--copy", "--vbr", "2", mp3}, "--copy and --vbr cannot go together"},
        {{"export", "--copy", "-c", "1", mp3}, "--copy and -c/--channels cannot go together"},
        {{"export", "--copy", "-C", "none", mp3}, "--copy and -C/--compressor cannot go together"},
        {{"export", "--bits", "8", "--copy", mp3}, "--copy and --bits cannot go together: --copy keeps the input's MPEG audio "
                                                   "frames as they are, and the other asks for them to be encoded anew"},
        {{"export", "--copy", flac}, "source.flac is FLAC: --copy needs MPEG audio"},
        {{"export", "--copy", wav}, "is WAV: --copy needs MPEG audio"},
        {{"export", "--copy", freeFormat}, "free-format MPEG audio"},
        {{"export", "--copy", changing}, "changes from MPEG-1 Layer III, 44100 Hz, stereo to MPEG-1 Layer III, 48000 Hz"},
        {{"export", "--copy", shifted}, "encoder delay of 1000 samples, and the import of copied MPEG-1 Layer III frames "
                                         "assumes an encoder delay of 576: the copy would play 424 samples late"},
        {{"import", "--copy", samples}, "uncompressed samples, not MPEG audio frames"},
        {{"import", "--copy", "--from", "1", layer2}, "a span of Layer II frames cannot be cut sample-exact"},
        {{"import", "--copy", "--salvage", layer2}, "--salvage decodes them"},
        {{"import", "--copy", "--from", "1", "--to", "1", exported(inputs()[0])}, "holds no sound"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + ": " + c.says);
        const std::string out = path(c.args[0] == "export" ? "out.rux" : "out.mp3");
        std::vector<std::string> args = c.args;
        args.push_back(out);
        const CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
        EXPECT_FALSE(ruxtest::exists(out));
    }
    // An output named as another type.
    const CommandResult named = ruxtool({"import", "--copy", layer2, path("out.wav")});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_NE(named.err.find("this name says wav (name it .mp3 or .mp2, or say -t mp3)"), std::string::npos) << named.err;
}

TEST_F(CopyTest, ReencodingMpegAudioSaysSoUnlessQuiet) {
    const Input& input = inputs()[3];
    const CommandResult said = ruxtool({"export", input.path, path("a.rux")});
    ASSERT_EQ(said.exitCode, 0) << said.err;
    // The line names the input once, as every warning does.
    EXPECT_NE(said.err.find("ruxtool: " + input.path + ": MPEG-1 Layer III at 160 kbit/s, re-encoded as MPEG audio at 128 kbit/s "
                                                     "(--copy keeps its frames as they are)"),
              std::string::npos)
        << said.err;
    const CommandResult quiet = ruxtool({"export", "-q", input.path, path("b.rux")});
    EXPECT_EQ(quiet.err, "");
    const CommandResult wav = ruxtool({"export", ruxtest::kSample, path("c.rux")});
    EXPECT_EQ(wav.err.find("re-encoded"), std::string::npos) << wav.err;
}

TEST_F(CopyTest, BatchesTakeCopyBothWaysAndStandardOutputTakesTheFrames) {
    const std::string into = path("rux"), back = path("back");
    ASSERT_TRUE(ruxtest::runCommand("mkdir '" + into + "' '" + back + "'"));
    ASSERT_EQ(ruxtool({"export", "-q", "--copy", "-j", "2", "-o", into, inputs()[0].path, inputs()[1].path}).exitCode, 0);
    const std::string cbr = into + "/lame_cbr.rux", vbr = into + "/lame_vbr.rux";
    EXPECT_TRUE(ruxData(cbr) == ruxData(exported(inputs()[0])));
    // Layer II frames come back as .mp2, Layer III as .mp3.
    const std::string layer2 = exported(inputs()[4]);
    ASSERT_EQ(inputs()[4].name, "twolame.mp2");
    ASSERT_EQ(ruxtool({"import", "-q", "--copy", "-o", back, cbr, vbr, layer2}).exitCode, 0);
    EXPECT_EQ(ruxtest::entries(back), (std::vector<std::string>{"lame_cbr.mp3", "lame_vbr.mp3", "twolame.mp2.mp2"}));
    EXPECT_TRUE(audioFrames(ruxtest::readFileBytes(back + "/lame_vbr.mp3")) ==
                audioFrames(ruxtest::readFileBytes(inputs()[1].path)));
    EXPECT_TRUE(audioFrames(ruxtest::readFileBytes(back + "/twolame.mp2.mp2")) ==
                audioFrames(ruxtest::readFileBytes(inputs()[4].path)));
    const CommandResult piped = ruxtool({"import", "--copy", "-t", "mp3", cbr, "-"});
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_TRUE(audioFrames(Bytes(piped.out.begin(), piped.out.end())) == audioFrames(ruxtest::readFileBytes(inputs()[0].path)));
}

}  // namespace
