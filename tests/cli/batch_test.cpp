// ruxtool on many files at once: export and import with several inputs and an output folder,
// several conversions at once, a failing file among good ones, info and seek over several
// files. Every output of a batch is compared with what the same file gives alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/ruxtool_fixture.h"
#include "tests/cli/scratch.h"

namespace {

using ruxtest::CommandResult;
using ruxtest::exists;
using ruxtest::kSample;

std::string readFile(const std::string& path) {
    std::vector<char> bytes = ruxtest::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

class BatchTest : public ruxtest::RuxtoolTest {
protected:
    void SetUp() override {
        RuxtoolTest::SetUp();
        // Inputs of three lengths, so that outputs of different files differ; one that is no
        // sound at all; and their RUX files, each made alone.
        for (const char* length : {"1", "2", "3"}) {
            std::string wav = path(std::string("s") + length + ".wav");
            ASSERT_EQ(std::system(("sox -q '" + kSample + "' '" + wav + "' trim 0 " + length).c_str()), 0);
            ASSERT_EQ(ruxtool({"-q", "export", wav, path(std::string("s") + length + ".rux")}).exitCode, 0);
        }
        std::ofstream(path("noise.wav")) << "not a sound";
        std::ofstream(path("noise.rux")) << "not a RUX file either";
        ASSERT_EQ(std::system(("mkdir '" + path("out") + "'").c_str()), 0);
    }
};

TEST_F(BatchTest, SeveralInputsIntoAFolder) {
    struct Case {
        const char* what;
        std::vector<std::string> args;  // inputs are names in the test folder; "out" is the output folder
        int exitCode;
        std::vector<std::string> written;  // in out/, each equal to the same file converted alone
        std::vector<std::string> failed;   // named on standard error
        std::vector<std::string> existing = {};  // in out/ before the run, and unchanged after it
        std::vector<std::string> replaced = {};  // in out/ before the run, and written (among `written`)
    } cases[] = {
        {"export, three files, two at once", {"export", "-j", "2", "-o", "out", "s1.wav", "s2.wav", "s3.wav"}, 0,
         {"s1.rux", "s2.rux", "s3.rux"}, {}},
        {"export, one at a time", {"export", "--jobs=1", "--output-dir", "out", "s1.wav", "s2.wav"}, 0,
         {"s1.rux", "s2.rux"}, {}},
        {"export, more jobs than files, a bad file among them",
         {"export", "-j", "8", "-o", "out", "s1.wav", "noise.wav", "s3.wav"}, 2, {"s1.rux", "s3.rux"}, {"noise.wav"}},
        {"export, the default number of jobs", {"export", "-o", "out", "s3.wav", "s2.wav", "s1.wav"}, 0,
         {"s1.rux", "s2.rux", "s3.rux"}, {}},
        {"export, one input into a folder", {"export", "-o", "out", "s2.wav"}, 0, {"s2.rux"}, {}},
        {"import, three files", {"import", "-j", "3", "-o", "out", "s1.rux", "s2.rux", "s3.rux"}, 0,
         {"s1.wav", "s2.wav", "s3.wav"}, {}},
        {"import, a bad file first", {"import", "-j", "2", "-o", "out", "noise.rux", "s2.rux", "s3.rux"}, 2,
         {"s2.wav", "s3.wav"}, {"noise.rux"}},
        {"import, global options after the command", {"import", "-q", "-o", "out", "s1.rux", "s3.rux"}, 0,
         {"s1.wav", "s3.wav"}, {}},
        {"export, no clobbering: the existing output fails alone", {"export", "-n", "-o", "out", "s1.wav", "s2.wav"}, 2,
         {"s1.rux"}, {"s2.wav"}, {"s2.rux"}},
        {"import, existing outputs replaced with --force", {"import", "--force", "-o", "out", "s1.rux", "s2.rux"}, 0,
         {"s1.wav", "s2.wav"}, {}, {}, {"s2.wav"}},
        {"export, an existing output replaced with -f", {"export", "-f", "-o", "out", "s1.wav"}, 0, {"s1.rux"}, {}, {},
         {"s1.rux"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf '" + path("out") + "' '" + path("alone") + "' && mkdir '" + path("out") +
                               "' '" + path("alone") + "'").c_str()), 0);
        for (const std::string& name : c.existing) std::ofstream(path("out/" + name)) << "old";
        for (const std::string& name : c.replaced) std::ofstream(path("out/" + name)) << "old";
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(arg.find('.') != std::string::npos || arg == "out" ? path(arg) : arg);
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        for (const std::string& name : c.written) {
            std::string input = name.substr(0, name.size() - 4) + (c.args[0] == "export" ? ".wav" : ".rux");
            ASSERT_EQ(ruxtool({"-q", c.args[0], path(input), path("alone/" + name)}).exitCode, 0);
            ASSERT_TRUE(exists(path("out/" + name))) << name;
            EXPECT_EQ(readFile(path("out/" + name)), readFile(path("alone/" + name))) << name;
            // Each good file's summary line is passed on, whole.
            if (std::find(c.args.begin(), c.args.end(), "-q") == c.args.end()) {
                EXPECT_NE(result.err.find(path(input) + " -> " + path("out/" + name) + ": "), std::string::npos)
                    << result.err;
            }
        }
        for (const std::string& name : c.failed) {
            // Its own message names the input, or the output when that is what failed.
            const std::string output = path("out/" + name.substr(0, name.size() - 4)) + (c.args[0] == "export" ? ".rux" : ".wav");
            EXPECT_TRUE(result.err.find("ruxtool: " + path(name) + ": ") != std::string::npos ||
                        result.err.find("ruxtool: " + output + ": ") != std::string::npos)
                << result.err;
            EXPECT_NE(result.err.find(" files failed: " + path(name)), std::string::npos) << result.err;
        }
        for (const std::string& name : c.existing) EXPECT_EQ(readFile(path("out/" + name)), "old") << name;
        // Nothing else in the folder: no output of a failed file, no temporary file.
        CommandResult listing = ruxtest::runCommand({"/bin/ls", "-A", path("out")});
        EXPECT_EQ(static_cast<size_t>(std::count(listing.out.begin(), listing.out.end(), '\n')),
                  c.written.size() + c.existing.size())
            << listing.out;
        if (std::find(c.args.begin(), c.args.end(), "-q") != c.args.end()) {
            EXPECT_EQ(result.err, "");
        }
    }
}

TEST_F(BatchTest, ASignalReachesEveryConversionAndLeavesNoTemporaryFile) {
    // Long enough inputs that the conversions are under way when the signal comes: it is sent as
    // soon as a conversion's hidden temporary file is seen in the folder.
    std::vector<std::string> args = {RUXTOOL_PATH, "-q", "export", "-j", "2", "-o", path("out")};
    for (int i = 0; i < 4; ++i) {
        std::string wav = path("long" + std::to_string(i) + ".wav");
        ASSERT_EQ(std::system(("sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 60 pinknoise").c_str()), 0);
        args.push_back(wav);
    }
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        std::vector<char*> argv;
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    auto temporaryFiles = [&] {
        std::string listing = ruxtest::runCommand({"/bin/sh", "-c", "ls -A '" + path("out") + "' | grep '^\\.'"}).out;
        return listing;
    };
    ASSERT_TRUE(ruxtest::waitForEntry(path("out"), ".")) << "no conversion was seen under way";
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_EQ(temporaryFiles(), "");
    // What was finished before the signal is whole; nothing else carries an output's name.
    std::string finished = ruxtest::runCommand({"/bin/ls", "-A", path("out")}).out;
    for (size_t start = 0, end; (end = finished.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string name = finished.substr(start, end - start);
        EXPECT_EQ(ruxtool({"info", path("out/" + name)}).exitCode, 0) << name;
    }
}

TEST_F(BatchTest, CommandLinesThatNameNoBatchAreRefusedBeforeAnyWork) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"export", path("s1.wav"), path("s2.wav"), path("out/x.rux")}, "3 files: give IN and OUT.rux, or several inputs and -o DIR"},
        {{"import", path("s1.rux"), path("s2.rux"), path("s3.rux")}, "3 files: give IN.rux and OUT, or several"},
        {{"export", "-o", path("absent/deeper"), path("s1.wav"), path("s2.wav")}, "No such file or directory (its parent folder does not exist either)"},
        {{"export", "-o", path("s1.wav"), path("s2.wav"), path("s3.wav")}, "not a folder"},
        {{"export", "-o", path("out"), path("s1.wav"), "-"}, "standard input has no name"},
        {{"export", "-o", path("out"), path("s1.wav"), path("out/../s1.wav")}, "would both be written to"},
        {{"import", "-o", path("out")}, "needs at least one input"},
        {{"import", "-j", "0", "-o", path("out"), path("s1.rux"), path("s2.rux")}, "--jobs: '0' is not a whole number"},
    };
    for (const Case& c : cases) {
        CommandResult result = ruxtool(c.args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(ruxtest::runCommand({"/bin/ls", "-A", path("out")}).out, "") << c.message;
    }
}

