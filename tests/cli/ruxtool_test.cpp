// ruxtool as a user runs it: the round trip through every command, its options, and every error
// path with its message and exit status. JSON output is parsed, not grepped.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using namespace ruxtest;

TEST_F(RuxtoolTest, RoundTripExportInfoSeekImport) {
    CommandResult exported = ruxtool({"export", kSample, path("chime.rux")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;

    JsonValue info = parsed(ruxtool({"info", "--json", path("chime.rux")}));
    EXPECT_EQ(info["header"]["version"].number, 3);
    EXPECT_EQ(info["header"]["frameRate"].number, 22050);
    EXPECT_EQ(info["header"]["frameCount"].number, 66150);
    EXPECT_EQ(info["header"]["headerSize"].number, 320 + 36 * 3);
    EXPECT_EQ(info["header"]["codecClassId"].text, "{5A08CD40-535B-11D0-A8BB-00A0C9008A48}");
    EXPECT_TRUE(info["format"]["compressed"].boolean);
    ASSERT_EQ(info["anchors"].items.size(), 3u);
    EXPECT_EQ(info["anchors"][1]["frameStart"].number, 22050);
    EXPECT_EQ(info["anchors"][1]["label"].text, "E5 pluck");
    EXPECT_EQ(info["mpeg"]["version"].text, "MPEG-2");
    EXPECT_EQ(info["mpeg"]["layer"].number, 3);
    EXPECT_TRUE(info["mpeg"]["constantBitrate"].boolean);
    // Every frame carries audio: the decoded frames cover the codec delay and the whole sound.
    EXPECT_GE(info["mpeg"]["decodedSamples"].number, 66150 + 1105);

    // A seek lands on the frame whose decoded output holds the offset.
    JsonValue seek = parsed(ruxtool({"seek", "--json", path("chime.rux"), "1.5"}));
    const double offset = seek["offsetBytes"].number;
    EXPECT_EQ(offset, 33075 * 2);
    EXPECT_EQ(seek["frameOutputStartBytes"].number + seek["remainderBytes"].number, offset);
    EXPECT_EQ(seek["frameOutputStartBytes"].number, seek["frameIndex"].number * 576 * 2);
    EXPECT_LT(seek["remainderBytes"].number, 576 * 2);

    CommandResult imported = ruxtool({"import", path("chime.rux"), path("back.wav")});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    Sound original = readSound(kSample);
    Sound back = readSound(path("back.wav"));
    EXPECT_EQ(back.rate, 22050);
    EXPECT_EQ(back.samples.size(), original.samples.size());
    EXPECT_EQ(back.cues, original.cues);
    // Aligned with the exported sound: the coding error is small against the signal, which a
    // shift of even a few samples would not be.
    double error = 0, signal = 0;
    for (size_t i = 0; i < original.samples.size(); ++i) {
        double a = original.samples[i] / 2147483648.0, b = back.samples[i] / 2147483648.0;
        error += (a - b) * (a - b);
        signal += a * a;
    }
    EXPECT_LT(error, signal / 50) << "the decoded sound does not line up with the exported one";
}

TEST_F(RuxtoolTest, UncompressedSoundComesBackBitExactAndSpansAreSampleExact) {
    ASSERT_EQ(ruxtool({"export", "-C", "none", kSample, path("plain.rux")}).exitCode, 0);
    JsonValue info = parsed(ruxtool({"info", "--json", path("plain.rux")}));
    EXPECT_FALSE(info["format"]["compressed"].boolean);
    EXPECT_TRUE(info["mpeg"].isNull());
    EXPECT_EQ(info["format"]["dataLength"].number, 66150 * 2);

    ASSERT_EQ(ruxtool({"import", path("plain.rux"), path("plain.wav")}).exitCode, 0);
    Sound original = readSound(kSample);
    EXPECT_EQ(readSound(path("plain.wav")).samples, original.samples);

    // A span of the compressed sound is exactly that part of the whole import.
    ASSERT_EQ(ruxtool({"export", kSample, path("mpeg.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"import", path("mpeg.rux"), path("whole.wav")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"import", "--from", "30000s", "--to", "1.75", path("mpeg.rux"), path("part.flac")}).exitCode, 0);
    Sound whole = readSound(path("whole.wav"));
    Sound part = readSound(path("part.flac"));
    ASSERT_EQ(part.samples.size(), 38588u - 30000u);  // 1.75 s is frame 38587.5, rounded up as sox rounds it
    EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin() + 30000));
}

TEST_F(RuxtoolTest, StandardInputAndOutput) {
    std::vector<char> wav = readFile(kSample);
    CommandResult exported = ruxtool({"-q", "export", "-", "-"}, std::string(wav.begin(), wav.end()));
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.err, "");
    writeFile(path("piped.rux"), std::vector<char>(exported.out.begin(), exported.out.end()));
    CommandResult imported = ruxtool({"-q", "import", "-", "-"}, exported.out);
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    writeFile(path("piped.wav"), std::vector<char>(imported.out.begin(), imported.out.end()));
    EXPECT_EQ(readSound(path("piped.wav")).samples.size(), 66150u);
}

// A pipe given by name (a shell's <(...), a FIFO) cannot seek: it is read to its end first, as
// standard input is, and every command gives what the same bytes in a file give.
TEST_F(RuxtoolTest, PipesGivenByNameAreReadLikeStandardInput) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("file.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", path("file.rux"), path("file.wav")}).exitCode, 0);
    CommandResult info = ruxtool({"info", path("file.rux")});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    struct Case {
        const char* command;
        std::string fed, output, reference;
    };
    const Case cases[] = {
        {"export", kSample, path("piped.rux"), path("file.rux")},
        {"import", path("file.rux"), path("piped.wav"), path("file.wav")},
        {"info", path("file.rux"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // bash hands ruxtool the pipe as /dev/fd/N.
        std::vector<std::string> argv = {"/bin/bash", "-c", "exec \"$0\" \"$1\" <(cat \"$2\") ${3:+\"$3\"}", RUXTOOL_PATH,
                                         c.command, c.fed, c.output};
        ASSERT_EQ(mkdir(path("tmp").c_str(), 0700), 0);
        CommandResult result = runCommand(argv, "", -1, {"TMPDIR=" + path("tmp")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        if (c.output.empty()) {
            // The first line names the file; the rest describes it.
            EXPECT_EQ(result.out.substr(result.out.find('\n')), info.out.substr(info.out.find('\n')));
        } else {
            EXPECT_TRUE(readFile(c.output) == readFile(c.reference));
        }
        EXPECT_EQ(std::system(("rmdir '" + path("tmp") + "'").c_str()), 0) << "a staged copy was left behind";
    }
}

TEST_F(RuxtoolTest, ProgressLinesAreMonotonicAndEndWithEnd) {
    std::FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    int fd = fileno(log);
    CommandResult result = ruxtool({"export", "--progress", std::to_string(fd), kSample, path("p.rux")}, "", fd);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    std::rewind(log);
    std::vector<std::string> lines;
    char line[256];
    while (std::fgets(line, sizeof line, log)) lines.emplace_back(line);
    std::fclose(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "progress=end\n");
    double lastDone = -1;
    for (const std::string& text : lines) {
        if (text.rfind("frames_done=", 0) != 0) continue;
        double done = std::atof(text.c_str() + 12);
        EXPECT_GE(done, lastDone);
        lastDone = done;
    }
    EXPECT_EQ(lastDone, 66150);
}

TEST_F(RuxtoolTest, HelpAndVersionGoToStandardOutput) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"}, {"--version"}, {"export", "--help"},
                                          {"import", "--help"}, {"info", "--help"}, {"seek", "--help"}, {"plugin", "--help"}}) {
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 0) << args[0];
        EXPECT_FALSE(result.out.empty()) << args[0];
        EXPECT_EQ(result.err, "") << args[0];
    }
}

