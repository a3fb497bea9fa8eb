// What ruxtool says when it does something other than asked, or refuses: options that would
// change nothing are refused with why, every warning of a batch names its file, a missing output
// folder is made and said, seek says where an offset lies in the sound's own time, and file names
// are shown with their control characters escaped, as labels are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::JsonValue;
using ruxtest::kSample;

// Runs ruxtool on small inputs and checks its exit code, its exact wording and the files it leaves
// or does not make. Most tests are tables of cases run in a loop against files exported or
// synthesized at the start of the test. Usage errors are expected to exit with 1 and unusable
// files with 2. Cases that expect silence pass -q, while those that look for notices or summaries
// leave it out.
class MessagesTest : public ruxtest::RuxtoolTest {};

// Each combination either works (exit 0) or is refused before any work with why (exit 1). The
// bundled sample is mono at 22050 Hz.
TEST_F(MessagesTest, OptionsThatWouldChangeNothingAreRefusedWithWhy) {
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"--bits", "8"}, 1, "export: --bits 8 sets the size of uncompressed samples, which MPEG audio has none of"},
        {{"-C", "mpeg", "--bits", "16"}, 1, "export: --bits 16 sets the size of uncompressed samples"},
        {{"-C", "none", "-b", "64"}, 1, "export: -b/--bitrate sets the bit rate of MPEG audio, and -C none writes samples"},
        {{"-C", "none", "--vbr", "2"}, 1, "export: --vbr sets the bit rate of MPEG audio, and -C none writes samples"},
        {{"--vbr", "2", "-b", "64"}, 1, "export: -b/--bitrate and --vbr both set the bit rate"},
        {{"-b", "64", "--vbr", "2"}, 1, "export: -b/--bitrate and --vbr both set the bit rate"},
        {{"-c", "3"}, 1, "export: -c 3: MPEG audio carries 1 or 2 channels (-C none keeps 3 as samples)"},
        {{"--bits", "24"}, 1, "--bits: 8 or 16, not '24'"},
        {{"--bits", "12"}, 1, "--bits: 8 or 16, not '12'"},
        {{"-C", "none", "--bits", "8"}, 0, ""},
        {{"-C", "none", "-c", "3"}, 0, ""},
        {{"-b", "32"}, 0, ""},
        {{"--vbr", "2"}, 0, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& option : c.options) shown += option + " ";
        SCOPED_TRACE(shown);
        // -q silences the ordinary summary, so an accepted case can require an entirely empty
        // stderr.
        std::vector<std::string> args{"-q", "export"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {kSample, path("out.rux")});
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(result.err, "");
            EXPECT_TRUE(ruxtest::exists(path("out.rux")));
        } else {
            // A match at position 0 is a prefix test, so a case may give only the start of its
            // message, as the one with --bits 16 does.
            EXPECT_EQ(result.err.rfind("ruxtool: " + c.message, 0), 0u) << result.err;
            // One newline means that the refusal is a single line, with no usage text after it.
            EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
            EXPECT_FALSE(ruxtest::exists(path("out.rux")));
        }
        // The cases share one output name. A file left by an accepted case would make the next
        // refusal look as if it had written something.
        std::remove(path("out.rux").c_str());
    }
}

TEST_F(MessagesTest, WordsThatSayWhatIsWrong) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    ruxtest::writeFile(path("empty.rux"), {});
    // sox's -n input with synth makes a tone of 0.1 s in six channels. The export after it needs
    // -C none, because MPEG audio carries at most two channels and the MP3 case below needs all
    // six.
    ASSERT_EQ(std::system(("sox -q -n -r 8000 -c 6 '" + path("six.wav") + "' synth 0.1 sine 300").c_str()), 0);
    ASSERT_EQ(ruxtool({"-q", "export", "-C", "none", path("six.wav"), path("six.rux")}).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    } cases[] = {
        {{"info", dir}, 2, dir + ": is a folder, not a file"},
        {{"import", dir, path("out.wav")}, 2, dir + ": is a folder, not a file"},
        {{"info", path("empty.rux")}, 2, path("empty.rux") + ": empty, too short to be a RUX file"},
        {{"import", path("a.rux"), "--progress", "1", "-"}, 1,
         "--progress 1 is the output itself (standard output): give progress a descriptor of its own"},
        {{"import", path("six.rux"), path("six.mp3")}, 2, "an MP3 file cannot hold 6 channels"},
    };
    for (const Case& c : cases) {
        // The trace reads two arguments, so each case needs at least two.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        CommandResult result = ruxtool(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // Internal status names and the decoder's own wording must not reach the user in place of
        // the plain reason.
        EXPECT_EQ(result.err.find("kHostStatus_IoError"), std::string::npos) << result.err;
        EXPECT_EQ(result.err.find("no further MPEG frame"), std::string::npos) << result.err;
    }
}