// What a folder holds: each entry's name with its length and a hash of its bytes, or "-> TARGET"
// for a symbolic link.
std::map<std::string, std::string> folderHolding(const std::string& folder) {
    std::map<std::string, std::string> held;
    CommandResult listing = ruxtest::runCommand({"/bin/ls", "-A", folder});
    std::istringstream names(listing.out);
    for (std::string name; std::getline(names, name);) {
        char target[4096];
        const ssize_t length = readlink((folder + "/" + name).c_str(), target, sizeof target);
        const std::string bytes = length >= 0 ? "" : readFile(folder + "/" + name);
        held[name] = length >= 0 ? "-> " + std::string(target, static_cast<size_t>(length))
                                 : std::to_string(bytes.size()) + " bytes #" + std::to_string(std::hash<std::string>{}(bytes));
    }
    return held;
}

// A batch that would write over one of its inputs, write two outputs into one file, replace a
// file without -f, or take an empty folder name for none is refused before any work: nothing is
// written, every input and everything in the output folder stays as it was.
TEST_F(BatchTest, OutputsThatWouldDestroyAFileAreRefusedBeforeAnyWork) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> links;     // in out/ before the run: name -> link target
        std::map<std::string, std::string> existing;  // in out/ before the run: name -> bytes
        std::vector<std::string> args;                // names with a dot are in the test folder
        const char* message;                          // after "ruxtool: "
    } cases[] = {
        {"an output that is a link to another input", {{"s1.wav", "../s2.rux"}}, {},
         {"import", "-o", "out", "s1.rux", "s2.rux"}, "import: the output OUT/s1.wav is the input DIR/s2.rux"},
        {"an output that is a link to its own input", {{"s1.rux", "../s1.wav"}}, {},
         {"export", "-j", "1", "-o", "out", "s1.wav", "s2.wav", "s3.wav"}, "export: the output OUT/s1.rux is the input DIR/s1.wav"},
        {"two outputs that reach one file", {{"s1.wav", "s2.wav"}}, {}, {"import", "-f", "-o", "out", "s1.rux", "s2.rux"},
         "import: DIR/s1.rux and DIR/s2.rux would both be written to one file, through OUT/s1.wav and OUT/s2.wav"},
        {"an empty folder name", {}, {}, {"import", "-t", "wav", "-o", "", "s1.rux", "s2.rux"},
         "--output-dir: an empty name is no folder"},
        {"existing outputs without -f", {}, {{"s1.wav", "old"}, {"s3.wav", "old"}},
         {"import", "-o", "out", "s1.rux", "s2.rux", "s3.rux"},
         "import: OUT/s1.wav, OUT/s3.wav exist already: a batch replaces no file unless -f/--force says so"},
        {"an existing output of an export", {}, {{"s2.rux", "old"}}, {"export", "-o", "out", "s1.wav", "s2.wav"},
         "export: OUT/s2.rux exists already"},
        {"one input into a folder that holds its output", {}, {{"s1.wav", "old"}}, {"import", "-o", "out", "s1.rux"},
         "import: OUT/s1.wav exists already"},
        {"-f with -n", {}, {}, {"import", "-f", "-n", "-o", "out", "s1.rux", "s2.rux"},
         "import: -f/--force and -n/--no-clobber contradict each other"},
    };
    const std::vector<std::string> inputs = {"s1.wav", "s2.wav", "s3.wav", "s1.rux", "s2.rux", "s3.rux"};
    std::map<std::string, std::string> before;
    for (const std::string& input : inputs) before[input] = readFile(path(input));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(std::system(("rm -rf '" + path("out") + "' && mkdir '" + path("out") + "'").c_str()), 0);
        for (const auto& [name, target] : c.links) ASSERT_EQ(symlink(target.c_str(), path("out/" + name).c_str()), 0);
        for (const auto& [name, bytes] : c.existing) std::ofstream(path("out/" + name)) << bytes;
        const std::map<std::string, std::string> outBefore = folderHolding(path("out"));
        std::vector<std::string> args;
        for (const std::string& arg : c.args)
            args.push_back(arg.find('.') != std::string::npos || arg == "out" ? path(arg) : arg);
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        std::string message = c.message;  // OUT/ is the output folder, DIR/ the test folder
        for (const auto& [name, folder] : {std::pair{"OUT/", path("out/")}, std::pair{"DIR/", path("")}})
            for (size_t at; (at = message.find(name)) != std::string::npos;) message.replace(at, 4, folder);
        EXPECT_NE(result.err.find("ruxtool: " + message), std::string::npos) << result.err;
        EXPECT_EQ(folderHolding(path("out")), outBefore);
        for (const std::string& input : inputs) EXPECT_TRUE(readFile(path(input)) == before[input]) << input << " changed";
    }
}

