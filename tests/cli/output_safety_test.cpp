// ruxtool's outputs under the faults of real machines: a file system that fills, a file-size
// limit, devices, FIFOs, links, permissions, long names, standard output that fails. In every case
// the output's name ends as it was (absent, or the old file) unless the command succeeded, no
// temporary file stays behind, and a failure names the output.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

#include "tests/cli/scratch.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::entries;
using ruxtest::kSampleWav;
using ruxtest::fileContents;
using ruxtest::references;
using ruxtest::ScratchFolder;
using ruxtest::SmallFileSystem;
using ruxtest::putFile;

using Names = std::vector<std::string>;

constexpr long kPage = 4096;
const std::string kOldOutput(kPage, 'o');  // one page of an earlier output, to be kept

// The file system fills while ruxtool writes, or a file-size limit stops it: the failure is
// reported against the output (or the process ends by SIGXFSZ), and the output's name keeps what
// it had.
TEST(OutputFaults, FullFileSystemAndFileSizeLimitLeaveTheOutputAsItWas) {
    const ruxtest::References& reference = references();
    ASSERT_FALSE(reference.rux.empty());
    ASSERT_FALSE(reference.wav.empty());
    // Room for all of the output but its last partial page: the failure comes at the final flush.
    auto allButTheEnd = [](const std::string& output) { return (static_cast<long>(output.size()) - 1) / kPage * kPage; };
    struct Case {
        const char* what;
        bool import;
        long room;        // bytes of the tmpfs that holds the output (besides an old one), or 0
        long sizeLimit;   // RLIMIT_FSIZE, or 0
        bool oldOutput;   // an earlier output is there first
        int exitCode;
    } cases[] = {
        {"export, full at the final flush", false, allButTheEnd(reference.rux), 0, false, 2},
        {"export, full at the final flush, over an old file", false, allButTheEnd(reference.rux), 0, true, 2},
        {"export, full in the middle", false, 2 * kPage, 0, false, 2},
        {"import, full at the end", true, allButTheEnd(reference.wav), 0, false, 2},
        {"import, full in the middle, over an old file", true, 2 * kPage, 0, true, 2},
        {"export past the file-size limit, over an old file", false, 0, 2 * kPage, true, 128 + SIGXFSZ},
        {"import past the file-size limit", true, 0, 2 * kPage, false, 128 + SIGXFSZ},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        const std::string folder = scratch / "out";
        std::optional<SmallFileSystem> disk;
        if (c.room > 0) {
            disk.emplace(folder, c.room + (c.oldOutput ? kPage : 0));
            if (!disk->mounted()) {
                skipped += std::string(c.what) + " (mounting a tmpfs: " + std::strerror(errno) + "); ";
                continue;
            }
        } else {
            mkdir(folder.c_str(), 0755);
        }
        const std::string output = folder + (c.import ? "/song.wav" : "/song.rux");
        if (c.oldOutput) putFile(output, kOldOutput);
        std::vector<std::string> prefix;
        if (c.sizeLimit > 0) prefix = {"/usr/bin/prlimit", "--fsize=" + std::to_string(c.sizeLimit)};
        std::vector<std::string> args = {"-q", c.import ? "import" : "export", c.import ? reference.ruxPath : kSampleWav, output};
        CommandResult result = scratch.ruxtool(args, "", {}, prefix);

        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (c.exitCode == 2) {
            EXPECT_NE(result.err.find(output + ": cannot write: "), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("No space left on device"), std::string::npos) << result.err;
            EXPECT_EQ(result.err.find(c.import ? reference.ruxPath : kSampleWav), std::string::npos)
                << "the message blames the input: " << result.err;
        }
        EXPECT_EQ(entries(folder), c.oldOutput ? Names{output.substr(folder.size() + 1)} : Names{});
        if (c.oldOutput) {
            EXPECT_TRUE(fileContents(output) == kOldOutput) << "the old output was replaced";
        }
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    if (!skipped.empty()) GTEST_SKIP() << "not run: " << skipped;
}

// A character device made in the scratch folder with the numbers of a system one, so that no
// case can harm the real /dev/null.
bool makeDevice(const std::string& path, unsigned minor) {
    return mknod(path.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
}

bool isCharacterDevice(const std::string& path) {
    struct stat status;
    return lstat(path.c_str(), &status) == 0 && S_ISCHR(status.st_mode);
}

// Where the output name points: what is refused, what is written through, what keeps its mode.
TEST(OutputFaults, OutputNamesAreWrittenThroughOrRefusedAsTheyAre) {
    const ruxtest::References& reference = references();
    struct Case {
        const char* what;
        // Makes what the case needs in the folder; returns ruxtool's arguments.
        std::function<std::vector<std::string>(const ScratchFolder&)> arrange;
        int exitCode;
        const char* message;  // a part of standard error, or "" when it says nothing
        // What must hold afterwards, besides the folder's entries.
        std::function<void(const ScratchFolder&)> check;
        Names left;  // every entry of the folder afterwards
    } cases[] = {
        {"output = input, by the same name",
         [](const ScratchFolder& s) {
             putFile(s / "same.wav", fileContents(kSampleWav));
             return std::vector<std::string>{"export", "-t", "rux", s / "same.wav", s / "same.wav"};
         },
         1, "is the input",
         [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "same.wav") == fileContents(kSampleWav)); }, {"same.wav", "tmp"}},
        {"output = input, through a hard link",
         [](const ScratchFolder& s) {
             putFile(s / "in.wav", fileContents(kSampleWav));
             link((s / "in.wav").c_str(), (s / "alias.rux").c_str());
             return std::vector<std::string>{"export", s / "in.wav", s / "alias.rux"};
         },
         1, "is the input",
         [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "in.wav") == fileContents(kSampleWav)); },
         {"alias.rux", "in.wav", "tmp"}},
        {"output = input, through a symbolic link",
         [&](const ScratchFolder& s) {
             putFile(s / "in.rux", reference.rux);
             symlink("in.rux", (s / "link.wav").c_str());
             return std::vector<std::string>{"import", s / "in.rux", s / "link.wav"};
         },
         1, "is the input", [&](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "in.rux") == reference.rux); },
         {"in.rux", "link.wav", "tmp"}},
        {"a symbolic link is written through to its target, and stays a link",
         [](const ScratchFolder& s) {
             putFile(s / "real.rux", kOldOutput);
             symlink("real.rux", (s / "link.rux").c_str());
             return std::vector<std::string>{"export", kSampleWav, s / "link.rux"};
         },
         0, "",
         [&](const ScratchFolder& s) {
             struct stat status;
             EXPECT_TRUE(lstat((s / "link.rux").c_str(), &status) == 0 && S_ISLNK(status.st_mode));
             EXPECT_TRUE(fileContents(s / "real.rux") == reference.rux);
         },
         {"link.rux", "real.rux", "tmp"}},
        {"a dangling symbolic link makes its target",
         [](const ScratchFolder& s) {
             mkdir((s / "sub").c_str(), 0755);
             symlink("sub/made.rux", (s / "link.rux").c_str());
             return std::vector<std::string>{"export", kSampleWav, s / "link.rux"};
         },
         0, "", [&](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "sub/made.rux") == reference.rux); },
         {"link.rux", "sub", "tmp"}},
        {"an existing file keeps its mode",
         [](const ScratchFolder& s) {
             putFile(s / "kept.rux", kOldOutput);
             chmod((s / "kept.rux").c_str(), 0604);
             return std::vector<std::string>{"export", kSampleWav, s / "kept.rux"};
         },
         0, "",
         [&](const ScratchFolder& s) {
             struct stat status;
             ASSERT_EQ(stat((s / "kept.rux").c_str(), &status), 0);
             EXPECT_EQ(status.st_mode & 07777, 0604u);
             EXPECT_TRUE(fileContents(s / "kept.rux") == reference.rux);
         },
         {"kept.rux", "tmp"}},
        {"a read-only output the user may not write is refused",
         [](const ScratchFolder& s) {
             chmod(s.path().c_str(), 0777);
             chmod(s.temporary().c_str(), 0777);
             putFile(s / "locked.wav", kOldOutput);
             chmod((s / "locked.wav").c_str(), 0444);
             putFile(s / "in.rux", references().rux);
             return std::vector<std::string>{"import", s / "in.rux", s / "locked.wav"};
         },
         2, "Permission denied", [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "locked.wav") == kOldOutput); },
         {"in.rux", "locked.wav", "tmp"}},
        {"--no-clobber keeps an existing file",
         [](const ScratchFolder& s) {
             putFile(s / "there.rux", kOldOutput);
             return std::vector<std::string>{"export", "-n", kSampleWav, s / "there.rux"};
         },
         2, "not replaced (--no-clobber)", [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "there.rux") == kOldOutput); },
         {"there.rux", "tmp"}},
        {"--no-clobber writes a new file",
         [](const ScratchFolder& s) { return std::vector<std::string>{"import", "--no-clobber", references().ruxPath, s / "new.wav"}; },
         0, "", [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "new.wav") == references().wav); }, {"new.wav", "tmp"}},
        {"waveform --no-clobber keeps an existing picture",
         [](const ScratchFolder& s) {
             putFile(s / "there.png", kOldOutput);
             return std::vector<std::string>{"waveform", "-n", references().ruxPath, s / "there.png"};
         },
         2, "not replaced (--no-clobber)", [](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / "there.png") == kOldOutput); },
         {"there.png", "tmp"}},
        {"waveform --no-clobber draws a new picture",
         [](const ScratchFolder& s) {
             return std::vector<std::string>{"waveform", "--no-clobber", references().ruxPath, s / "new.png"};
         },
         0, "", [](const ScratchFolder& s) { EXPECT_EQ(fileContents(s / "new.png").substr(1, 3), "PNG"); }, {"new.png", "tmp"}},
        {"a name of 255 bytes",
         [](const ScratchFolder& s) { return std::vector<std::string>{"export", kSampleWav, s / (std::string(251, 'n') + ".rux")}; },
         0, "", [&](const ScratchFolder& s) { EXPECT_TRUE(fileContents(s / (std::string(251, 'n') + ".rux")) == reference.rux); },
         {std::string(251, 'n') + ".rux", "tmp"}},
        {"a character device is written, not replaced",
         [](const ScratchFolder& s) {
             if (!makeDevice(s / "null", 3)) return std::vector<std::string>{};
             return std::vector<std::string>{"export", kSampleWav, s / "null"};
         },
         0, "", [](const ScratchFolder& s) { EXPECT_TRUE(isCharacterDevice(s / "null")); }, {"null", "tmp"}},
        {"a device that fails says so and stays",
         [](const ScratchFolder& s) {
             if (!makeDevice(s / "full", 7)) return std::vector<std::string>{};
             return std::vector<std::string>{"import", references().ruxPath, s / "full"};
         },
         2, "full: cannot write: No space left on device",
         [](const ScratchFolder& s) { EXPECT_TRUE(isCharacterDevice(s / "full")); }, {"full", "tmp"}},
    };
    std::string skipped;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder scratch;
        std::vector<std::string> args = c.arrange(scratch);
        if (args.empty()) {
            // Only making a device node may be refused (without CAP_MKNOD).
            if (errno == EPERM) skipped += std::string(c.what) + " (mknod: " + std::strerror(errno) + "); ";
            else ADD_FAILURE() << "cannot arrange the case: " << std::strerror(errno);
            continue;
        }
        // The permission case runs as nobody when the test is root, who may write any file.
        std::vector<std::string> prefix;
        if (geteuid() == 0 && std::string(c.what).find("may not write") != std::string::npos)
            prefix = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
        CommandResult result = scratch.ruxtool(args, "", {}, prefix);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        if (*c.message) {
            EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        }
        c.check(scratch);
        EXPECT_EQ(entries(scratch.path()), c.left);
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    if (!skipped.empty()) GTEST_SKIP() << "not run: " << skipped;
}

