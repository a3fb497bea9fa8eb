// ruxtool loads the codec libraries, cairo and TagLib at the first call into each: a command
// loads exactly the ones it calls, after it has started, and `info` and `plugin` none at all. The
// plug-in is loaded once in a process, however many files a command reads.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "tests/cli/ruxtool_fixture.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::kSample;
using ruxtest::RuxtoolTest;

const char* const kLazyLibraries[] = {"libmp3lame.so", "libmpg123.so", "libsndfile.so", "libsoxr.so", "libcairo.so", "libtag.so"};

TEST_F(RuxtoolTest, EachCommandLoadsTheLibrariesItCallsWhenItCallsThem) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> loaded;  // of kLazyLibraries
    };
    // The export reads WAV (libsndfile, which links libmpg123 and libmp3lame itself) and encodes;
    // a resampled export converts with libsoxr; the decompressor's Start (seek, import, waveform)
    // starts the companion decoder on libmpg123; the host writes WAV, AIFF and the other types
    // whose bytes it lays out itself, libsndfile FLAC and the lossy types; the waveform draws with
    // cairo; the ID3v2 chapters of an MP3 file are read (an export) and written (import --copy)
    // with TagLib.
    const std::vector<std::string> all(std::begin(kLazyLibraries), std::end(kLazyLibraries));
    const Case cases[] = {
        {{"export", kSample, path("a.rux")}, {"libsndfile.so", "libmp3lame.so", "libmpg123.so"}},
        {{"export", "-r", "32000", kSample, path("b.rux")}, {"libsndfile.so", "libmp3lame.so", "libmpg123.so", "libsoxr.so"}},
        {{"info", path("a.rux")}, {}},
        {{"info", "--json", path("a.rux")}, {}},
        {{"plugin"}, {}},
        {{"seek", path("a.rux"), "1.5"}, {"libmpg123.so"}},
        {{"import", path("a.rux"), path("a.wav")}, {"libmpg123.so"}},
        {{"import", path("a.rux"), path("a.aiff")}, {"libmpg123.so"}},
        {{"import", path("a.rux"), path("a.flac")}, {"libmpg123.so", "libsndfile.so", "libmp3lame.so"}},
        {{"waveform", path("a.rux"), path("a.png")}, {"libmpg123.so", "libcairo.so"}},
        {{"export", path("a.mp3"), path("m.rux")}, {"libsndfile.so", "libmp3lame.so", "libmpg123.so", "libtag.so"}},
        {{"export", "--copy", path("a.mp3"), path("c.rux")}, {"libtag.so"}},
        {{"import", "--copy", path("c.rux"), path("c.mp3")}, {"libtag.so"}},
    };
    ASSERT_EQ(std::system(("lame --quiet '" + kSample + "' '" + path("a.mp3") + "'").c_str()), 0);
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

// How many times the dynamic linker loaded the plug-in while `args` ran (LD_DEBUG's report
// names each object it initialises, in every process of the command).
size_t pluginLoads(const std::vector<std::string>& args, std::string* report) {
    std::vector<std::string> argv = args;
    argv.insert(argv.begin(), RUXTOOL_PATH);
    const CommandResult traced = ruxtest::runCommand(argv, "", -1, {"LD_DEBUG=files"});
    *report = traced.err;
    if (traced.exitCode != 0) return 0;
    size_t loads = 0;
    const std::string initialised = "calling init: ";
    for (size_t at = traced.err.find(initialised); at != std::string::npos; at = traced.err.find(initialised, at + 1))
        if (traced.err.compare(traced.err.find('\n', at) - std::strlen("ruxplugin.so"), std::strlen("ruxplugin.so"),
                               "ruxplugin.so") == 0)
        ++loads;
    return loads;
}

TEST_F(RuxtoolTest, ThePlugInIsLoadedOnceForAllTheFilesOfACommand) {
    ASSERT_EQ(ruxtool({"export", kSample, path("a.rux")}).exitCode, 0);
    const std::string a = path("a.rux");
    // info and seek read each file in turn; a batch's processes find the plug-in that their
    // parent loaded before it started them.
    const std::vector<std::string> commands[] = {
        {"info", a, a, a},
        {"info", "--json", a, a},
        {"seek", a, a, a, "0.5"},
        {"import", "-j", "2", "-o", path("out"), a, path("b.rux"), path("c.rux")},
    };
    std::filesystem::create_directory(path("out"));
    std::filesystem::copy_file(a, path("b.rux"));
    std::filesystem::copy_file(a, path("c.rux"));
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        std::string report;
        EXPECT_EQ(pluginLoads(args, &report), 1u) << report.substr(0, 4000);
    }
}

}  // namespace
