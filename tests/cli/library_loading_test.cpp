// ruxtool loads the codec libraries and cairo at the first call into each: a command loads
// exactly the ones it calls, after it has started, and `info` and `plugin` none at all.
#include <algorithm>
#include <iterator>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::kSample;
using ruxtest::RuxtoolTest;

const char* const kLazyLibraries[] = {"libmp3lame.so", "libmpg123.so", "libsndfile.so", "libsoxr.so", "libcairo.so"};

TEST_F(RuxtoolTest, EachCommandLoadsTheLibrariesItCallsWhenItCallsThem) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> loaded;  // of kLazyLibraries
    };
    // The export reads WAV (libsndfile, which links libmpg123 and libmp3lame itself) and encodes;
    // a resampled export converts with libsoxr; the decompressor's Start (seek, import, waveform)
    // starts the companion decoder on libmpg123; the import writes WAV; the waveform draws with
    // cairo.
    const std::vector<std::string> all(std::begin(kLazyLibraries), std::end(kLazyLibraries));
    const Case cases[] = {
        {{"export", kSample, path("a.rux")}, {"libsndfile.so", "libmp3lame.so", "libmpg123.so"}},
        {{"export", "-r", "32000", kSample, path("b.rux")}, {"libsndfile.so", "libmp3lame.so", "libmpg123.so", "libsoxr.so"}},
        {{"info", path("a.rux")}, {}},
        {{"info", "--json", path("a.rux")}, {}},
        {{"plugin"}, {}},
        {{"seek", path("a.rux"), "1.5"}, {"libmpg123.so"}},
        {{"import", path("a.rux"), path("a.wav")}, {"libmpg123.so", "libsndfile.so", "libmp3lame.so"}},
        {{"waveform", path("a.rux"), path("a.png")}, {"libmpg123.so", "libcairo.so"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), RUXTOOL_PATH);
        // The dynamic linker reports every object it loads on standard error, and the moment it
        // hands control to the program.
        const CommandResult traced = ruxtest::runCommand(argv, "", -1, {"LD_DEBUG=files"});
        ASSERT_EQ(traced.exitCode, 0) << traced.err;
        const size_t started = traced.err.find("transferring control");
        ASSERT_NE(started, std::string::npos) << "no report of the dynamic linker:\n" << traced.err;
        for (const std::string& library : all) {
            const size_t at = traced.err.find("file=" + library);
            const bool expected = std::find(c.loaded.begin(), c.loaded.end(), library) != c.loaded.end();
            EXPECT_EQ(at != std::string::npos, expected) << library;
            if (at != std::string::npos) {
                EXPECT_GT(at, started) << library << " is loaded at start";
            }
        }
    }
    // What the traced commands made is what they make untraced.
    EXPECT_EQ(ruxtest::readSound(path("a.wav")).rate, 22050);
    EXPECT_EQ(ruxtool({"info", path("b.rux")}).exitCode, 0);
}

}  // namespace