// Whether `user` may run the ruxtool under test: not where the build lies in a folder that only
// its owner may enter (a clone in a private temporary folder).
bool ruxtoolRunsAs(uid_t user) {
    return ruxtest::runCommand({"/usr/bin/setpriv", "--reuid=" + std::to_string(user), "--regid=" + std::to_string(user),
                                "--clear-groups", "/usr/bin/test", "-x", RUXTOOL_PATH})
               .exitCode == 0;
}

// Under a process limit, a conversion that cannot be started yet (fork fails with EAGAIN) waits
// for a running one to end and starts then: the batch runs as many at once as the limit lets it,
// and every file is converted as it is alone. The limit counts the processes of one user, so
// ruxtool runs as a user of the test's own, which no other process has.
TEST(BatchUnderAProcessLimit, ConversionsThatCannotStartYetWaitForARunningOne) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run ruxtool as a user with no other process";
    const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
    if (!ruxtoolRunsAs(user)) GTEST_SKIP() << "another user cannot reach " << RUXTOOL_PATH;
    for (const bool import : {false, true}) {
        SCOPED_TRACE(import ? "import" : "export");
        ruxtest::ScratchFolder scratch;
        ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(scratch.temporary().c_str(), 0777), 0);
        ASSERT_EQ(mkdir((scratch / "out").c_str(), 0700), 0);
        ASSERT_EQ(chmod((scratch / "out").c_str(), 0777), 0);
        const std::string& alone = import ? ruxtest::references().wav : ruxtest::references().rux;
        const std::string input = import ? ruxtest::fileContents(ruxtest::references().ruxPath) : ruxtest::fileContents(kSample);
        std::vector<std::string> args = {"-q", import ? "import" : "export", "-j", "4", "-o", scratch / "out"};
        std::vector<std::string> written;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            ruxtest::putFile(scratch / (std::string(name) + (import ? ".rux" : ".wav")), input);
            args.push_back(scratch / (std::string(name) + (import ? ".rux" : ".wav")));
            written.push_back(std::string(name) + (import ? ".wav" : ".rux"));
        }
        // ruxtool and two conversions (or one, and its writer's thread) at most.
        CommandResult result = scratch.ruxtool(args, "", {},
                                               {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                                                "--regid=" + std::to_string(user), "--clear-groups", "/usr/bin/prlimit",
                                                "--nproc=3"});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ruxtest::entries(scratch / "out"), written);
        for (const std::string& name : written) EXPECT_TRUE(ruxtest::fileContents(scratch / "out/" + name) == alone) << name;
    }
}