// After a failed output: the old output `name` in `scratch` as it was (or none when there was
// none), and no temporary beside it or in $TMPDIR.
void expectLeftAsItWas(const ScratchFolder& scratch, const std::string& name, bool oldOutput) {
    EXPECT_EQ(entries(scratch.temporary()), Names{});
    if (oldOutput) {
        EXPECT_TRUE(fileContents(scratch / name) == kOldOutput);
        EXPECT_EQ(entries(scratch.path()), (Names{name, "tmp"}));
    } else {
        EXPECT_EQ(entries(scratch.path()), Names{"tmp"});
    }
}

// The output's fsync, its folder's fsync and its rename fail as a failing disk makes them fail
// (EIO, through a library preloaded into ruxtool): each failure is reported against the output,
// the status is 2, the name keeps what it had (absent, or the old file) and no temporary file
// stays. Without a failing call the same preload changes nothing.
TEST(OutputFaults, AFailedSyncOrRenameLeavesTheOutputAsItWas) {
    const ruxtest::References& reference = references();
    // An ASan build of ruxtool has its runtime first unless told that a preloaded library may be.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    struct Case {
        const char* failingCall;  // "": none
        bool import;
        bool oldOutput;
    };
    std::vector<Case> cases;
    for (const char* call : {"fsync-file", "fsync-folder", "rename"})
        for (bool import : {false, true})
            for (bool oldOutput : {false, true}) cases.push_back({call, import, oldOutput});
    cases.push_back({"", false, true});
    cases.push_back({"", true, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.import ? "import" : "export") + ", " + (*c.failingCall ? c.failingCall : "no call") +
                     " failing" + (c.oldOutput ? ", over an old file" : ""));
        ScratchFolder scratch;
        const std::string name = c.import ? "out.wav" : "out.rux";
        const std::string output = scratch / name;
        if (c.oldOutput) putFile(output, kOldOutput);
        ruxtest::CommandSetting setting;
        setting.environment = {"LD_PRELOAD=" RUX_FAILING_CALLS_PRELOAD, std::string("RUX_FAIL_CALL=") + c.failingCall,
                               asanOptions};
        CommandResult result = scratch.ruxtool(c.import ? Names{"import", reference.ruxPath, output}
                                                        : Names{"export", kSampleWav, output},
                                               "", setting);
        EXPECT_EQ(entries(scratch.temporary()), Names{});
        if (!*c.failingCall) {
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_TRUE(fileContents(output) == (c.import ? reference.wav : reference.rux));
            EXPECT_EQ(entries(scratch.path()), (Names{name, "tmp"}));
            continue;
        }
        EXPECT_EQ(result.exitCode, 2) << result.err;
        EXPECT_NE(result.err.find(output + ": "), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(std::strerror(EIO)), std::string::npos) << result.err;
        expectLeftAsItWas(scratch, name, c.oldOutput);
    }
}

