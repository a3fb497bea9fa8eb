// What the tests of ruxtool's outputs share: a scratch folder whose every entry a test can list
// (so that a case that leaves a stray file fails), ruxtool run with its temporary folder inside
// it, and reference outputs of the bundled sample made once.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/run_command.h"

namespace ruxtest {

inline const std::string kSampleWav = std::string(RUX_SOURCE_DIR) + "/samples/chime.wav";

inline std::string fileContents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void putFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The names in a folder, hidden ones too, sorted.
inline std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.push_back(entry->d_name);
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Polls `ready` every millisecond until it holds: true once it does, false after a minute. The
// limit only bounds a failing case; a loaded machine (a sanitizer build beside other builds) can
// take seconds to reach what a test waits for.
template <typename Ready>
inline bool waitUntil(Ready ready) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ready();
}

// Waits until an entry of `folder` begins with `prefix`.
inline bool waitForEntry(const std::string& folder, const std::string& prefix) {
    return waitUntil([&] {
        for (const std::string& name : entries(folder))
            if (name.rfind(prefix, 0) == 0) return true;
        return false;
    });
}

// Waits until the process `pid` has a child process.
inline bool waitForChild(pid_t pid) {
    const std::string children = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
    return waitUntil([&] {
        std::ifstream list(children);
        pid_t child = 0;
        return static_cast<bool>(list >> child);
    });
}

// Waits until the process `pid` sleeps in a read of a pipe or FIFO: what it did before that
// read (a temporary file made and named to its parent, say) is done.
inline bool waitForPipeRead(pid_t pid) {
    const std::string wchan = "/proc/" + std::to_string(pid) + "/wchan";
    return waitUntil([&] {
        std::ifstream in(wchan);
        std::string where;
        // pipe_read, or anon_pipe_read on kernels that tell FIFOs and pipes apart.
        return static_cast<bool>(in >> where) && where.size() >= 9 && where.compare(where.size() - 9, 9, "pipe_read") == 0;
    });
}

// A pipe whose writing end is full: a --progress on it stops ruxtool at its first progress
// block, with the temporary output made and the conversion not finished.
struct FullPipe {
    int read = -1, write = -1;
    FullPipe() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        read = fds[0];
        write = fds[1];
        fcntl(write, F_SETFL, O_NONBLOCK);
        char chunk[4096] = {};
        while (::write(write, chunk, sizeof chunk) > 0) {
        }
        fcntl(write, F_SETFL, 0);
    }
    ~FullPipe() {
        if (read >= 0) close(read);
        if (write >= 0) close(write);
    }
};

// A tmpfs of `bytes` mounted on a fresh folder, unmounted when it goes.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& where, long bytes) : where_(where) {
        mkdir(where.c_str(), 0755);
        std::string options = "size=" + std::to_string(bytes);
        mounted_ = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(where_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    std::string where_;
    bool mounted_ = false;
};

// A folder under /tmp, with `tmp/` inside for ruxtool's $TMPDIR; removed with all it holds.
class ScratchFolder {
public:
    ScratchFolder() {
        char pattern[] = "/tmp/ruxtool-scratch-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
        mkdir(temporary().c_str(), 0700);
    }
    ~ScratchFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::string temporary() const { return path_ + "/tmp"; }

    // ruxtool with `args`, its temporary files in temporary(); `prefix` runs before it (prlimit,
    // setpriv, a shell).
    CommandResult ruxtool(const std::vector<std::string>& args, const std::string& input = "",
                          CommandSetting setting = {}, const std::vector<std::string>& prefix = {}) const {
        return RunningCommand(commandLine(args, prefix), withTemporaryFolder(setting)).finish(input);
    }
    std::vector<std::string> commandLine(const std::vector<std::string>& args, const std::vector<std::string>& prefix = {}) const {
        std::vector<std::string> argv = prefix;
        argv.push_back(RUXTOOL_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        return argv;
    }
    CommandSetting withTemporaryFolder(CommandSetting setting) const {
        setting.environment.push_back("TMPDIR=" + temporary());
        return setting;
    }

private:
    std::string path_;
};

// The bundled sample exported (reference.rux) and imported back (reference.wav), made once, to
// size the faults by and compare outputs with.
struct References {
    std::string rux, wav;
    std::string ruxPath, wavPath;
};

inline const References& references() {
    static ScratchFolder folder;
    static References made = [] {
        References r;
        r.ruxPath = folder / "reference.rux";
        r.wavPath = folder / "reference.wav";
        folder.ruxtool({"-q", "export", kSampleWav, r.ruxPath});
        folder.ruxtool({"-q", "import", r.ruxPath, r.wavPath});
        r.rux = fileContents(r.ruxPath);
        r.wav = fileContents(r.wavPath);
        return r;
    }();
    return made;
}

}  // namespace ruxtest