// When files wait for room, helper processes start the conversions, and a process limit counts
// them too: where they leave no room for any conversion (3: ruxtool and its two helpers for -j 2),
// or for the second (4), the batch starts its conversions itself from then on, as it does without
// them, and every file is converted as it is alone.
TEST(BatchUnderAProcessLimit, HelpersThatLeaveNoRoomGiveWayToTheConversions) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run ruxtool as a user with no other process";
    const uid_t user = 40000 + static_cast<uid_t>(getpid() % 20000);
    if (!ruxtoolRunsAs(user)) GTEST_SKIP() << "another user cannot reach " << RUXTOOL_PATH;
    for (const char* limit : {"3", "4"}) {
        SCOPED_TRACE(std::string("--nproc=") + limit);
        ruxtest::ScratchFolder scratch;
        ASSERT_EQ(chmod(scratch.path().c_str(), 0777), 0);
        ASSERT_EQ(chmod(scratch.temporary().c_str(), 0777), 0);
        ASSERT_EQ(mkdir((scratch / "out").c_str(), 0700), 0);
        ASSERT_EQ(chmod((scratch / "out").c_str(), 0777), 0);
        std::vector<std::string> args = {"-q", "import", "-j", "2", "-o", scratch / "out"};
        std::vector<std::string> written;
        for (const char* name : {"a", "b", "c", "d", "e"}) {
            ruxtest::putFile(scratch / (std::string(name) + ".rux"), ruxtest::fileContents(ruxtest::references().ruxPath));
            args.push_back(scratch / (std::string(name) + ".rux"));
            written.push_back(std::string(name) + ".wav");
        }
        CommandResult result = scratch.ruxtool(args, "", {},
                                               {"/usr/bin/setpriv", "--reuid=" + std::to_string(user),
                                                "--regid=" + std::to_string(user), "--clear-groups", "/usr/bin/prlimit",
                                                std::string("--nproc=") + limit});
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(ruxtest::entries(scratch / "out"), written);
        for (const std::string& name : written)
            EXPECT_TRUE(ruxtest::fileContents(scratch / "out/" + name) == ruxtest::references().wav) << name;
    }
}

