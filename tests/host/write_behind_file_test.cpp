// The write-behind file: whatever order of writes and seeks its caller makes, with its thread or
// without one, the file ends up holding what an ordinary file would (checked against a plain model of the bytes), across
// blocks, queued blocks and the starts of writeback; a failure of the system is kept and
// reported, also when it comes after the last write; the writing thread leaves the process's
// signals to the caller.
#include "host/write_behind_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "host/helper_threads.h"
#include "tests/support/export_sound_files.h"

namespace {

using vorahost::WriteBehindFile;

constexpr size_t kBlock = WriteBehindFile::kBlockBytes;

std::string contentsOf(const std::string& path) {
    const std::vector<uint8_t> bytes = ruxtest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// A step of a caller: a write of `count` bytes (each byte numbered by its step and place, so that
// a byte written at the wrong place or by the wrong step shows), a seek to `at`, a skip of `count`
// bytes left unwritten, or an extension of the file to `at` bytes.
struct Step {
    enum { Write, Seek, Skip, Extend } what;
    uint64_t amount;  // the count of a write or a skip, the position of a seek, the length of an extension
};

class WriteBehindFileTest : public ::testing::Test {
protected:
    void SetUp() override { folder = ruxtest::scratchFolder(); }
    void TearDown() override {
        for (const char* name : {"file", "old", "fresh", "limited"}) unlink((folder + name).c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
};

TEST_F(WriteBehindFileTest, TheFileHoldsWhatAnOrdinaryFileWouldForEveryOrderOfWritesAndSeeks) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    std::vector<Step> appends{{Step::Write, 3}};
    for (int i = 0; i < 2000; ++i) appends.push_back({Step::Write, 10007});  // 20 MB in odd pieces
    const Case cases[] = {
        {"appends across blocks, the queue's limit and the writeback stretch", appends},
        {"a header rewritten at the start after megabytes",
         {{Step::Write, 44}, {Step::Write, 5 * kBlock + 17}, {Step::Seek, 0}, {Step::Write, 44},
          {Step::Seek, 5 * kBlock + 61}, {Step::Write, 10}}},
        {"a rewrite inside the block being filled, then past its end",
         {{Step::Write, 1000}, {Step::Seek, 100}, {Step::Write, 50}, {Step::Write, 2000}}},
        {"a write from before the block being filled, over a handed-off one",
         {{Step::Write, 2 * kBlock + 5}, {Step::Seek, kBlock - 10}, {Step::Write, kBlock + 20}, {Step::Write, 7}}},
        {"a block filled exactly, then a write at its end", {{Step::Write, kBlock}, {Step::Write, 1}}},
        {"a seek past the end leaves zeros", {{Step::Write, 10}, {Step::Seek, 5000}, {Step::Write, 10}}},
        {"bytes skipped are left unwritten, the header rewritten after them",
         {{Step::Write, 44}, {Step::Skip, 3 * kBlock + 6}, {Step::Write, 10}, {Step::Seek, 0}, {Step::Write, 44}}},
        {"an extended file holds zeros where nothing is written",
         {{Step::Write, 44}, {Step::Extend, 2 * kBlock + 3}, {Step::Seek, 0}, {Step::Write, 10}, {Step::Extend, 5}}},
        {"nothing written", {}},
    };
    // With its thread, and without one (where none can be had, or threads are off), the caller
    // writing each block itself.
    for (const bool threads : {true, false})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (threads ? "" : ", without a thread"));
        vorahost::allowHelperThreads(threads);
        const std::string path = folder + "file";
        std::string model;
        uint64_t at = 0;
        WriteBehindFile file;
        std::string why;
        ASSERT_TRUE(file.open(path, &why)) << why;
        for (size_t s = 0; s < c.steps.size(); ++s) {
            const Step& step = c.steps[s];
            if (step.what == Step::Seek) {
                ASSERT_TRUE(file.seek(step.amount));
                at = step.amount;
                continue;
            }
            if (step.what == Step::Skip) {
                ASSERT_TRUE(file.skip(step.amount));
                at += step.amount;
                EXPECT_EQ(file.position(), at);
                continue;
            }
            if (step.what == Step::Extend) {
                ASSERT_TRUE(file.extend(step.amount)) << file.failure();
                if (model.size() < step.amount) model.resize(static_cast<size_t>(step.amount), '\0');
                continue;
            }
            std::string bytes(static_cast<size_t>(step.amount), '\0');
            for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(s * 31 + i * 7 + i / 251);
            ASSERT_TRUE(file.write(bytes.data(), bytes.size())) << file.failure();
            if (model.size() < at + bytes.size()) model.resize(static_cast<size_t>(at + bytes.size()), '\0');
            model.replace(static_cast<size_t>(at), bytes.size(), bytes);
            at += bytes.size();
            EXPECT_EQ(file.position(), at);
        }
        EXPECT_EQ(file.length(), model.size());
        ASSERT_TRUE(file.finish(&why)) << why;
        const std::string written = contentsOf(path);
        ASSERT_EQ(written.size(), model.size());
        EXPECT_TRUE(written == model) << "first difference at byte "
                                      << std::mismatch(written.begin(), written.end(), model.begin()).first - written.begin();
    }
    vorahost::allowHelperThreads(true);
}

TEST_F(WriteBehindFileTest, AnExistingFileIsEmptiedAndANewOneGetsTheUsualMode) {
    const std::string path = folder + "old";
    std::ofstream(path) << "an old file, longer than what replaces it";
    WriteBehindFile file;
    std::string why;
    ASSERT_TRUE(file.open(path, &why)) << why;
    ASSERT_TRUE(file.write("new", 3));
    ASSERT_TRUE(file.finish(&why)) << why;
    EXPECT_EQ(contentsOf(path), "new");

    const mode_t mask = umask(022);
    WriteBehindFile fresh;
    ASSERT_TRUE(fresh.open(folder + "fresh", &why)) << why;
    ASSERT_TRUE(fresh.finish(&why)) << why;
    umask(mask);
    struct stat status;
    ASSERT_EQ(stat((folder + "fresh").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    WriteBehindFile nowhere;
    EXPECT_FALSE(nowhere.open(folder + "no folder/file", &why));
    EXPECT_EQ(why, std::strerror(ENOENT));
}

// Opened in place, an existing file keeps every byte it is not given, and its length.
TEST_F(WriteBehindFileTest, AFileOpenedInPlaceKeepsTheBytesItIsNotGiven) {
    const std::string path = folder + "old";
    std::string model(3 * kBlock + 100, '\0');
    for (size_t i = 0; i < model.size(); ++i) model[i] = static_cast<char>(i * 13 + i / 509);
    std::ofstream(path, std::ios::binary) << model;
    WriteBehindFile file;
    std::string why;
    ASSERT_TRUE(file.openInPlace(path, &why)) << why;
    EXPECT_EQ(file.length(), model.size());
    const std::string given(kBlock + 7, 'x');
    ASSERT_TRUE(file.seek(kBlock - 3));
    ASSERT_TRUE(file.write(given.data(), given.size()));
    ASSERT_TRUE(file.finish(&why)) << why;
    model.replace(kBlock - 3, given.size(), given);
    const std::string written = contentsOf(path);
    ASSERT_EQ(written.size(), model.size());
    EXPECT_TRUE(written == model) << "first difference at byte "
                                  << std::mismatch(written.begin(), written.end(), model.begin()).first - written.begin();

    WriteBehindFile missing;
    EXPECT_FALSE(missing.openInPlace(folder + "fresh", &why));
    EXPECT_EQ(why, std::strerror(ENOENT));
}

TEST_F(WriteBehindFileTest, AFailureIsKeptAndReportedAlsoWhenItComesAfterTheLastWrite) {
    struct Case {
        const char* what;
        size_t bytes;  // written to /dev/full
    } cases[] = {
        {"less than a block: nothing fails before finish", 100},
        {"many blocks: the writes themselves fail once the thread has failed", 8 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBehindFile file;
        std::string why;
        ASSERT_TRUE(file.open("/dev/full", &why)) << why;
        const std::vector<uint8_t> bytes(c.bytes, 0x5A);
        bool everyWriteTaken = true;
        for (size_t at = 0; at < bytes.size(); at += 4096)
            everyWriteTaken = file.write(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at)) && everyWriteTaken;
        EXPECT_EQ(everyWriteTaken, c.bytes < kBlock);
        EXPECT_FALSE(file.finish(&why));
        EXPECT_EQ(why, std::strerror(ENOSPC));
        EXPECT_FALSE(file.write(bytes.data(), 1));
        EXPECT_FALSE(file.finish(&why));
    }
}

TEST_F(WriteBehindFileTest, AFileSizeLimitIsAFailureOfTheWritesPastIt) {
    // In a child process, whose limit and signal disposition go with it.
    const std::string path = folder + "limited";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{3 * kBlock, 3 * kBlock};
        setrlimit(RLIMIT_FSIZE, &limit);
        WriteBehindFile file;
        std::string why;
        if (!file.open(path, &why)) _exit(10);
        const std::vector<uint8_t> bytes(kBlock, 1);
        for (int i = 0; i < 5; ++i) file.write(bytes.data(), bytes.size());
        if (file.finish(&why)) _exit(11);
        _exit(why == std::strerror(EFBIG) ? 0 : 12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10: not opened, 11: finished well, 12: another reason";
    EXPECT_EQ(contentsOf(path).size(), 3 * kBlock);
}

TEST_F(WriteBehindFileTest, AWritePastWhatFileOffsetsHoldFailsAsTooLarge) {
    WriteBehindFile file;
    std::string why;
    ASSERT_TRUE(file.open(folder + "file", &why)) << why;
    ASSERT_TRUE(file.write("start", 5));
    ASSERT_TRUE(file.seek(static_cast<uint64_t>(std::numeric_limits<off_t>::max()) + 2));
    file.write("x", 1);  // taken into a block; the failure comes when the block is written
    EXPECT_FALSE(file.finish(&why));
    EXPECT_EQ(why, std::strerror(EFBIG));
    EXPECT_EQ(contentsOf(folder + "file"), "start");

    WriteBehindFile extended;
    ASSERT_TRUE(extended.open(folder + "fresh", &why)) << why;
    EXPECT_FALSE(extended.extend(static_cast<uint64_t>(std::numeric_limits<off_t>::max()) + 2));
    EXPECT_EQ(extended.failure(), std::strerror(EFBIG));
    EXPECT_FALSE(extended.finish(&why));
    EXPECT_EQ(contentsOf(folder + "fresh"), "");
}

std::atomic<bool> gSignalTaken{false};
std::atomic<bool> gTakenByTheCaller{false};
pthread_t gCaller;

TEST_F(WriteBehindFileTest, TheWritingThreadLeavesTheProcesssSignalsToTheCaller) {
    // Once the thread runs, the caller holds SIGUSR1 off: a thread that took signals for the
    // process would run the handler at once.
    gCaller = pthread_self();
    gSignalTaken = false;
    struct sigaction action {}, previous {};
    action.sa_handler = [](int) {
        gTakenByTheCaller = pthread_equal(pthread_self(), gCaller) != 0;
        gSignalTaken = true;
    };
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    WriteBehindFile file;
    std::string why;
    ASSERT_TRUE(file.open(folder + "file", &why)) << why;
    const std::vector<uint8_t> bytes(3 * kBlock, 7);
    ASSERT_TRUE(file.write(bytes.data(), bytes.size()));  // the thread is running

    sigset_t usr1, before;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &usr1, &before);
    kill(getpid(), SIGUSR1);
    ASSERT_TRUE(file.write(bytes.data(), bytes.size()));
    ASSERT_TRUE(file.finish(&why)) << why;
    EXPECT_FALSE(gSignalTaken) << "the writing thread took the process's signal";

    pthread_sigmask(SIG_SETMASK, &before, nullptr);  // the pending signal reaches the caller now
    EXPECT_TRUE(gSignalTaken);
    EXPECT_TRUE(gTakenByTheCaller);
    sigaction(SIGUSR1, &previous, nullptr);
}

}  // namespace