TEST_F(MessagesTest, ABatchNamesTheFileOfEachWarningAndMakesItsFolder) {
    // The rate matters: 100 kbit/s lies between the MPEG bit rates 96 and 112 at 48000 Hz, and the
    // nearer one, 96, is expected below.
    for (const char* name : {"one.wav", "two.wav"})
        ASSERT_EQ(std::system(("sox -q -n -r 48000 -c 2 '" + path(name) + "' synth 0.5 sine 440").c_str()), 0);
    // The folder rux does not exist yet, and -q is left out so that the notice about making it is
    // printed.
    CommandResult result = ruxtool({"export", "-b", "100", "-o", path("rux"), path("one.wav"), path("two.wav")});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.err.find("ruxtool: export: -o " + path("rux") + ": made the folder\n"), std::string::npos) << result.err;
    for (const char* name : {"one.wav", "two.wav"})
        EXPECT_NE(result.err.find("ruxtool: " + path(name) + ": 100 kbit/s is not an MPEG audio bit rate at 48000 Hz: using 96 kbit/s\n"),
                  std::string::npos)
            << result.err;
    EXPECT_TRUE(ruxtest::exists(path("rux/one.rux")));
    EXPECT_TRUE(ruxtest::exists(path("rux/two.rux")));
    // --json says it too, and a folder whose parent is missing as well is not made.
    CommandResult json = ruxtool({"export", "--json", "-f", "-b", "100", path("one.wav"), path("rux/one.rux")});
    // In the JSON the warning starts with the file name, without the "ruxtool: " that stderr puts
    // before it.
    EXPECT_EQ(ruxtest::parsed(json)["warnings"][0].text, path("one.wav") + ": 100 kbit/s is not an MPEG audio bit rate at 48000 Hz: using 96 kbit/s");
    // Both no and no/wav are missing here, unlike rux above, whose parent existed. Only the last
    // folder of the path may be made.
    result = ruxtool({"import", "-o", path("no/wav"), path("rux/one.rux"), path("rux/two.rux")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("-o " + path("no/wav") + ": No such file or directory (its parent folder does not exist either)"),
              std::string::npos)
        << result.err;
    EXPECT_FALSE(ruxtest::exists(path("no")));
}

// An offset counts from the start of the encoded stream, codec delay included. At 22050 Hz, 1.5 s
// is sample 33075, and 33075 - 1105 = 31970, or 1.450 s into the sound. Offset 100s gives -1005,
// which the JSON keeps as a negative number and the text words as 1005 samples before the first.
TEST_F(MessagesTest, SeekSaysWhereTheOffsetLiesInTheSound) {
    ASSERT_EQ(ruxtool({"-q", "export", kSample, path("a.rux")}).exitCode, 0);
    struct Case {
        const char* offset;
        double soundSample;  // the offset's sample less the exports' codec delay of 1105
        std::string line;
    } cases[] = {
        {"1.5", 33075 - 1105, "in the sound: sample 31970 (1.450 s), after 1105 samples of codec delay\n"},
        {"1105s", 0, "in the sound: sample 0 (0.000 s), after 1105 samples of codec delay\n"},
        {"100s", 100 - 1105, "in the sound: 1005 samples before its first, inside the 1105 samples of codec delay\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.offset);
        CommandResult text = ruxtool({"seek", path("a.rux"), c.offset});
        ASSERT_EQ(text.exitCode, 0) << text.err;
        EXPECT_NE(text.out.find(c.line), std::string::npos) << text.out;
        JsonValue json = ruxtest::parsed(ruxtool({"seek", "--json", path("a.rux"), c.offset}));
        EXPECT_EQ(json["codecDelaySamples"].number, 1105);
        EXPECT_EQ(json["soundSample"].number, c.soundSample);
        // The JSON seconds are rounded to six decimals: 31970 / 22050 is expected as 1.449887,
        // where the text shows 1.450.
        EXPECT_DOUBLE_EQ(json["soundSeconds"].number, std::round(c.soundSample / 22050 * 1e6) / 1e6);
    }
}

TEST_F(MessagesTest, FileNamesAreShownWithTheirControlCharactersEscaped) {
    // The name holds the terminal sequence that clears the screen, a newline, and a byte that is
    // never valid in UTF-8. Each has its own escaped form in shown.
    const std::string name = path("bad\x1B[2Jname\n\xFF.rux");
    ASSERT_EQ(ruxtool({"-q", "export", kSample, name}).exitCode, 0);
    const std::string shown = path("bad\\x1B[2Jname\\n\\xFF.rux");
    // A warning, a summary line, an error: each names the file as the label escapes show it.
    CommandResult warned = ruxtool({"import", "--to", "9", name, path("out.wav")});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    // The sample lasts 3 s, so --to 9 is cut to the end with a warning, while --from 9 leaves
    // nothing to import and is refused.
    CommandResult refused = ruxtool({"import", "--from", "9", name, path("out.wav")});
    EXPECT_EQ(refused.exitCode, 1);
    // No exit code is checked here, as this test does not make a.rux; what counts is the heading
    // with the first file's name.
    CommandResult listed = ruxtool({"seek", name, path("a.rux"), "1"});
    for (const CommandResult* result : {&warned, &refused, &listed}) {
        const std::string all = result->out + result->err;
        EXPECT_NE(all.find(shown), std::string::npos) << all;
        // The cast is needed where char is signed: a byte of 0x80 or more would otherwise compare
        // as negative. 0xFF passes this check as 255, so the raw byte is looked for separately.
        for (char c : all) EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << all;
        EXPECT_EQ(all.find('\xFF'), std::string::npos) << all;
    }
    EXPECT_NE(warned.err.find("ruxtool: import: --to 9 reaches past the end of " + shown), std::string::npos) << warned.err;
    EXPECT_NE(warned.err.find(shown + " -> " + path("out.wav") + ": 66150 frames"), std::string::npos) << warned.err;
    EXPECT_NE(listed.out.find(shown + ":\n"), std::string::npos) << listed.out;
}

}  // namespace