// A helper that starts conversions and ends unasked (SIGKILL) costs no file: the batch starts the
// rest of its conversions itself. The two conversions of -j 2 are held reading FIFOs while the
// helpers, made before them and so the first of ruxtool's children, are killed.
TEST(BatchHelpers, AHelperThatEndsCostsNoFile) {
    ruxtest::ScratchFolder scratch;
    ASSERT_EQ(mkdir((scratch / "out").c_str(), 0755), 0);
    const std::string rux = ruxtest::fileContents(ruxtest::references().ruxPath);
    std::vector<std::string> args = {"-q", "import", "-j", "2", "-o", scratch / "out"};
    for (const char* name : {"held1", "held2"}) {
        ASSERT_EQ(mkfifo((scratch / (std::string(name) + ".rux")).c_str(), 0600), 0);
        args.push_back(scratch / (std::string(name) + ".rux"));
    }
    for (const char* name : {"a", "b", "c"}) {
        ruxtest::putFile(scratch / (std::string(name) + ".rux"), rux);
        args.push_back(scratch / (std::string(name) + ".rux"));
    }
    ruxtest::RunningCommand command(scratch.commandLine(args), scratch.withTemporaryFolder({}));
    // Each open returns once a conversion has opened its FIFO.
    const int held1 = open((scratch / "held1.rux").c_str(), O_WRONLY | O_CLOEXEC);
    const int held2 = open((scratch / "held2.rux").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(held1, 0);
    ASSERT_GE(held2, 0);
    std::ifstream listed("/proc/" + std::to_string(command.pid()) + "/task/" + std::to_string(command.pid()) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; listed >> child;) children.push_back(child);
    ASSERT_EQ(children.size(), 4u) << "two helpers and two conversions";
    for (size_t helper = 0; helper < 2; ++helper) kill(children[helper], SIGKILL);
    for (int fd : {held1, held2}) {
        EXPECT_EQ(write(fd, rux.data(), rux.size()), static_cast<ssize_t>(rux.size()));
        close(fd);
    }
    CommandResult result = command.finish();
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::vector<std::string> written = {"a.wav", "b.wav", "c.wav", "held1.wav", "held2.wav"};
    EXPECT_EQ(ruxtest::entries(scratch / "out"), written);
    for (const std::string& name : written)
        EXPECT_TRUE(ruxtest::fileContents(scratch / "out/" + name) == ruxtest::references().wav) << name;
}

// What a run wrote to a --progress descriptor: the run is given the descriptor of a temporary
// file, which is read back after it.
std::string progressOf(const std::function<CommandResult(int)>& run, int* exitCode) {
    std::FILE* log = std::tmpfile();
    if (log == nullptr) return "";
    *exitCode = run(fileno(log)).exitCode;
    std::rewind(log);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, log)) > 0;) text.append(chunk, n);
    std::fclose(log);
    return text;
}

