// ruxtool's command line the way sox and lame users write it: rates with a k, global options
// after the command name, a span that starts past the end.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::kSample;  // 66150 frames at 22050 Hz

// Exports the bundled sample, then runs ruxtool with one way of writing an option per case.
// Refusals are judged by exit code and message, successes by reading the result back through info
// --json or as a sound file. Many expected numbers follow from the sample's length of 66150 frames
// at 22050 Hz, which is exactly 3 s.
class OptionsTest : public ruxtest::RuxtoolTest {
protected:
    double infoNumber(const std::string& file, const char* group, const char* key) {
        return ruxtest::parsed(ruxtool({"info", "--json", file}))[group][key].number;
    }
};

TEST_F(OptionsTest, RatesTakeAKForThousands) {
    // The product has to be a whole number of hertz: 22.05k is 22050, but 22.0505k would be
    // 22050.5 and is refused. 800k is whole and refused all the same, as are a bare k and a
    // negative rate.
    struct Case {
        const char* rate;
        int hertz;  // 0: refused as a usage error
    } cases[] = {{"11025", 11025}, {"8k", 8000}, {"22.05k", 22050}, {"11.025K", 11025},
                 {"22.0505k", 0},  {"k", 0},     {"800k", 0},       {"-8k", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        CommandResult result = ruxtool({"export", "-q", "-C", "none", "-r", c.rate, kSample, path("r.rux")});
        if (c.hertz == 0) {
            EXPECT_EQ(result.exitCode, 1) << result.err;
            EXPECT_NE(result.err.find("--rate: '" + std::string(c.rate) + "'"), std::string::npos) << result.err;
            // Going on would read the r.rux that an earlier case left and compare its rate with 0.
            continue;
        }
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(infoNumber(path("r.rux"), "header", "frameRate"), c.hertz);
    }
}

TEST_F(OptionsTest, GlobalOptionsAfterTheCommandName) {
    ASSERT_EQ(ruxtool({"export", "-q", kSample, path("a.rux")}).exitCode, 0);
    CommandResult quiet = ruxtool({"import", path("a.rux"), path("a.wav"), "--quiet"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
    CommandResult talkative = ruxtool({"export", "-v", kSample, path("b.rux")});
    EXPECT_EQ(talkative.exitCode, 0);
    EXPECT_NE(talkative.err.find("export preferences"), std::string::npos) << talkative.err;
    EXPECT_NE(talkative.err.find(", 1 channel\n"), std::string::npos) << "singular for one: " << talkative.err;
    // The missing path in the error proves that --plugin took effect although it follows the file
    // name. Exit code 2 sets this apart from a usage error, which gives 1.
    CommandResult elsewhere = ruxtool({"info", path("a.rux"), "--plugin", path("absent.so")});
    EXPECT_EQ(elsewhere.exitCode, 2);
    EXPECT_NE(elsewhere.err.find(path("absent.so")), std::string::npos) << elsewhere.err;
}

TEST_F(OptionsTest, ASpanThatStartsPastTheEndIsAUsageError) {
    ASSERT_EQ(ruxtool({"export", "-q", kSample, path("a.rux")}).exitCode, 0);
    // The end itself is a valid start: 66150s and 3 name the same point and give an empty span.
    // 66151s is one sample too far, and 3.5 would be sample 77175.
    struct Case {
        const char* from;
        int exitCode;
    } cases[] = {{"3.5", 1}, {"66151s", 1}, {"1:00:00", 1}, {"66150s", 0}, {"3", 0}, {"2.5", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        CommandResult result = ruxtool({"import", "-q", "--from", c.from, path("a.rux"), path("part.wav")});
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 1) {
            EXPECT_NE(result.err.find("--from lies past the end"), std::string::npos) << result.err;
        }
    }
}

}  // namespace

namespace {

// A name is refused only when its extension belongs to another sound type, in either case of
// letters, so out and out.dat pass. Giving type rux, also in capitals, overrides the name.
TEST_F(OptionsTest, AnExportNamedAsAnotherSoundTypeNeedsTypeRux) {
    struct Case {
        std::vector<std::string> options;
        const char* output;
        int exitCode;
        const char* message;  // for a refusal
    } cases[] = {
        {{}, "out.wav", 1, "out.wav: export writes a RUX file, and this name says wav"},
        {{}, "out.AIFF", 1, "this name says aiff"},
        {{}, "out.flac", 1, "this name says flac"},
        {{"-t", "wav"}, "out.rux", 1, "--type: export writes RUX files: 'rux', not 'wav'"},
        {{"-t", "rux"}, "out.wav", 0, nullptr},
        {{"--type=RUX"}, "out.flac", 0, nullptr},
        {{}, "out.rux", 0, nullptr},
        {{}, "out", 0, nullptr},
        {{}, "out.dat", 0, nullptr},
    };
    // The order of the cases matters. Several share an output name, and each refusal comes before
    // the case that writes that file, since a refusal also checks that the file does not exist.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = {"export", "-q"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(kSample);
        args.push_back(path(c.output));
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.message != nullptr) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
            EXPECT_NE(access(path(c.output).c_str(), F_OK), 0) << "written although refused";
        } else {
            // info reading the full frame count shows that the file is RUX inside, even under a
            // name such as out.wav.
            EXPECT_EQ(infoNumber(path(c.output), "header", "frameCount"), 66150);
        }
    }
}

}  // namespace

namespace {

TEST_F(OptionsTest, AnEmptySpanWhereAnAnchorStandsIsAValidEmptyFile) {
    ASSERT_EQ(ruxtool({"export", "-q", kSample, path("a.rux")}).exitCode, 0);  // an anchor at 1 s
    for (const char* output : {"empty.wav", "empty.aiff"}) {
        SCOPED_TRACE(output);
        // At 22050 Hz, 1 s and 22050s are the same sample, so the span is empty yet sits on the
        // anchor. -q is left out because the summary line is checked next.
        CommandResult result = ruxtool({"import", "--from", "1", "--to", "22050s", path("a.rux"), path(output)});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find(": 0 frames at 22050 Hz"), std::string::npos) << result.err;
        ruxtest::Sound sound = ruxtest::readSound(path(output));
        EXPECT_EQ(sound.rate, 22050) << "the file does not reopen";
        EXPECT_TRUE(sound.samples.empty());
    }
}

}  // namespace