TEST_F(RuxtoolTest, CommandLineProblemsExitWithOne) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{}, "Usage"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"export", kSample}, "needs IN and OUT.rux"},
        {{"export", "--bitrate", "fast", kSample, "x.rux"}, "--bitrate: 'fast' is not a whole number"},
        {{"export", "--compressor", "zip", kSample, "x.rux"}, "'mpeg' or 'none'"},
        {{"import", "--from", "ten", "a.rux", "b.wav"}, "--from: 'ten' is not a time"},
        {{"import", "a.rux", "b.mp4"}, "unknown output format"},
        {{"seek", "a.rux"}, "needs IN.rux and OFFSET"},
        {{"info", "--frames", "a.rux"}, "unknown option"},
        {{"export", "--progress", "99", kSample, "x.rux"}, "not open for writing"},
    };
    for (const Case& c : cases) {
        CommandResult result = ruxtool(c.args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
}

TEST_F(RuxtoolTest, BadInputFailsWithTheFileAndTheStatusAndLeavesNoOutput) {
    ASSERT_EQ(ruxtool({"export", kSample, path("good.rux")}).exitCode, 0);
    std::vector<char> good = readFile(path("good.rux"));
    // Cut at several lengths: in the fixed header, in the anchors, in the sound data.
    struct Cut {
        size_t length;
        const char* status;
    } cuts[] = {{0, "empty, too short to be a RUX file (its header alone is 36 bytes)"},
                {20, "20 bytes, too short to be a RUX file"},  // shorter than the short header
                {36, "kVoraStatus_EndOfData"},        // between fields: the stream says its end
                {38, "kVoraStatus_BadHeader"},        // inside a field: a short read
                {200, "kVoraStatus_BadHeader"},       // inside the notice
                {330, "kVoraStatus_BadHeader"},       // inside the first anchor
                {good.size() / 2, "truncated"}};      // inside the MPEG data
    for (const Cut& cut : cuts) {
        std::string name = path("cut" + std::to_string(cut.length) + ".rux");
        writeFile(name, std::vector<char>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut.length)));
        CommandResult result = ruxtool({"import", name, path("out.wav")});
        EXPECT_EQ(result.exitCode, 2) << cut.length;
        EXPECT_NE(result.err.find(name), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(cut.status), std::string::npos) << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
        EXPECT_FALSE(exists(path("out.wav"))) << "a half-written output was left behind";
    }

    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 -b 16 '" + path("empty.wav") + "' trim 0 0").c_str()), 0)
        << "sox is needed to make an empty sound";
    // A sound file where a RUX file belongs, and the other way round, are named as such; other
    // bytes are what the reader found wrong with them.
    std::ofstream(path("frames.mp3"), std::ios::binary) << std::string("\xFF\xFB\x90\x00", 4) << std::string(413, '\0');
    std::ofstream(path("text.rux")) << "this is not a RUX file, only some text that is long enough to hold a header";
    struct Failure {
        std::vector<std::string> args;
        std::string message;
    } failures[] = {
        {{"info", kSample}, kSample + " is WAV, not a RUX file: ruxtool export makes one of it"},
        {{"import", path("frames.mp3"), path("out.wav")}, "frames.mp3 is MPEG audio, not a RUX file: ruxtool export makes one of it"},
        {{"info", path("text.rux")}, "text.rux: not a RUX file, or a damaged one: kVoraStatus_BadHeader (RUX header rejected)"},
        {{"import", path("absent.rux"), path("out.wav")}, "cannot read"},
        {{"export", path("absent.wav"), path("out.rux")}, "cannot read"},
        {{"export", path("good.rux"), path("out.rux")}, "good.rux is a RUX file already: ruxtool import decodes it"},
        {{"export", path("text.rux"), path("out.rux")}, "text.rux: not a sound file libsndfile reads"},
        {{"export", kSample, path("no/such/dir/out.rux")}, "cannot create"},
        {{"seek", path("good.rux"), "3.05"}, "last frame or beyond"},
        {{"--plugin", path("absent.so"), "plugin"}, "cannot load plug-in"},
        {{"export", path("empty.wav"), path("out.rux")}, "the sound is empty"},
    };
    for (const Failure& f : failures) {
        CommandResult result = ruxtool(f.args);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(f.message), std::string::npos) << result.err;
    }
    EXPECT_FALSE(exists(path("out.rux")));
    EXPECT_FALSE(exists(path("out.wav")));
}