// A batch syncs the folder of its new names once, after its files, where a single conversion
// syncs it itself; a replaced file is still synced by its conversion, which keeps the old file
// until then. Under the same failing calls as above, every output of the batch ends as it was
// (absent, or the old file), each failure names its output, the status is 2 and no temporary file
// stays; without a failing call every output is written.
TEST(OutputFaults, ABatchsFailedSyncOrRenameLeavesEachOutputAsItWas) {
    const ruxtest::References& reference = references();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    const Names inputs = {"a", "b", "c"};
    for (const char* call : {"", "fsync-file", "fsync-folder", "rename"}) {
        for (bool oldOutput : {false, true}) {
            SCOPED_TRACE(std::string(*call ? call : "no call") + " failing" + (oldOutput ? ", b.wav an old file" : ""));
            ScratchFolder scratch;
            ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
            Names args = {"import", "-j", "2", "-o", scratch / "out"};
            if (oldOutput) args.push_back("-f");
            for (const std::string& input : inputs) {
                putFile(scratch / (input + ".rux"), fileContents(reference.ruxPath));
                args.push_back(scratch / (input + ".rux"));
            }
            if (oldOutput) putFile(scratch / "out/b.wav", kOldOutput);
            ruxtest::CommandSetting setting;
            setting.environment = {"LD_PRELOAD=" RUX_FAILING_CALLS_PRELOAD, std::string("RUX_FAIL_CALL=") + call,
                                   asanOptions};
            CommandResult result = scratch.ruxtool(args, "", setting);
            EXPECT_EQ(entries(scratch.temporary()), Names{});
            if (!*call) {
                EXPECT_EQ(result.exitCode, 0) << result.err;
                EXPECT_EQ(entries(scratch / "out"), (Names{"a.wav", "b.wav", "c.wav"}));
                for (const std::string& input : inputs) EXPECT_TRUE(fileContents(scratch / ("out/" + input + ".wav")) == reference.wav);
                continue;
            }
            EXPECT_EQ(result.exitCode, 2) << result.err;
            for (const std::string& input : inputs) {
                const std::string output = scratch / ("out/" + input + ".wav");
                EXPECT_NE(result.err.find("ruxtool: " + output + ": "), std::string::npos) << result.err;
            }
            EXPECT_NE(result.err.find(std::strerror(EIO)), std::string::npos) << result.err;
            EXPECT_NE(result.err.find("3 of 3 files failed"), std::string::npos) << result.err;
            EXPECT_EQ(entries(scratch / "out"), oldOutput ? Names{"b.wav"} : Names{});
            if (oldOutput) {
                EXPECT_TRUE(fileContents(scratch / "out/b.wav") == kOldOutput);
            }
        }
    }
}

