// ruxtool info as people read it: a short summary by default, the whole record with --all or -v,
// the duration alone with -D, and every file of several in the JSON array, a failed one too.
#include <gtest/gtest.h>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::JsonValue;
using ruxtest::kSample;

// Each test exports the sample sound to RUX files in the fixture's folder, runs ruxtool info on
// them and compares the text, the error output and the exit code. The exports come first and are
// asserted, so a failed export ends the test before info is judged on a file that was not made.
// Expected figures are literal, so a change in the sample, the encoding settings or the layout of
// the text shows up here.
class InfoTest : public ruxtest::RuxtoolTest {};

TEST_F(InfoTest, TheSummaryAnswersWhatPeopleAskFirst) {
    // Three encodings of one sound: the first two keep its 3 seconds at different rates, 66150 /
    // 22050 and 33075 / 11025, so the frame count must follow the file's own rate.
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("mpeg.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", "--bits", "8", "-r", "11025", kSample, path("pcm.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "export", "--vbr", "4", "-r", "44100", "-c", "2", kSample, path("vbr.rux")}).exitCode, 0);
    struct Case {
        const char* file;
        std::string summary;  // what follows the file's name
    } cases[] = {
        {"mpeg.rux",
         "  duration  0:00:03.000 (66150 frames)\n"
         "  rate      22050 Hz\n"
         "  channels  1 (mono)\n"
         "  data      MPEG-2 Layer 3 at 64 kbit/s\n"
         "  size      24882 bytes\n"
         "  anchors   3\n"
         "    0:00:00.000  \"C5 pluck\"\n"
         "    0:00:01.000  \"E5 pluck\"\n"
         "    0:00:02.000  \"G5 pluck\"\n"},
        {"pcm.rux",
         "  duration  0:00:03.000 (33075 frames)\n"
         "  rate      11025 Hz\n"
         "  channels  1 (mono)\n"
         "  data      8-bit samples\n"
         "  size      33507 bytes\n"
         "  anchors   3\n"},
        {"vbr.rux", "  channels  2 (stereo)\n  data      MPEG-1 Layer 3 at "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CommandResult result = ruxtool({"info", path(c.file)});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // A search backwards from position 0 can match only at the start, so this requires the
        // file's name to be the first line.
        EXPECT_EQ(result.out.rfind(path(c.file) + "\n", 0), 0u) << result.out;
        // A substring is enough: the pcm.rux case stops at the anchor count, and the vbr.rux case
        // begins at the channels and stops before the bit rate.
        EXPECT_NE(result.out.find(c.summary), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("codec class"), std::string::npos) << "the whole record is for --all";
        EXPECT_EQ(result.err, "");
        // --all and -v give the whole record.
        for (const char* whole : {"--all", "-a", "-v"}) {
            CommandResult all = ruxtool({"info", whole, path(c.file)});
            EXPECT_NE(all.out.find("\nheader:\n  version           3 (full header)\n"), std::string::npos) << all.out;
            EXPECT_NE(all.out.find("\nformat (as the plug-in reads it):\n"), std::string::npos) << all.out;
        }
    }
    // A variable bit rate is its range.
    const std::string vbr = ruxtool({"info", path("vbr.rux")}).out;
    // Only the wording around the figures is checked, so the test does not depend on the exact
    // rates the encoder chose.
    EXPECT_NE(vbr.find(" kbit/s (variable, mean "), std::string::npos) << vbr;
}

TEST_F(InfoTest, DurationAloneAndFailedFilesInTheArray) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", kSample, path("b.rux")}).exitCode, 0);
    ruxtest::writeFile(path("empty.rux"), {});
    // The failing file stands between two good ones: the second 3.000000 shows that info goes on
    // after a failure, which still makes the exit code 2.
    CommandResult result = ruxtool({"info", "-D", path("a.rux"), path("empty.rux"), path("b.rux")});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "3.000000\n3.000000\n");
    EXPECT_EQ(result.err, "ruxtool: " + path("empty.rux") + ": empty, too short to be a RUX file (its header alone is 36 bytes)\n");
    EXPECT_EQ(ruxtool({"info", "--duration", path("a.rux")}).out, "3.000000\n");
    CommandResult both = ruxtool({"info", "-D", "--json", path("a.rux")});
    // Contradictory options give 1, apart from the 2 of a file that fails.
    EXPECT_EQ(both.exitCode, 1);
    EXPECT_NE(both.err.find("info: --json and -D/--duration are two answers"), std::string::npos) << both.err;

    // JSON: the duration in seconds in the header, and each failed file in its place with why.
    result = ruxtool({"info", "--json", path("a.rux"), dir, path("empty.rux")});
    EXPECT_EQ(result.exitCode, 2);
    JsonValue array = ruxtest::parsed(result);
    // Asserted, since the elements are indexed below.
    ASSERT_EQ(array.items.size(), 3u) << result.out;
    // Exact comparison holds because 3.0 has an exact binary value.
    EXPECT_EQ(array[0]["header"]["durationSeconds"].number, 3.0);
    EXPECT_EQ(array[1]["file"].text, dir);
    EXPECT_EQ(array[1]["error"].text, dir + ": is a folder, not a file");
    EXPECT_EQ(array[2]["error"].text, path("empty.rux") + ": empty, too short to be a RUX file (its header alone is 36 bytes)");
}

}  // namespace