TEST_F(RuxtoolTest, PluginListsClassesRegistryAndSupportFiles) {
    CommandResult result = ruxtool({"plugin"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    for (const char* text : {"RUXAgent", "CRUXdcmp", "CRuxFileEnum", "IVoraTkSupportFileEnumerator", "\"RUX Sound\"",
                             "\"*.rux\"", "CompressorFormat", "can unload now: yes"})
        EXPECT_NE(result.out.find(text), std::string::npos) << text;
    // RUX_PLUGIN names the plug-in when --plugin does not.
    CommandResult missing = ruxtest::runCommand({RUXTOOL_PATH, "plugin"}, "", -1, {"RUX_PLUGIN=/nonexistent/x.so"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("/nonexistent/x.so"), std::string::npos) << missing.err;
}

}  // namespace

namespace {

// A RUX file of a stereo export whose header is then made to say something else.
TEST_F(RuxtoolTest, AHeaderThatMisstatesItsFramesImportsWhatTheFramesHoldOrIsRefusedFirst) {
    const std::string stereo = path("stereo.wav"), rux = path("stereo.rux");
    ASSERT_EQ(std::system(("sox -q '" + kSample + "' -c 2 '" + stereo + "'").c_str()), 0);
    ASSERT_EQ(ruxtool({"-q", "export", stereo, rux}).exitCode, 0);
    const std::vector<char> exported = readFile(rux);
    const Sound source = readSound(stereo);
    const uint32_t frames = static_cast<uint32_t>(source.samples.size() / 2);
    std::vector<char> damaged = exported;
    for (size_t i = 0; i < 400; ++i) damaged[damaged.size() / 2 + i] = static_cast<char>((i * 151 + 7) % 256);
    auto patched = [&](size_t offset, uint32_t value, size_t width) {
        std::vector<char> bytes = exported;
        for (size_t i = 0; i < width; ++i) bytes.at(offset + i) = static_cast<char>(value >> (8 * (width - 1 - i)));
        return bytes;
    };
    struct Case {
        const char* name;
        std::vector<char> file;
        int exitCode;
        int channels, rate;      // of the output, when there is one
        std::string message;     // on standard error
        uint32_t outputFrames;   // the header's count
    } cases[] = {
        {"mono_header_over_stereo_frames", patched(34, 1, 2), 0, 2, source.rate, "the header says 1 channel", frames},
        {"a_rate_that_is_not_the_frames", patched(8, 8000, 4), 0, 2, source.rate, "the header says 8000 Hz", frames},
        {"a_frame_count_far_beyond_the_data", patched(20, 0x7FFFFFFF, 4), 2, 0, 0, "the file is truncated", 0},
        {"a_frame_count_a_frame_beyond_the_data", patched(20, frames + 1152 + 576, 4), 2, 0, 0, "truncated", 0},
        {"400_damaged_bytes_in_the_middle", damaged, 2, 0, 0,
         "the decoder would move the sound after them earlier (--salvage fills them with silence)", 0},
        // Fewer than the frames hold: the header's count is the sound's end, and both counts
        // are named.
        {"a_frame_count_half_the_data", patched(20, frames / 2, 4), 0, 2, source.rate,
         "the header states " + std::to_string(frames / 2) + " sample frames but the MPEG frames hold ",
         frames / 2},
        {"a_frame_count_of_0", patched(20, 0, 4), 0, 2, source.rate,
         "the header states 0 sample frames but the MPEG frames hold ", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(std::string(c.name) + ".rux"), out = path(std::string(c.name) + ".wav");
        writeFile(in, c.file);
        CommandResult result = ruxtool({"import", in, out});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // info shows what import says, as a warning, in text and JSON, and succeeds.
        CommandResult text = ruxtool({"info", in});
        EXPECT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find("\n  warning   "), std::string::npos) << text.out;
        EXPECT_NE(text.out.find(c.message), std::string::npos) << text.out;
        CommandResult json = ruxtool({"info", "--json", in});
        EXPECT_EQ(json.exitCode, 0) << json.err;
        JsonValue warnings = parsed(json)["warnings"];
        ASSERT_EQ(warnings.items.size(), 1u);
        EXPECT_NE(warnings[0].text.find(c.message), std::string::npos);
        if (c.exitCode != 0) {
            EXPECT_FALSE(exists(out));
            continue;
        }
        Sound sound = readSound(out);
        EXPECT_EQ(sound.channels, c.channels);
        EXPECT_EQ(sound.rate, c.rate);
        EXPECT_EQ(sound.samples.size(), static_cast<size_t>(c.outputFrames) * 2);
    }
}

}  // namespace

namespace {

// Peak resident memory of a command, in KiB, through GNU time.
long peakKiB(const std::vector<std::string>& args, CommandResult* result) {
    std::vector<std::string> timed = {"/usr/bin/time", "-f", "peak %M"};
    timed.insert(timed.end(), args.begin(), args.end());
    *result = ruxtest::runCommand(timed);
    const size_t at = result->err.rfind("peak ");
    return at == std::string::npos ? -1 : std::atol(result->err.c_str() + at + 5);
}

// A file past 2 GiB (sparse: the exported frames, then a hole) is read with its true length, and
// info and seek walk it without holding its data.
TEST_F(RuxtoolTest, AFileBetween2And4GiBIsReadWithItsTrueLengthInBoundedMemory) {
    const std::string rux = path("big.rux");
    ASSERT_EQ(ruxtool({"-q", "export", kSample, rux}).exitCode, 0);
    const long exportedBytes = static_cast<long>(readFile(rux).size());
    const long size = 2150000000L;  // past 2^31
    ASSERT_EQ(truncate(rux.c_str(), size), 0);
    CommandResult result;
    const long infoPeak = peakKiB({RUXTOOL_PATH, "info", "--json", rux}, &result);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    JsonValue info = parsed(result);
    EXPECT_TRUE(info["warnings"].items.empty());
    const double headerBytes = info["header"]["headerSize"].number + 4;
    EXPECT_EQ(info["format"]["dataLength"].number, static_cast<double>(size) - headerBytes);
    EXPECT_GT(info["mpeg"]["frameCount"].number, 100);
    EXPECT_LT(info["mpeg"]["frameCount"].number, exportedBytes / 100);
    EXPECT_LT(infoPeak, 256 * 1024) << "KiB";
    const long seekPeak = peakKiB({RUXTOOL_PATH, "seek", rux, "1.0"}, &result);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_LT(seekPeak, 256 * 1024) << "KiB";
}

}  // namespace

namespace {

// --salvage decodes what decodes and puts silence where the data is damaged or missing, each
// place listed; the sound after a damaged place stays where it was.
TEST_F(RuxtoolTest, SalvageFillsDamagedAndMissingFramesWithSilenceInPlace) {
    const std::string stereo = path("stereo.wav"), rux = path("stereo.rux"), clean = path("clean.wav");
    ASSERT_EQ(std::system(("sox -q '" + kSample + "' -c 2 '" + stereo + "'").c_str()), 0);
    ASSERT_EQ(ruxtool({"-q", "export", stereo, rux}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "import", rux, clean}).exitCode, 0);
    const Sound reference = readSound(clean);
    const size_t frames = reference.samples.size() / 2;
    std::vector<char> damaged = readFile(rux);
    const size_t middle = damaged.size() / 2;
    for (size_t i = 0; i < 400; ++i) damaged[middle + i] = static_cast<char>((i * 151 + 7) % 256);
    std::vector<char> longer = readFile(rux);
    const uint32_t count = static_cast<uint32_t>(frames + 3000);
    for (size_t i = 0; i < 4; ++i) longer[20 + i] = static_cast<char>(count >> (8 * (3 - i)));
    struct Case {
        const char* name;
        std::vector<char> file;
        size_t outputFrames;
        const char* listed;
    } cases[] = {
        {"400_damaged_bytes_in_the_middle", damaged, frames, "of silence at "},
        {"frames_missing_at_the_end", longer, count, "salvaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(std::string(c.name) + ".rux"), out = path(std::string(c.name) + ".wav");
        writeFile(in, c.file);
        CommandResult result = ruxtool({"import", "--salvage", in, out});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(c.listed), std::string::npos) << result.err;
        const Sound sound = readSound(out);
        ASSERT_EQ(sound.samples.size(), c.outputFrames * 2);
        // Equal to the clean import up to the damage, silent where it was filled, and the sound
        // after it in its place (a restarted decoder differs from a full decode in the last bits).
        size_t firstDifferent = frames;
        int farAfter = 0;
        for (size_t i = 0; i < frames * 2 && firstDifferent == frames; ++i)
            if (sound.samples[i] != reference.samples[i]) firstDifferent = i / 2;
        if (std::string(c.name) == "frames_missing_at_the_end") {
            EXPECT_EQ(firstDifferent, frames);  // the sound itself is untouched
            // After the frames' own tail, silence to the header's count.
            for (size_t i = (count - 2000) * 2; i < sound.samples.size(); ++i) ASSERT_EQ(sound.samples[i], 0) << i;
            continue;
        }
        ASSERT_LT(firstDifferent, frames);
        // The two filled frames, and the two a freshly started decoder needs to settle.
        const size_t gapEnd = firstDifferent + 5 * 1152;
        for (size_t i = gapEnd * 2; i < frames * 2; ++i)
            farAfter = std::max(farAfter, std::abs((sound.samples[i] - reference.samples[i]) / 65536));
        EXPECT_LE(farAfter, 4) << "in 16-bit steps, after sample " << gapEnd;
        size_t filledZeros = 0;
        for (size_t i = firstDifferent * 2; i < (firstDifferent + 1152) * 2; ++i) filledZeros += sound.samples[i] == 0;
        EXPECT_GT(filledZeros, 1000u);
    }
}

}  // namespace

namespace {

// Every file the writer writes reads back as what it holds (MPEG frames or samples), also where
// the header's byte rate is the one its samples would have (8 kHz mono MPEG audio whose header
// says 128 kbit/s, as 16-bit samples at that rate take), and a pad byte after uncompressed
// samples changes nothing.
TEST_F(RuxtoolTest, EveryFileTheWriterWritesIsClassifiedRight) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        bool compressed;
        bool padByte;
        uint32_t headerBitRate;  // written over the header's, when not 0
    } cases[] = {
        {"mpeg_default", {}, true, false, 0},
        {"mpeg_8k_mono_header_at_128", {"-r", "8000", "-b", "64"}, true, false, 128000},
        {"mpeg_8k_stereo_32", {"-c", "2", "-r", "8000", "-b", "32"}, true, false, 0},
        {"mpeg_vbr", {"--vbr", "2"}, true, false, 0},
        {"samples_16", {"-C", "none"}, false, false, 0},
        {"samples_8k_16", {"-C", "none", "-r", "8000"}, false, false, 0},
        {"samples_8_bit_stereo", {"-C", "none", "-c", "2", "--bits", "8"}, false, false, 0},
        {"samples_16_and_a_pad_byte", {"-C", "none"}, false, true, 0},
        {"samples_8k_16_and_a_pad_byte", {"-C", "none", "-r", "8000"}, false, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string rux = path(std::string(c.name) + ".rux"), wav = path(std::string(c.name) + ".wav");
        std::vector<std::string> args = {"-q", "export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {kSample, rux});
        ASSERT_EQ(ruxtool(args).exitCode, 0);
        const uint32_t frames = static_cast<uint32_t>(parsed(ruxtool({"info", "--json", rux}))["header"]["frameCount"].number);
        if (c.padByte || c.headerBitRate != 0) {
            std::vector<char> bytes = readFile(rux);
            if (c.padByte) bytes.push_back(0);
            if (c.headerBitRate != 0)  // the big-endian bitRate field, at byte 12
                for (int i = 0; i < 4; ++i) bytes[12 + i] = static_cast<char>(c.headerBitRate >> (24 - 8 * i));
            writeFile(rux, bytes);
        }
        CommandResult info = ruxtool({"info", "--json", rux});
        ASSERT_EQ(info.exitCode, 0);
        JsonValue look = parsed(info);
        EXPECT_EQ(look["format"]["compressed"].boolean, c.compressed);
        EXPECT_TRUE(look["warnings"].items.empty()) << info.err;
        CommandResult imported = ruxtool({"import", rux, wav});
        ASSERT_EQ(imported.exitCode, 0) << imported.err;
        const Sound sound = readSound(wav);
        ASSERT_GT(sound.channels, 0);
        EXPECT_EQ(sound.samples.size() / static_cast<size_t>(sound.channels), frames);
    }
}

}  // namespace