// A hidden output is made unnamed and then linked under its name; where the link cannot be made
// (no /proc to name the unnamed file by), it is made by its name as before. Each command's
// outputs are then written as they are otherwise, and no temporary file stays.
TEST(OutputFaults, HiddenOutputsAreMadeByNameWhereAnUnnamedOneCannotBeLinked) {
    const ruxtest::References& reference = references();
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        "ASAN_OPTIONS=" + std::string(asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    ScratchFolder scratch;
    ruxtest::CommandSetting setting;
    setting.environment = {"LD_PRELOAD=" RUX_FAILING_CALLS_PRELOAD, "RUX_FAIL_CALL=linkat", asanOptions};
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    for (const char* input : {"a", "b", "c"}) putFile(scratch / (std::string(input) + ".rux"), reference.rux);
    const struct {
        Names args;
        Names written;  // what out/ holds after it
    } commands[] = {
        {{"export", kSampleWav, scratch / "out/exported.rux"}, {"exported.rux"}},
        {{"import", scratch / "a.rux", scratch / "out/imported.wav"}, {"exported.rux", "imported.wav"}},
        {{"import", "-j", "2", "-o", scratch / "out", scratch / "a.rux", scratch / "b.rux", scratch / "c.rux"},
         {"a.wav", "b.wav", "c.wav", "exported.rux", "imported.wav"}},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command.args[0] + " " + command.args[1]);
        Names args = {"-q"};
        args.insert(args.end(), command.args.begin(), command.args.end());
        CommandResult result = scratch.ruxtool(args, "", setting);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(entries(scratch / "out"), command.written);
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
    EXPECT_TRUE(fileContents(scratch / "out/exported.rux") == reference.rux);
    for (const char* name : {"imported.wav", "a.wav", "b.wav", "c.wav"})
        EXPECT_TRUE(fileContents(scratch / "out/" + name) == reference.wav) << name;
}

// A codec library that cannot be used ends ruxtool at its first call into it, which may come after
// the hidden output was made: status 1, the library named, the old output as it was, and nothing
// left behind.
TEST(OutputFaults, ALibraryThatCannotBeUsedLeavesTheOutputAsItWas) {
    const ruxtest::References& reference = references();
    struct Case {
        const char* library;  // the one made hollow
        const char* output;   // an import's output name (a type libsndfile writes), else an export's
        bool oldOutput;
    };
    std::vector<Case> cases;
    for (bool oldOutput : {false, true}) {
        cases.push_back({"libmp3lame.so.0", nullptr, oldOutput});     // the export's encoder
        cases.push_back({"libsndfile.so.1", "out.flac", oldOutput});  // the import's writer
        cases.push_back({"libmpg123.so.0", "out.wav", oldOutput});    // the import's decoder
    }
    for (const Case& c : cases) {
        const bool import = c.output != nullptr;
        SCOPED_TRACE(std::string(import ? "import" : "export") + " without " + c.library +
                     (c.oldOutput ? ", over an old file" : ""));
        ScratchFolder scratch;
        const std::string name = import ? c.output : "out.rux";
        const std::string output = scratch / name;
        if (c.oldOutput) putFile(output, kOldOutput);
        ruxtest::CommandSetting setting;
        setting.environment = {std::string("LD_LIBRARY_PATH=") + RUX_HOLLOW_LIBRARIES + "/" + c.library};
        CommandResult result = scratch.ruxtool(import ? Names{"import", reference.ruxPath, output}
                                                      : Names{"export", kSampleWav, output},
                                               "", setting);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(std::string("from ") + c.library), std::string::npos) << result.err;
        expectLeftAsItWas(scratch, name, c.oldOutput);
    }
}

