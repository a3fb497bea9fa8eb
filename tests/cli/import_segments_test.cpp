// One long MPEG input imported with -j N: decoded in segments by several processes, written in
// place into the output (WAV, RF64, W64) or joined (other types); the output, the summary and the
// cue points are those of one process, to the byte; a segment that fails fails the import with its
// own message and leaves nothing behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"
#include "tests/cli/scratch.h"
#include "tests/support/export_sound_files.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::entries;
using ruxtest::fileContents;
using ruxtest::FullPipe;
using ruxtest::RunningCommand;
using ruxtest::ScratchFolder;
using ruxtest::SmallFileSystem;
using ruxtest::waitForChild;

using Names = std::vector<std::string>;

constexpr uint32_t kRate = 8000;
constexpr uint32_t kFrames = 130 * kRate;  // four segments of at least 30 s each

// A music-like sound of 130 s (8 kHz mono keeps it small and quick to encode) with cue points
// across it, exported to RUX: MPEG audio long enough to be shared out among four processes.
std::string longRux(const ScratchFolder& scratch) {
    const std::string wav = scratch / "long.wav", rux = scratch / "long.rux";
    const std::string make = "sox -q -n -r 8000 -c 1 -b 16 '" + wav +
                             "' synth 130 sine 110+880 sine 165+1320 pinknoise mix tremolo 2.3 50 gain -6";
    if (std::system(make.c_str()) != 0) return "";
    if (!ruxtest::addWavCues(wav, {{40, "near the start"}, {kFrames / 2 + 3, "middle"}, {kFrames - 9, "near the end"}}))
        return "";
    CommandResult exported = scratch.ruxtool({"-q", "export", wav, rux});
    return exported.exitCode == 0 ? rux : "";
}

TEST(ImportInSegments, SegmentsGiveTheOutputOfOneProcessInEveryType) {
    ScratchFolder scratch;
    const std::string rux = longRux(scratch);
    ASSERT_FALSE(rux.empty()) << "sox is needed to make a long sound";
    struct Type {
        const char* extension;
        bool cuesReadBack;  // the cue points it keeps are read back by the tests' reader
    } types[] = {{"wav", true}, {"rf64", false}, {"w64", false}, {"aiff", true}, {"flac", false}};  // in place, then joined
    struct Span {
        const char* what;
        std::vector<std::string> bounds;
        size_t cues;
    } spans[] = {
        {"the whole sound", {}, 3},
        {"a span", {"--from", "7.3", "--to", "2:05"}, 1},
        {"a span in frames", {"--from", "330001s", "--to", "1039992s"}, 2},
    };
    for (const Type& type : types) {
        for (const Span& span : spans) {
            SCOPED_TRACE(std::string(type.extension) + ", " + span.what);
            const std::string out = scratch / (std::string("out.") + type.extension);
            auto import = [&](const std::string& jobs, bool json) {
                std::vector<std::string> args = {"-v", "import", "-j", jobs};
                if (json) args.push_back("--json");
                args.insert(args.end(), span.bounds.begin(), span.bounds.end());
                args.insert(args.end(), {rux, out});
                return scratch.ruxtool(args);
            };
            CommandResult serial = import("1", false);
            ASSERT_EQ(serial.exitCode, 0) << serial.err;
            const std::string expected = fileContents(out);
            ASSERT_FALSE(expected.empty());
            if (type.cuesReadBack) {
                EXPECT_EQ(ruxtest::readSound(out).cues.size(), span.cues);
            }
            const std::string serialJson = import("1", true).out;
            for (const char* jobs : {"2", "3", "4"}) {
                SCOPED_TRACE(std::string("-j ") + jobs);
                ASSERT_EQ(std::remove(out.c_str()), 0);
                CommandResult segmented = import(jobs, false);
                EXPECT_EQ(segmented.exitCode, 0) << segmented.err;
                EXPECT_EQ(segmented.err, serial.err);
                EXPECT_TRUE(fileContents(out) == expected) << "the segments' output differs from one process's";
                EXPECT_EQ(entries(scratch.temporary()), Names{});
            }
            EXPECT_EQ(import("4", true).out, serialJson);
            ASSERT_EQ(std::remove(out.c_str()), 0);
        }
    }
}

