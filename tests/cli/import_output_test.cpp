// What `ruxtool import` writes: the output type that -t or the name chooses, every anchor as a cue
// point where the type keeps them (and a plain word where it does not), and a valid file for an
// empty sound. Inputs are RUX files built byte by byte; outputs are read back with libsndfile and
// with an independent chunk walk.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/export_sound_files.h"
#include "tests/support/json_value.h"
#include "tests/support/run_command.h"
#include "tests/support/rux_bytes.h"
#include "tests/support/sound_file_chunks.h"
#include "tests/support/sound_file_read_back.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::TestCue;

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrames = 24000;

// Uncompressed 16-bit mono, big-endian as RUX stores it, with `anchorCount` anchors.
ruxtest::RuxFileBytes plainRux(uint32_t frames, size_t anchorCount) {
    ruxtest::RuxFileBytes rux;
    rux.frameRate = kRate;
    rux.bitRate = kRate * 16;
    rux.frameCount = frames;
    rux.data = ruxtest::patternBytes(2 * static_cast<size_t>(frames));
    for (size_t i = 0; i < anchorCount; ++i) {
        std::string label = "anchor " + std::to_string(i);
        if (i % 9 == 4) label = std::string(32, static_cast<char>('A' + i % 26));  // fills the field
        rux.anchors.push_back({static_cast<uint32_t>(i * 7 % 3000), label});
    }
    return rux;
}

// The cue points an import of `rux` must hold: each anchor's frame and label.
std::vector<TestCue> cuesOf(const ruxtest::RuxFileBytes& rux) {
    std::vector<TestCue> cues;
    for (const ruxtest::RuxAnchorBytes& anchor : rux.anchors)
        cues.push_back({anchor.timeMs * rux.frameRate / 1000, anchor.label});
    return cues;
}

// The 16-bit samples of `rux` as libsndfile reads them back: full-scale 32-bit values.
std::vector<int32_t> samplesOf(const ruxtest::RuxFileBytes& rux) {
    std::vector<int32_t> samples;
    for (size_t i = 0; i + 1 < rux.data.size(); i += 2)
        samples.push_back(static_cast<int32_t>(static_cast<uint32_t>(rux.data[i] << 8 | rux.data[i + 1]) << 16));
    return samples;
}