// The keys and values of one progress block but its elapsed time, which no two runs share.
std::map<std::string, std::string> blockValues(const std::string& block) {
    std::map<std::string, std::string> values;
    std::istringstream lines(block);
    for (std::string line; std::getline(lines, line);) {
        const size_t equals = line.find('=');
        if (equals != std::string::npos && line.compare(0, equals, "elapsed_s") != 0 && line.compare(0, equals, "file") != 0)
            values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

// A batch's progress blocks arrive whole, each opened by its file's name. Each file's blocks are
// its own: its frames never go backwards, and its last block ends it, as the same file converted
// alone ends (every value but the elapsed time), counting all the frames of its output.
TEST_F(BatchTest, EachProgressBlockNamesItsFileAndEndsAsTheFileAlone) {
    const std::map<std::string, std::string> frames = {{"s1", "22050"}, {"s2", "44100"}, {"s3", "66150"}};
    for (const std::string command : {"export", "import"}) {
        SCOPED_TRACE(command);
        const bool import = command == "import";
        const std::string in = import ? ".rux" : ".wav", out = import ? ".wav" : ".rux";
        ASSERT_EQ(std::system(("rm -rf '" + path("out") + "' '" + path("alone") + "' && mkdir '" + path("out") +
                               "' '" + path("alone") + "'").c_str()), 0);
        int exitCode = -1;
        const std::string text = progressOf([&](int fd) {
            return ruxtool({command, "-j", "2", "--progress", std::to_string(fd), "-o", path("out"), path("s1" + in),
                            path("s2" + in), path("s3" + in)}, "", fd);
        }, &exitCode);
        ASSERT_EQ(exitCode, 0);

        std::map<std::string, std::vector<std::string>> blocksOf;
        std::istringstream lines(text);
        std::string line, file, block;
        while (std::getline(lines, line)) {
            if (block.empty()) {
                ASSERT_EQ(line.rfind("file=", 0), 0u) << text;
                file = line.substr(5);
            }
            block += line + "\n";
            if (line.rfind("progress=", 0) == 0) {
                EXPECT_TRUE(blocksOf[file].empty() || blocksOf[file].back().find("progress=end") == std::string::npos)
                    << "a block after the end of " << file;
                blocksOf[file].push_back(block);
                block.clear();
            }
        }
        EXPECT_EQ(block, "") << "a block cut short";
        ASSERT_EQ(blocksOf.size(), 3u) << text;
        for (const auto& [name, count] : frames) {
            SCOPED_TRACE(name);
            const std::vector<std::string>& blocks = blocksOf[path(name + in)];
            ASSERT_FALSE(blocks.empty()) << text;
            long long before = 0;
            for (const std::string& each : blocks) {
                const long long done = std::stoll(blockValues(each)["frames_done"]);
                EXPECT_GE(done, before) << each;
                before = done;
            }
            const std::map<std::string, std::string> last = blockValues(blocks.back());
            EXPECT_EQ(last.at("frames_done"), count) << blocks.back();
            EXPECT_EQ(last.at("frames_total"), count) << blocks.back();
            EXPECT_EQ(last.at("progress"), "end") << blocks.back();

            const std::string alone = progressOf([&](int fd) {
                return ruxtool({"-q", command, "--progress", std::to_string(fd), path(name + in), path("alone/" + name + out)},
                               "", fd);
            }, &exitCode);
            ASSERT_EQ(exitCode, 0);
            const size_t lastStart = alone.rfind("frames_done=");
            ASSERT_NE(lastStart, std::string::npos) << alone;
            EXPECT_EQ(last, blockValues(alone.substr(lastStart)));
            // The frames counted are the frames written.
            const std::string written = path("out/" + name + out);
            long long held = -1;
            if (import) {
                const ruxtest::Sound sound = ruxtest::readSound(written);
                ASSERT_GT(sound.channels, 0);
                held = static_cast<long long>(sound.samples.size() / static_cast<size_t>(sound.channels));
            } else {
                held = static_cast<long long>(
                    ruxtest::parsed(ruxtool({"info", "--json", written}))["header"]["frameCount"].number);
            }
            EXPECT_EQ(last.at("frames_total"), std::to_string(held));
        }
    }
}

// A name is one value on one line of a block: a newline, a tab or a backslash in it is written
// as the tool's messages write names, so a reader splitting lines still finds each key.
TEST_F(BatchTest, ProgressBlocksEscapeTheFileName) {
    const std::map<std::string, std::string> escaped = {{"two\nlines.rux", "two\\nlines.rux"},
                                                        {"tab\there.rux", "tab\\there.rux"},
                                                        {"back\\slash.rux", "back\\\\slash.rux"}};
    std::vector<std::string> args = {"-q", "import", "-j", "2", "-o", path("out")};
    for (const auto& [name, shown] : escaped) {
        ASSERT_EQ(std::system(("cp '" + path("s1.rux") + "' '" + path(name) + "'").c_str()), 0);
        args.push_back(path(name));
    }
    int exitCode = -1;
    const std::string text = progressOf([&](int fd) {
        std::vector<std::string> withFd = args;
        withFd.insert(withFd.begin() + 2, {"--progress", std::to_string(fd)});
        return ruxtool(withFd, "", fd);
    }, &exitCode);
    ASSERT_EQ(exitCode, 0);
    std::map<std::string, int> ends;
    std::istringstream lines(text);
    std::string file;
    for (std::string line; std::getline(lines, line);) {
        ASSERT_NE(line.find('='), std::string::npos) << "a line that is no key=value: " << line << "\n" << text;
        if (line.rfind("file=", 0) == 0) file = line.substr(5);
        if (line == "progress=end") ++ends[file];
    }
    for (const auto& [name, shown] : escaped) EXPECT_EQ(ends[path(shown)], 1) << shown << "\n" << text;
}

TEST_F(BatchTest, InfoAndSeekOnSeveralFiles) {
    const std::vector<std::string> files = {path("s1.rux"), path("noise.rux"), path("s3.rux")};
    for (const char* command : {"info", "seek"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {command, "--json"};
        args.insert(args.end(), files.begin(), files.end());
        if (std::string(command) == "seek") args.push_back("0.5");
        CommandResult result = ruxtool(args);
        EXPECT_EQ(result.exitCode, 2);
        const std::string failure = path("noise.rux") + ": 21 bytes, too short to be a RUX file";
        EXPECT_NE(result.err.find(failure), std::string::npos) << result.err;
        // One array of every file in the order given, the one that could not be read with why.
        ruxtest::JsonValue value;
        std::string why;
        ASSERT_TRUE(ruxtest::parseJson(result.out, &value, &why)) << why << result.out;
        ASSERT_EQ(value.kind, ruxtest::JsonValue::Kind::Array);
        ASSERT_EQ(value.items.size(), 3u);
        EXPECT_EQ(value[0]["file"].text, path("s1.rux"));
        EXPECT_EQ(value[1]["file"].text, path("noise.rux"));
        EXPECT_EQ(value[1]["error"].text.rfind(failure, 0), 0u) << value[1]["error"].text;
        EXPECT_EQ(value[1].members.size(), 2u);
        EXPECT_EQ(value[2]["file"].text, path("s3.rux"));
        // Each element is what the file gives alone.
        CommandResult alone = ruxtool(std::string(command) == "seek"
                                          ? std::vector<std::string>{command, "--json", path("s3.rux"), "0.5"}
                                          : std::vector<std::string>{command, "--json", path("s3.rux")});
        ruxtest::JsonValue single;
        ASSERT_TRUE(ruxtest::parseJson(alone.out, &single, &why)) << why;
        EXPECT_EQ(value[2].members.size(), single.members.size());
        for (const auto& [key, member] : single.members) {
            if (member.kind == ruxtest::JsonValue::Kind::Number) {
                EXPECT_EQ(value[2][key].number, member.number) << key;
            }
        }

        // Text: every good file shown, under its name.
        args.erase(args.begin() + 1);
        CommandResult text = ruxtool(args);
        EXPECT_EQ(text.exitCode, 2);
        EXPECT_NE(text.out.find(path("s1.rux") + (std::string(command) == "seek" ? ":\n" : "\n")), std::string::npos)
            << text.out;
        EXPECT_NE(text.out.find("\n" + path("s3.rux")), std::string::npos) << text.out;
    }
}

}  // namespace