// A segment that cannot write its samples fails the import, naming what it could not write, and
// nothing is left: the segments to be joined wait in $TMPDIR, which can be too small for them where
// one process (which needs no temporary file) succeeds, and so does a batch, whose files are not
// shared out; the segments written in place fail on a full output disk. Past a file-size limit
// the import ends by SIGXFSZ as one process does.
TEST(ImportInSegments, ASegmentThatFailsFailsTheImportAndLeavesNothing) {
    ScratchFolder scratch;
    const std::string rux = longRux(scratch);
    ASSERT_FALSE(rux.empty()) << "sox is needed to make a long sound";
    const std::string folder = scratch / "out";
    mkdir(folder.c_str(), 0755);
    {
        SmallFileSystem smallTemporaryFolder(scratch.temporary(), 64 * 1024);
        if (!smallTemporaryFolder.mounted()) GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        const std::string out = folder + "/song.aiff";
        CommandResult segmented = scratch.ruxtool({"-q", "import", "-j", "4", rux, out});
        EXPECT_EQ(segmented.exitCode, 2) << segmented.err;
        EXPECT_NE(segmented.err.find(rux + ": cannot write its decoded frames "), std::string::npos) << segmented.err;
        EXPECT_NE(segmented.err.find(" to a temporary file in " + scratch.temporary() + ": No space left on device"),
                  std::string::npos)
            << segmented.err;
        EXPECT_EQ(segmented.err.find("files failed"), std::string::npos) << segmented.err;
        EXPECT_EQ(entries(folder), Names{});
        EXPECT_EQ(entries(scratch.temporary()), Names{});

        CommandResult serial = scratch.ruxtool({"-q", "import", "-j", "1", rux, out});
        EXPECT_EQ(serial.exitCode, 0) << serial.err;
        EXPECT_EQ(entries(folder), Names{"song.aiff"});
        // In a batch -j counts files, and each file is decoded by its one process.
        const std::string other = scratch / "other.rux";
        ruxtest::putFile(other, fileContents(rux));
        CommandResult batch = scratch.ruxtool({"-q", "import", "-j", "4", "-t", "aiff", "-o", folder, rux, other});
        EXPECT_EQ(batch.exitCode, 0) << batch.err;
        EXPECT_EQ(entries(folder), (Names{"long.aiff", "other.aiff", "song.aiff"}));
    }
    {
        const std::string smallFolder = scratch / "small";
        SmallFileSystem smallDisk(smallFolder, 256 * 1024);  // an eighth of the sound's samples
        ASSERT_TRUE(smallDisk.mounted());
        const std::string out = smallFolder + "/song.wav";
        CommandResult segmented = scratch.ruxtool({"-q", "import", "-j", "4", rux, out});
        EXPECT_EQ(segmented.exitCode, 2) << segmented.err;
        EXPECT_NE(segmented.err.find(out + ": cannot write: frames "), std::string::npos) << segmented.err;
        EXPECT_NE(segmented.err.find(": No space left on device"), std::string::npos) << segmented.err;
        EXPECT_EQ(segmented.err.find("files failed"), std::string::npos) << segmented.err;
        EXPECT_EQ(entries(smallFolder), Names{});
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    for (const char* name : {"limited.wav", "limited.aiff"}) {
        SCOPED_TRACE(name);
        CommandResult limited =
            scratch.ruxtool({"-q", "import", "-j", "4", rux, folder + "/" + name}, "", {}, {"/usr/bin/prlimit", "--fsize=262144"});
        EXPECT_EQ(limited.exitCode, 128 + SIGXFSZ) << limited.err;
        EXPECT_EQ(entries(folder), (Names{"long.aiff", "other.aiff", "song.aiff"}));
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    // The segments to be joined pass the limit in $TMPDIR before the smaller FLAC output does:
    // the processes that end by SIGXFSZ are named by the frames they were decoding.
    CommandResult limited = scratch.ruxtool({"-q", "import", "-j", "4", rux, folder + "/limited.flac"}, "", {},
                                            {"/usr/bin/prlimit", "--fsize=262144"});
    EXPECT_EQ(limited.exitCode, 2) << limited.err;
    EXPECT_NE(limited.err.find(rux + ": the process decoding its frames "), std::string::npos) << limited.err;
    EXPECT_NE(limited.err.find(" ended by signal " + std::to_string(SIGXFSZ) + " ("), std::string::npos) << limited.err;
    EXPECT_EQ(limited.err.find("its conversion"), std::string::npos) << limited.err;
    EXPECT_EQ(entries(folder), (Names{"long.aiff", "other.aiff", "song.aiff"}));
    EXPECT_EQ(entries(scratch.temporary()), Names{});
}

// A fatal signal while the segments are decoded: the segments' files and the hidden output go, and
// ruxtool ends by the signal. (Its --progress on a full pipe holds it at its first block, once the
// segments' processes are under way.)
TEST(ImportInSegments, AFatalSignalLeavesNoTemporaryFile) {
    ScratchFolder scratch;
    const std::string rux = longRux(scratch);
    ASSERT_FALSE(rux.empty()) << "sox is needed to make a long sound";
    const std::string folder = scratch / "out";
    mkdir(folder.c_str(), 0755);
    for (const char* name : {"song.wav", "song.aiff"}) {  // written in place, joined
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(name) + ", " + strsignal(signal));
            FullPipe progress;
            ASSERT_GE(progress.write, 0);
            RunningCommand command(
                scratch.commandLine({"import", "-j", "4", "--progress", std::to_string(progress.write), rux, folder + "/" + name}),
                scratch.withTemporaryFolder({progress.write, {}, ""}));
            close(progress.write);
            progress.write = -1;
            const bool underWay = waitForChild(command.pid());
            kill(command.pid(), signal);
            CommandResult result = command.finish();
            ASSERT_TRUE(underWay) << "the segments did not begin";
            EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
            EXPECT_EQ(entries(folder), Names{});
            EXPECT_EQ(entries(scratch.temporary()), Names{});
        }
    }
}

}  // namespace