class ImportOutputTest : public ::testing::Test {
protected:
    void SetUp() override { dir = ruxtest::scratchFolder(); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    CommandResult ruxtool(std::vector<std::string> args) {
        args.insert(args.begin(), RUXTOOL_PATH);
        return ruxtest::runCommand(args);
    }
    std::string path(const std::string& name) const { return dir + name; }
    std::string writeRux(const std::string& name, const ruxtest::RuxFileBytes& rux) {
        ruxtest::writeBytes(path(name), rux.build());
        return path(name);
    }
    // Runs the import; standard output, when it is the output, lands in `saved`.
    CommandResult import(std::vector<std::string> args, const std::string& saved) {
        args.insert(args.begin(), "import");
        CommandResult result = ruxtool(args);
        if (args.back() == "-") ruxtest::writeBytes(saved, std::vector<uint8_t>(result.out.begin(), result.out.end()));
        return result;
    }

    std::string dir;
};

TEST_F(ImportOutputTest, TheTypeOptionOrTheNameChoosesTheOutputType) {
    const ruxtest::RuxFileBytes rux = plainRux(kFrames, 0);
    const std::string in = writeRux("in.rux", rux);
    struct Row {
        const char* type;  // -t, "" for none
        const char* output;
        int major;
        int subtype;
    } rows[] = {
        {"", "o.wav", SF_FORMAT_WAV, SF_FORMAT_PCM_16},       {"", "-", SF_FORMAT_WAV, SF_FORMAT_PCM_16},
        {"", "o.AIFF", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},     {"aiff", "-", SF_FORMAT_AIFF, SF_FORMAT_PCM_16},
        {"flac", "-", SF_FORMAT_FLAC, SF_FORMAT_PCM_16},      {"caf", "o.bin", SF_FORMAT_CAF, SF_FORMAT_PCM_16},
        {"w64", "o.wav", SF_FORMAT_W64, SF_FORMAT_PCM_16},    {"rf64", "-", SF_FORMAT_RF64, SF_FORMAT_PCM_16},
        {"", "o.rf64", SF_FORMAT_RF64, SF_FORMAT_PCM_16},     {"AU", "-", SF_FORMAT_AU, SF_FORMAT_PCM_16},
        {"ogg", "-", SF_FORMAT_OGG, SF_FORMAT_VORBIS},        {"", "o.opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},
        {"mp3", "o.out", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string("-t '") + row.type + "' to " + row.output);
        const std::string output = row.output == std::string("-") ? "-" : path(row.output);
        const std::string saved = output == "-" ? path("stdout") : output;
        std::vector<std::string> args;
        if (row.type[0] != 0) args = {"--type", row.type};
        args.insert(args.end(), {in, output});
        CommandResult result = import(args, saved);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::ReadBack back = ruxtest::readBack(saved);
        ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
        EXPECT_EQ(back.format & SF_FORMAT_TYPEMASK, row.major);
        EXPECT_EQ(back.format & SF_FORMAT_SUBMASK, row.subtype);
        EXPECT_EQ(back.frames, kFrames);  // what the summary says, also through the lossy codecs
        if (row.subtype == SF_FORMAT_PCM_16) {
            EXPECT_EQ(back.samples, samplesOf(rux));
        }
        std::remove(saved.c_str());
    }
    // The JSON summary says what the file holds: its type, how it holds the samples, the cue points.
    struct Summary {
        const char* type;
        const char* encoding;
        double anchors;  // kept: as cue points, as chapters, or none
    } summaries[] = {{"wav", "16-bit samples", 2}, {"ogg", "Vorbis", 0}, {"mp3", "MPEG audio Layer III", 2}};
    const std::string anchored = writeRux("anchored.rux", plainRux(kFrames, 2));
    for (const Summary& expected : summaries) {
        CommandResult result = ruxtool({"import", "--json", "-t", expected.type, anchored, path("summary.out")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ruxtest::JsonValue summary;
        std::string why;
        ASSERT_TRUE(ruxtest::parseJson(result.out, &summary, &why)) << why << result.out;
        EXPECT_EQ(summary["type"].text, expected.type);
        EXPECT_EQ(summary["encoding"].text, expected.encoding);
        EXPECT_EQ(summary["anchors"].number, expected.anchors);
        EXPECT_EQ(summary["frames"].number, kFrames);
    }

    // In a batch, the type names the outputs' extension too.
    const std::string second = writeRux("second.rux", rux);
    ASSERT_EQ(mkdir(path("out").c_str(), 0755), 0);
    CommandResult batch = ruxtool({"import", "-t", "aiff", "-o", path("out"), in, second});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    for (const char* name : {"out/in.aiff", "out/second.aiff"}) {
        const ruxtest::ReadBack back = ruxtest::readBack(path(name));
        EXPECT_TRUE(back.opened && (back.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF) << name;
    }

    CommandResult unknown = ruxtool({"import", "-t", "mp4", in, path("x.wav")});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.err.find("unknown type 'mp4'"), std::string::npos) << unknown.err;
    EXPECT_NE(access(path("x.wav").c_str(), F_OK), 0);
}

TEST_F(ImportOutputTest, EveryAnchorBecomesACuePointWhereTheTypeKeepsThemAndTheSummarySaysWhatItHolds) {
    struct Row {
        const char* output;
        bool keeps;
    } rows[] = {{"o.wav", true}, {"o.aiff", true}, {"o.rf64", true}, {"o.flac", false}, {"o.caf", false}, {"o.w64", false}};
    for (size_t count : {size_t{0}, size_t{3}, size_t{2727}, size_t{2728}, size_t{5000}}) {
        const ruxtest::RuxFileBytes rux = plainRux(kFrames, count);
        const std::string in = writeRux("anchors.rux", rux);
        for (const Row& row : rows) {
            SCOPED_TRACE(std::to_string(count) + " anchors to " + row.output);
            const std::string output = path(row.output);
            CommandResult result = ruxtool({"import", in, output});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            const ruxtest::ReadBack back = ruxtest::readBack(output);
            ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
            EXPECT_EQ(back.samples, samplesOf(rux));

            const size_t kept = row.keeps ? count : 0;
            const std::string summary = std::to_string(kept) + " cue point" + (kept == 1 ? "" : "s") + "\n";
            EXPECT_NE(result.err.find(summary), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find("not written") != std::string::npos, !row.keeps && count > 0) << result.err;

            const ruxtest::ChunkWalk walk = ruxtest::walkChunks(output);
            if (walk.container.empty()) continue;
            EXPECT_TRUE(walk.sizesAgree);
            EXPECT_EQ(walk.cues, cuesOf(rux));
            std::remove(output.c_str());
        }
    }
    // Written to standard output, the warning calls it so, as every other message does.
    const std::string in = writeRux("anchors.rux", plainRux(kFrames, 3));
    CommandResult piped = ruxtool({"import", "-t", "flac", in, "-"});
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_NE(piped.err.find("ruxtool: standard output: flac files keep no cue points; 3 of 3 anchors not written"),
              std::string::npos)
        << piped.err;
}

// An MP3 output keeps the anchors as ID3v2 chapters, as import --copy writes them, before frames
// that a gapless decoder still decodes to the span's length: each chapter at its anchor's time
// in the span (whatever the output's rate), to the next one's or the span's end.
TEST_F(ImportOutputTest, AnMp3OutputKeepsTheAnchorsAsChapters) {
    if (!ruxtest::runCommand("command -v ffprobe && command -v mpg123")) GTEST_SKIP() << "needs ffprobe and mpg123";
    ruxtest::RuxFileBytes rux = plainRux(kFrames, 0);  // 3 s
    rux.anchors = {{0, "Intro"}, {1250, "Zweiter Teil \xC3\xBC"}, {2500, "End"}};
    const std::string in = writeRux("chapters.rux", rux);
    const struct {
        std::vector<std::string> options;
        std::string chapters;  // ffprobe's: the start and end (ms) and the title of each
        uint64_t frames;       // the gapless decode's, at the output's rate
    } cases[] = {
        {{}, "0|1250|Intro|1250|2500|Zweiter Teil \xC3\xBC|2500|3000|End|", 24000},
        {{"--from", "1", "-r", "16000"}, "250|1500|Zweiter Teil \xC3\xBC|1500|2000|End|", 32000},
        {{"-t", "mp3", "--to", "2"}, "0|1250|Intro|1250|2000|Zweiter Teil \xC3\xBC|", 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chapters);
        std::vector<std::string> args = c.options;
        const bool piped = !args.empty() && args[0] == "-t";
        args.insert(args.end(), {in, piped ? "-" : path("out.mp3")});
        const CommandResult result = import(args, path("out.mp3"));
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err.find("not written"), std::string::npos) << result.err;
        std::string probed, decoded;
        ASSERT_TRUE(ruxtest::runCommand("ffprobe -v error -show_chapters -of 'compact=p=0:nk=1' -show_entries "
                                        "chapter=start,end:chapter_tags=title '" + path("out.mp3") + "' | tr '\\n' '|'",
                                        &probed));
        EXPECT_EQ(probed, c.chapters);
        ASSERT_TRUE(ruxtest::runCommand("mpg123 -q --gapless -s '" + path("out.mp3") + "' | wc -c", &decoded));
        EXPECT_EQ(std::stoull(decoded), 2 * c.frames);
    }
}

TEST_F(ImportOutputTest, AnchorsLandAtTheirTimeInTheOutputsRateAndThosePastTheEndAreNamed) {
    // MPEG frames at 22050 Hz under a header that states another rate: the output runs at the
    // frames' rate, and the chime's anchors at 0, 1 and 2 s land there, whatever the header says.
    const std::string exported = path("chime.rux");
    ASSERT_EQ(ruxtest::runCommand({RUXTOOL_PATH, "-q", "export", "-r", "22050",
                                   std::string(RUX_SOURCE_DIR) + "/samples/chime.wav", exported}).exitCode, 0);
    const std::vector<uint8_t> chime = ruxtest::readBytes(exported);
    const std::vector<TestCue> atTheirTimes = {{0, "C5 pluck"}, {22050, "E5 pluck"}, {44100, "G5 pluck"}};
    for (uint32_t headerRate : {44100u, 11025u}) {
        std::vector<uint8_t> misstated = chime;
        for (int i = 0; i < 4; ++i) misstated[8 + i] = static_cast<uint8_t>(headerRate >> (8 * (3 - i)));  // frameRate
        const std::string in = path("misstated.rux");
        ruxtest::writeBytes(in, misstated);
        for (const char* name : {"o.wav", "o.aiff", "o.rf64"}) {
            SCOPED_TRACE(std::to_string(headerRate) + " Hz stated, to " + name);
            CommandResult result = ruxtool({"import", in, path(name)});
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(ruxtest::walkChunks(path(name)).cues, atTheirTimes);
            EXPECT_EQ(result.err.find("past the end"), std::string::npos) << result.err;
        }
    }

    // 3 s at 8000 Hz with anchors at 1 s, at the end and past it, and one so far past it that its
    // frame passes 32 bits (2^32 exactly, which the reader's 32-bit frame wraps to 0): every type
    // names the three it cannot hold; a span leaves out the anchors before it without a word.
    ruxtest::RuxFileBytes rux = plainRux(kFrames, 0);
    rux.anchors = {{1000, "inside"}, {3000, "at the end"}, {4000, "past the end"}, {536870912, "wraps to 0"}};
    const std::string in = writeRux("past.rux", rux);
    const std::string named = "3 of 4 anchors lie at or past the end of the sound (24000 frames), not written";
    struct Row {
        std::vector<std::string> options;
        const char* output;
        std::vector<TestCue> cues;  // for the types that keep them
    } rows[] = {
        {{}, "o.wav", {{8000, "inside"}}}, {{}, "o.aiff", {{8000, "inside"}}}, {{}, "o.rf64", {{8000, "inside"}}},
        {{}, "o.flac", {}},                {{}, "o.caf", {}},                  {{"--from", "2"}, "from.wav", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output);
        std::vector<std::string> args = {"import"};
        args.insert(args.end(), row.options.begin(), row.options.end());
        args.insert(args.end(), {in, path(row.output)});
        CommandResult result = ruxtool(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(path(row.output) + ": " + named), std::string::npos) << result.err;
        const ruxtest::ChunkWalk walk = ruxtest::walkChunks(path(row.output));
        if (!walk.container.empty()) {
            EXPECT_EQ(walk.cues, row.cues);
        }
    }
}

// Under a header that misstates the rate, every time counts at the frames' rate, as the anchors'
// do: a span (--from, --to, --length, -T), the anchors a waveform draws, a seek's offset and the
// duration info gives.
TEST_F(ImportOutputTest, TimesCountAtTheFramesRateWhateverRateTheHeaderStates) {
    const std::string exported = path("chime.rux");
    ASSERT_EQ(ruxtest::runCommand({RUXTOOL_PATH, "-q", "export", "-r", "22050",
                                   std::string(RUX_SOURCE_DIR) + "/samples/chime.wav", exported}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", exported, path("whole.wav")}).exitCode, 0);
    const ruxtest::ReadBack whole = ruxtest::readBack(path("whole.wav"));
    ASSERT_EQ(whole.frames, 66150);
    ASSERT_EQ(whole.channels, 1);
    const std::vector<uint8_t> chime = ruxtest::readBytes(exported);
    struct Span {
        std::vector<std::string> options;
        size_t first, last;         // frames of the whole import at 22050 Hz
        std::vector<TestCue> cues;  // in the span
    } spans[] = {
        {{"--from", "1", "--to", "2"}, 22050, 44100, {{0, "E5 pluck"}}},
        {{"--from", "-1"}, 44100, 66150, {{0, "G5 pluck"}}},
        {{"--from", "0.5", "--length", "2"}, 11025, 55125, {{11025, "E5 pluck"}, {33075, "G5 pluck"}}},
    };
    for (uint32_t headerRate : {44100u, 11025u}) {
        std::vector<uint8_t> misstated = chime;
        for (int i = 0; i < 4; ++i) misstated[8 + i] = static_cast<uint8_t>(headerRate >> (8 * (3 - i)));  // frameRate
        const std::string in = path("misstated.rux");
        ruxtest::writeBytes(in, misstated);
        for (const Span& span : spans) {
            SCOPED_TRACE(std::to_string(headerRate) + " Hz stated, " + span.options[0] + " " + span.options[1]);
            std::vector<std::string> args = {"import"};
            args.insert(args.end(), span.options.begin(), span.options.end());
            args.insert(args.end(), {in, path("span.wav")});
            const CommandResult result = ruxtool(args);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err.find("past the end"), std::string::npos) << result.err;
            const ruxtest::ReadBack back = ruxtest::readBack(path("span.wav"));
            ASSERT_EQ(back.frames, static_cast<sf_count_t>(span.last - span.first));
            EXPECT_TRUE(std::equal(back.samples.begin(), back.samples.end(), whole.samples.begin() + span.first));
            EXPECT_EQ(ruxtest::walkChunks(path("span.wav")).cues, span.cues);
        }
        SCOPED_TRACE(std::to_string(headerRate) + " Hz stated");
        const CommandResult drawn = ruxtool({"waveform", "--json", in, path("w.png")});
        ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
        ruxtest::JsonValue picture;
        std::string why;
        ASSERT_TRUE(ruxtest::parseJson(drawn.out, &picture, &why)) << why;
        EXPECT_EQ(picture["frameRate"].number, 22050);
        std::vector<double> marks;
        for (const ruxtest::JsonValue& mark : picture["marks"].items) marks.push_back(mark["frame"].number);
        EXPECT_EQ(marks, (std::vector<double>{0, 22050, 44100}));
        const CommandResult sought = ruxtool({"seek", "--json", in, "1"});
        ASSERT_EQ(sought.exitCode, 0) << sought.err;
        ruxtest::JsonValue landing;
        ASSERT_TRUE(ruxtest::parseJson(sought.out, &landing, &why)) << why;
        EXPECT_EQ(landing["offsetSamples"].number, 22050);
        // info's duration is the import's length: 66150 frames at 22050 Hz.
        const CommandResult duration = ruxtool({"info", "-D", in});
        ASSERT_EQ(duration.exitCode, 0) << duration.err;
        EXPECT_EQ(duration.out, "3.000000\n");
        const CommandResult summary = ruxtool({"info", in});
        ASSERT_EQ(summary.exitCode, 0) << summary.err;
        EXPECT_NE(summary.out.find("  duration  0:00:03.000 (66150 frames)\n  rate      22050 Hz\n"), std::string::npos)
            << summary.out;
    }
}

TEST_F(ImportOutputTest, AnEmptySoundIsAValidFileOfEveryTypeOrTheImportFails) {
    ruxtest::RuxFileBytes rux = plainRux(0, 1);
    rux.anchors[0].timeMs = 0;
    const std::string in = writeRux("empty.rux", rux);
    for (const char* type : {"wav", "rf64", "w64", "aiff", "caf", "au", "flac", "ogg", "mp3", "opus"}) {
        SCOPED_TRACE(type);
        const std::string output = path(std::string("empty.") + type);
        CommandResult result = ruxtool({"import", "-t", type, in, output});
        if (type == std::string("opus")) {
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_NE(result.err.find("empty sound"), std::string::npos) << result.err;
            EXPECT_NE(access(output.c_str(), F_OK), 0) << "the refused output exists";
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        const ruxtest::ReadBack back = ruxtest::readBack(output);
        ASSERT_TRUE(back.opened) << sf_strerror(nullptr);
        EXPECT_TRUE(back.samples.empty());
    }
}

// The types whose bytes the host lays out itself go into standard output as they are decoded,
// with nothing staged: the import needs no $TMPDIR (here one that cannot be written), and the
// bytes are those of the same import into a file, cue points and a span too. The other types are
// staged and still need it.
TEST_F(ImportOutputTest, StandardOutputTakesTheFileAsItIsDecodedWithNothingStaged) {
    const std::string in = writeRux("in.rux", plainRux(kFrames, 5));
    const std::string noFolder = "TMPDIR=" + path("no-such-folder");
    for (const char* type : {"wav", "rf64", "w64", "aiff", "au", "flac"}) {
        for (const std::vector<std::string>& span : {std::vector<std::string>{}, {"--from", "0.5", "--to", "2"}}) {
            SCOPED_TRACE(std::string(type) + (span.empty() ? "" : ", a span"));
            const bool straight = std::string(type) != "flac";
            std::vector<std::string> args = {RUXTOOL_PATH, "-q", "import", "-t", type};
            args.insert(args.end(), span.begin(), span.end());
            args.push_back(in);
            std::vector<std::string> toFile = args;
            toFile.push_back(path(std::string("file.") + type));
            ASSERT_EQ(ruxtest::runCommand(toFile).exitCode, 0);
            args.push_back("-");
            const CommandResult piped = ruxtest::runCommand(args, "", -1, {noFolder});
            if (!straight) {
                EXPECT_EQ(piped.exitCode, 2);
                EXPECT_NE(piped.err.find("cannot create a temporary file"), std::string::npos) << piped.err;
                continue;
            }
            ASSERT_EQ(piped.exitCode, 0) << piped.err;
            const std::vector<uint8_t> file = ruxtest::readBytes(path(std::string("file.") + type));
            EXPECT_TRUE(std::vector<uint8_t>(piped.out.begin(), piped.out.end()) == file);
        }
    }
}

}  // namespace
