/*
 * Settles which path the codecs open for one input. prepare() must succeed before path() is used:
 * it either keeps the given name or passes a descriptor to stage(), which drains it into the
 * temporary file that staged_ holds. Both report failure as false with the reason in *why.
 */
#include "tools/ruxtool/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruxtool {

bool InputFile::prepare(std::string* why) {
    int source = STDIN_FILENO;
    std::string what = "standard input";
    if (name_ != "-") {
        path_ = name_;
        if (access(path_.c_str(), R_OK) != 0) {
            *why = "cannot read " + name_ + ": " + std::strerror(errno);
            return false;
        }
        // access() also succeeds on a readable folder, so folders need a check of their own.
        struct stat status;
        if (stat(path_.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
            *why = name_ + ": is a folder, not a file";
            return false;
        }
        if (stat(path_.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) return true;
        // A pipe given by name (a shell's <(...), a FIFO) cannot seek either.
        source = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            *why = "cannot read " + name_ + ": " + std::strerror(errno);
            return false;
        }
        // Messages from stage() then name the pipe instead of standard input.
        what = name_;
    }
    bool staged = stage(source, what, why);
    // Closes the descriptor opened above; standard input is left open.
    if (source != STDIN_FILENO) close(source);
    return staged;
}

bool InputFile::stage(int source, const std::string& what, std::string* why) {
    std::string pattern = temporaryFolder() + "/ruxtool-input-XXXXXX";
    int fd = staged_.create(pattern);
    if (fd < 0) {
        *why = "cannot create a temporary file for " + what + ": " + std::strerror(errno);
        return false;
    }
    // Set before the copy starts, so the messages below can name the temporary file.
    path_ = staged_.path();
    char chunk[65536];
    for (;;) {
        ssize_t n = read(source, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *why = "cannot read " + what + ": " + std::strerror(errno);
            close(fd);
            return false;
        }
        if (n == 0) break;
        // write() may take less than asked: if it takes 4096 of 65536 bytes, the next call starts
        // at chunk + 4096 and asks for 61440.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(fd, chunk + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                *why = "cannot copy " + what + " to " + path_ + ": " + std::strerror(errno);
                close(fd);
                return false;
            }
            done += w;
        }
    }
    // Some write errors are reported only at close, so its result counts too.
    if (close(fd) != 0) {
        *why = "cannot copy " + what + " to " + path_ + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ruxtool
