#include "tools/ruxtool/temporary_path.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdlib.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tools/ruxtool/report_records.h"

namespace ruxtool {
namespace {

// The handler may run at any moment, on any thread: it reads only these fixed slots, each armed
// after its path is in place. A path that finds no free slot is still removed on the ordinary
// ways out, only not on a signal.
enum SlotState { kFree, kFilling, kArmed };
// Both arrays have constant initializers, so that they are laid out zeroed by the loader
// (constant initialization) instead of by a constructor that would touch their 262 KB in every
// process, also in those that make no temporary file. The states are kept apart from the paths,
// in one page: a process just forked reads them all (leaveTemporariesToParent) and writes only
// those armed, where touching every slot would take a page fault for each of the 64 pages.
constexpr int kSlotCount = 64;
std::atomic<int> states[kSlotCount] = {};
char paths[kSlotCount][PATH_MAX] = {};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free slots");

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

int gNamingFd = -1;  // where each new temporary file is named (nameTemporariesTo), or -1

// Names `path` on gNamingFd as made ('+') or let go ('-').
void namePath(char change, const std::string& path) {
    if (gNamingFd >= 0) writeReportRecord(gNamingFd, change, path);
}

extern "C" void removeTemporariesAndDie(int signal) {
    removeTemporariesNow();
    // SIGXFSZ would dump core by default: a process past its file-size limit writes no core file.
    if (signal == SIGXFSZ) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
    }
    // Every signal is blocked until the handler returns: back to the default and raised again,
    // this one then ends the process as it would have. (The handler is not installed with
    // SA_RESETHAND: that resets it as the kernel takes the signal, before the mask applies, and a
    // second one arriving then, as `timeout` sends it to the process and again to its group,
    // would end the process before the paths above are removed.)
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigaction(signal, &fallback, nullptr);
    raise(signal);
}

// mkstemps(), with the file made first without a name in its folder (O_TMPFILE) and then linked
// under the name. A file made under its name holds the folder's lock while the file system finds
// it an inode, which can take long (a file system without a journal passes over each inode freed
// in the last seconds); a batch's conversions make their hidden outputs in one folder at once, and
// would each wait there for the others' searches, spinning. Linking holds the lock only while the
// name is added. Where the folder or /proc cannot do that, mkstemps() makes the file.
int makeFile(char* name, int suffixLength) {
    const size_t length = std::strlen(name);
    if (suffixLength < 0 || length < static_cast<size_t>(suffixLength) + 6) return mkstemps(name, suffixLength);
    char* letters = name + length - static_cast<size_t>(suffixLength) - 6;
    if (std::strncmp(letters, "XXXXXX", 6) != 0) return mkstemps(name, suffixLength);  // its EINVAL
    const char* slash = std::strrchr(name, '/');
    const std::string folder = slash == nullptr ? "." : slash == name ? "/" : std::string(static_cast<const char*>(name), slash);
    const int fd = open(folder.c_str(), O_TMPFILE | O_RDWR, 0600);
    if (fd >= 0) {
        char self[32];
        std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
        static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (int attempt = 0; attempt < 100; ++attempt) {
            unsigned char random[6];
            if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) break;
            for (int i = 0; i < 6; ++i) letters[i] = kLetters[random[i] % (sizeof kLetters - 1)];
            if (linkat(AT_FDCWD, self, AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0) return fd;
            if (errno != EEXIST) break;
        }
        close(fd);
        std::memset(letters, 'X', 6);
    }
    return mkstemps(name, suffixLength);
}

void release(int slot) {
    if (slot >= 0) states[slot].store(kFree);
}

}  // namespace

std::string temporaryFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

void removeTemporariesNow() {
    for (int i = 0; i < kSlotCount; ++i)
        if (states[i].load() == kArmed) unlink(paths[i]);
}

void leaveTemporariesToParent() {
    for (std::atomic<int>& state : states) {
        int armed = kArmed;
        if (state.load() == kArmed) state.compare_exchange_strong(armed, kFree);
    }
}

void nameTemporariesTo(int fd) { gNamingFd = fd; }

void removeTemporariesOnSignals() {
    for (int signal : kFatalSignals) {
        struct sigaction current;
        // A signal that the caller ignores (nohup, a shell's trap '' PIPE) stays ignored.
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = removeTemporariesAndDie;
        sigfillset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

int TemporaryPath::create(const std::string& pattern, int suffixLength) {
    remove();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    // A signal between the making and the registering would leave the file behind: it waits.
    sigset_t fatal, previous;
    sigemptyset(&fatal);
    for (int signal : kFatalSignals) sigaddset(&fatal, signal);
    pthread_sigmask(SIG_BLOCK, &fatal, &previous);
    int fd = makeFile(name.data(), suffixLength);
    int saved = errno;
    if (fd >= 0) {
        path_ = name.data();
        for (int i = 0; i < kSlotCount && path_.size() < PATH_MAX; ++i) {
            int expected = kFree;
            if (!states[i].compare_exchange_strong(expected, kFilling)) continue;
            std::memcpy(paths[i], path_.c_str(), path_.size() + 1);
            states[i].store(kArmed);
            slot_ = i;
            break;
        }
        namePath('+', path_);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = saved;
    return fd;
}

void TemporaryPath::remove() {
    if (path_.empty()) return;
    // Unlinked before its slot is freed, so that a signal in between finds it still armed.
    unlink(path_.c_str());
    keep();
}

void TemporaryPath::keep() {
    if (!path_.empty()) namePath('-', path_);
    release(slot_);
    slot_ = -1;
    path_.clear();
}

}  // namespace ruxtool