// A FIFO is written straight, with the whole of a valid output, and stays a FIFO.
TEST(OutputFaults, FifoReceivesTheOutputAndStaysAFifo) {
    const ruxtest::References& reference = references();
    for (bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "export");
        ScratchFolder scratch;
        const std::string fifo = scratch / (import ? "pipe.wav" : "pipe.rux");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
        // The reader is open before ruxtool starts, and polls, so that it ends also when ruxtool
        // never writes to the FIFO.
        int fd = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::string received;
        std::atomic<bool> commandEnded{false};
        std::thread reader([&] {
            for (;;) {
                pollfd ready = {fd, POLLIN, 0};
                int n = poll(&ready, 1, 50);
                if (n == 0 && commandEnded) return;
                if (n <= 0) continue;
                char chunk[65536];
                ssize_t got = read(fd, chunk, sizeof chunk);
                if (got > 0) received.append(chunk, static_cast<size_t>(got));
                else if (ready.revents & POLLHUP) return;  // the writer closed it
            }
        });
        CommandResult result = scratch.ruxtool({"-q", import ? "import" : "export", import ? reference.ruxPath : kSampleWav, fifo});
        commandEnded = true;
        reader.join();
        close(fd);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_TRUE(received == (import ? reference.wav : reference.rux)) << received.size() << " bytes received";
        struct stat status;
        EXPECT_TRUE(lstat(fifo.c_str(), &status) == 0 && S_ISFIFO(status.st_mode));
        EXPECT_EQ(entries(scratch.path()), (Names{fifo.substr(scratch.path().size() + 1), "tmp"}));
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }
}

