// A temporary file that goes on every way out of ruxtool: when its holder goes, and when a signal
// that ends the process arrives (SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ). The signal handler
// removes every temporary file still held and then ends the process by the same signal, so that
// the shell sees its usual 128 + signal.
#pragma once

#include <string>

namespace ruxtool {

// The folder for temporary files: $TMPDIR, else /tmp.
std::string temporaryFolder();

// Installs the handlers; once, before the first temporary file is made.
void removeTemporariesOnSignals();

// Removes every temporary file still held, for a way out that runs no destructors (`_exit`).
// Safe in a signal handler.
void removeTemporariesNow();

// In a process just forked: the temporary files held so far are its parent's, which removes them
// itself, and this process's signal handler leaves them alone from now on. (A conversion process
// that took a signal first would otherwise remove files its siblings still open.)
void leaveTemporariesToParent();

// In a process just forked whose parent cleans up after it: every temporary file made from now on
// is also named on `fd` before anything is written into it, so that the parent can remove what
// this process leaves when it ends without removing it (SIGKILL, a crash), and named again once
// this process has removed it or put it in place (records '+' and '-' of report_records.h, so that
// the descriptor can carry the progress too).
void nameTemporariesTo(int fd);

class TemporaryPath {
public:
    TemporaryPath() = default;
    ~TemporaryPath() { remove(); }
    TemporaryPath(TemporaryPath&& other) noexcept : path_(std::move(other.path_)), slot_(other.slot_) {
        other.path_.clear();
        other.slot_ = -1;
    }
    TemporaryPath& operator=(TemporaryPath&& other) noexcept {
        if (this != &other) {
            remove();
            path_ = std::move(other.path_);
            slot_ = other.slot_;
            other.path_.clear();
            other.slot_ = -1;
        }
        return *this;
    }

    // Makes a new file from `pattern` (mkstemps: six X before `suffixLength` last characters) and
    // takes charge of it, with the fatal signals held off until it is registered. The open
    // descriptor, or -1 with errno set.
    int create(const std::string& pattern, int suffixLength = 0);
    // Removes the file now.
    void remove();
    // The file is no longer temporary (it was renamed into place): nothing is removed.
    void keep();

    const std::string& path() const { return path_; }
    bool held() const { return !path_.empty(); }

private:
    std::string path_;
    int slot_ = -1;  // the signal handler's entry for the path, or -1
};

}  // namespace ruxtool
