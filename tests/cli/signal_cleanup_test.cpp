// A fatal signal in the middle of a conversion: the temporary files go (the hidden one beside the
// output, standard input's copy, the staged standard output), the output's name keeps what it
// had, and the process ends as the shell expects, with 128 + the signal.
#include <fcntl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>

#include "tests/cli/scratch.h"
#include "tools/ruxtool/batch.h"
#include "tools/ruxtool/temporary_path.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::entries;
using ruxtest::kSampleWav;
using ruxtest::fileContents;
using ruxtest::FullPipe;
using ruxtest::references;
using ruxtest::RunningCommand;
using ruxtest::ScratchFolder;
using ruxtest::putFile;
using ruxtest::waitForEntry;
using ruxtest::waitForPipeRead;

using Names = std::vector<std::string>;

// A conversion process that ends by a signal removes no temporary file of its parent's: its
// siblings may still be writing into them (the segments of one import), and the parent removes
// them itself. Each signal here reaches the one conversion alone.
TEST(SignalCleanup, AConversionEndedByASignalLeavesItsParentsTemporariesToIt) {
    ruxtool::removeTemporariesOnSignals();
    ScratchFolder scratch;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal));
        ruxtool::TemporaryPath held;
        const int fd = held.create(scratch / "held-XXXXXX");
        ASSERT_GE(fd, 0);
        close(fd);
        ruxtool::GlobalOptions global;
        global.verbosity = 0;
        const int status = ruxtool::runBatch("import", {{"in.rux", "out.wav"}}, 1, global, -1, false,
                                             [signal](const ruxtool::BatchJob&, int) { return raise(signal); });
        EXPECT_NE(status, 0);
        EXPECT_EQ(access(held.path().c_str(), F_OK), 0) << held.path() << " was removed by the conversion";
    }
}

const std::string kOldOutput = "an earlier output, to be kept";

TEST(SignalCleanup, FatalSignalsDuringExportAndImportLeaveNoTemporaryFile) {
    const std::string rux = references().ruxPath;
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        for (bool import : {false, true}) {
            SCOPED_TRACE(std::string(import ? "import, " : "export, ") + strsignal(signal));
            ScratchFolder scratch;
            const std::string output = scratch / (import ? "out.wav" : "out.rux");
            putFile(output, kOldOutput);
            FullPipe progress;
            ASSERT_GE(progress.write, 0);
            RunningCommand command(
                scratch.commandLine({import ? "import" : "export", "--progress", std::to_string(progress.write),
                                     import ? rux : kSampleWav, output}),
                scratch.withTemporaryFolder({progress.write, {}, ""}));
            close(progress.write);
            progress.write = -1;
            ASSERT_TRUE(waitForEntry(scratch.path(), import ? ".out." : ".out.")) << "no temporary output appeared";
            kill(command.pid(), signal);
            CommandResult result = command.finish();
            EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
            EXPECT_EQ(entries(scratch.path()), (Names{import ? "out.wav" : "out.rux", "tmp"}));
            EXPECT_EQ(entries(scratch.temporary()), Names{});
            EXPECT_EQ(fileContents(output), kOldOutput);
        }
    }
}

// A silent WAV of `seconds` at 22050 Hz, mono, 16-bit: a sparse file, whatever its length.
void putSilentWav(const std::string& path, uint32_t seconds) {
    const uint32_t dataBytes = seconds * 22050 * 2;
    auto le = [](uint32_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
        return out;
    };
    putFile(path, "RIFF" + le(36 + dataBytes, 4) + "WAVEfmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(22050, 4) +
                      le(44100, 4) + le(2, 2) + le(16, 2) + "data" + le(dataBytes, 4));
    ASSERT_EQ(truncate(path.c_str(), 44 + static_cast<off_t>(dataBytes)), 0);
}