// Standard output is an output too: what does not arrive there fails the command, and a progress
// descriptor may not be the output it would mix into.
TEST(OutputFaults, StandardOutputFailuresAndTheProgressDescriptorThatIsTheOutput) {
    const std::string rux = references().ruxPath;
    struct Case {
        std::vector<std::string> args;
        const char* toStandardOutput;  // a file to send standard output to
        int exitCode;
        const char* message;
    } cases[] = {
        {{"info", rux}, "/dev/full", 2, "standard output: No space left on device"},
        {{"info", "--json", rux}, "/dev/full", 2, "standard output: No space left on device"},
        {{"seek", rux, "1"}, "/dev/full", 2, "standard output: No space left on device"},
        {{"plugin"}, "/dev/full", 2, "standard output: No space left on device"},
        {{"--help"}, "/dev/full", 2, "standard output: No space left on device"},
        {{"import", "--help"}, "/dev/full", 2, "standard output: No space left on device"},
        {{"import", rux, "-"}, "/dev/full", 2, "standard output: cannot write: No space left on device"},
        {{"export", kSampleWav, "-"}, "/dev/full", 2, "standard output: cannot write: No space left on device"},
        {{"import", "--progress", "1", rux, "-"}, "/dev/null", 1, "--progress 1 is the output"},
        {{"export", "--progress", "1", kSampleWav, "-"}, "/dev/null", 1, "--progress 1 is the output"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        ScratchFolder scratch;
        std::vector<std::string> shell = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > " + std::string(c.toStandardOutput)};
        CommandResult result = scratch.ruxtool(c.args, "", {}, shell);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(entries(scratch.temporary()), Names{});
    }

    // A progress descriptor open on the output file itself.
    ScratchFolder scratch;
    putFile(scratch / "out.wav", kOldOutput);
    int fd = open((scratch / "out.wav").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CommandResult result = scratch.ruxtool({"import", "--progress", std::to_string(fd), rux, scratch / "out.wav"}, "", {fd, {}, ""});
    close(fd);
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_NE(result.err.find("is the output"), std::string::npos) << result.err;
    EXPECT_TRUE(fileContents(scratch / "out.wav") == kOldOutput);

    // Standard output appended to the input itself.
    putFile(scratch / "in.rux", references().rux);
    CommandResult appended = scratch.ruxtool({"import", scratch / "in.rux", "-"}, "", {},
                                             {"/bin/sh", "-c", "exec \"$0\" \"$@\" >> " + scratch / "in.rux"});
    EXPECT_EQ(appended.exitCode, 1) << appended.err;
    EXPECT_NE(appended.err.find("the output standard output is the input"), std::string::npos) << appended.err;
    EXPECT_TRUE(fileContents(scratch / "in.rux") == references().rux);
}

// A plug-in named without a slash is a file in the current folder, not a library to search for.
TEST(OutputFaults, PluginNamedWithoutASlashIsTakenFromTheCurrentFolder) {
    ScratchFolder scratch;
    putFile(scratch / "ruxplugin.so", fileContents(RUX_PLUGIN_PATH));
    CommandResult result = scratch.ruxtool({"--plugin", "ruxplugin.so", "plugin"}, "", {-1, {}, scratch.path()});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("RUXAgent"), std::string::npos);
}

}  // namespace