// The same signal again and again while the conversion runs (`timeout -s INT` signals the
// process and then its group; Ctrl-C pressed twice): one may come just as the kernel delivers
// the first, and must not end the process before the first one's handler has removed the
// temporary output. A burst of them makes that moment likely; a few rounds make it certain.
TEST(SignalCleanup, ASignalRepeatedAtOnceStillLeavesNoTemporaryFile) {
    ScratchFolder scratch;
    const std::string input = scratch / "long.wav";
    putSilentWav(input, 3600);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        RunningCommand command(scratch.commandLine({"-q", "export", input, scratch / "out.rux"}),
                               scratch.withTemporaryFolder({}));
        ASSERT_TRUE(waitForEntry(scratch.path(), ".out.")) << "no temporary output appeared";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // into the conversion
        for (int burst = 0; burst < 200; ++burst) kill(command.pid(), SIGINT);
        CommandResult result = command.finish();
        EXPECT_EQ(result.exitCode, 128 + SIGINT) << result.err;
        ASSERT_EQ(entries(scratch.path()), (Names{"long.wav", "tmp"}));
        ASSERT_EQ(entries(scratch.temporary()), Names{});
    }
}

// A conversion of a batch that ends without removing its temporary files, killed (SIGKILL) or
// crashed (SIGABRT), leaves none behind: the batch removes them, the hidden output beside its
// name and the staged copy of its input alike, and the other files are converted. The conversion
// is caught while it stages its input, a FIFO that the test holds open. (A file made in the few
// instructions before its name reaches the parent can still be left by a SIGKILL: the name is
// only known once the file is there, and a name named before would let the parent remove a file
// of someone else's that had it first.)
TEST(SignalCleanup, ABatchRemovesWhatAConversionEndedWithoutCleanUpLeaves) {
    for (int signal : {SIGKILL, SIGABRT}) {
        for (bool import : {false, true}) {
            SCOPED_TRACE(std::string(import ? "import, " : "export, ") + strsignal(signal));
            ScratchFolder scratch;
            const std::string held = scratch / (import ? "held.rux" : "held.wav");
            ASSERT_EQ(mkfifo(held.c_str(), 0600), 0);
            ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
            const std::string other = import ? references().ruxPath : kSampleWav;
            RunningCommand command(scratch.commandLine({"-q", import ? "import" : "export", "-j", "1", "-o", scratch / "out",
                                                        held, other},
                                                       {"/usr/bin/prlimit", "--core=0"}),
                                   scratch.withTemporaryFolder({}));
            const int writer = open(held.c_str(), O_WRONLY | O_CLOEXEC);  // once the conversion reads it
            ASSERT_GE(writer, 0);
            ASSERT_TRUE(waitForEntry(scratch.temporary(), "ruxtool-input-")) << "the input is not being staged";
            ASSERT_TRUE(waitForEntry(scratch / "out", ".held.")) << "no hidden output appeared";
            std::ifstream children("/proc/" + std::to_string(command.pid()) + "/task/" + std::to_string(command.pid()) +
                                   "/children");
            pid_t conversion = 0;
            ASSERT_TRUE(children >> conversion);
            // The kill comes once the staged input is named to the parent (see above).
            ASSERT_TRUE(waitForPipeRead(conversion)) << "the conversion does not wait for its input";
            kill(conversion, signal);
            CommandResult result = command.finish();
            close(writer);
            EXPECT_EQ(result.exitCode, 2) << result.err;
            EXPECT_NE(result.err.find(held + ": its conversion ended by signal " + std::to_string(signal)), std::string::npos)
                << result.err;
            EXPECT_EQ(entries(scratch / "out"), Names{import ? "reference.wav" : "chime.rux"});
            EXPECT_EQ(entries(scratch.temporary()), Names{});
        }
    }
}

TEST(SignalCleanup, StagedStandardInputAndOutputGoOnASignal) {
    // Standard input is still being copied when SIGTERM comes.
    {
        ScratchFolder scratch;
        RunningCommand command(scratch.commandLine({"export", "-", scratch / "out.rux"}), scratch.withTemporaryFolder({}));
        ASSERT_TRUE(waitForEntry(scratch.temporary(), "ruxtool-input-"));
        kill(command.pid(), SIGTERM);
        CommandResult result = command.finish();
        EXPECT_EQ(result.exitCode, 128 + SIGTERM) << result.err;
        EXPECT_EQ(entries(scratch.path()), Names{"tmp"});
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    // Standard output is a pipe whose reader went away: SIGPIPE while the staged output is copied.
    {
        ScratchFolder scratch;
        RunningCommand command(scratch.commandLine({"-q", "import", references().ruxPath, "-"}),
                               scratch.withTemporaryFolder({}));
        command.closeOutput();
        CommandResult result = command.finish();
        EXPECT_EQ(result.exitCode, 128 + SIGPIPE) << result.err;
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
}

}  // namespace
