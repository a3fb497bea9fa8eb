// An output put in place (see output_file.h). Map:
//   directoryOf, baseOf, followLinks, writeAll, syncPath   paths and the system calls
//   OutputTarget, findOutputTarget   the file a name reaches, links followed
//   OutputFile::create    the checks before anything is written, and the hidden work file
//   makeTemporary, copyToStream, commit   written, synced and renamed (or copied to standard
//                         output, a device or a FIFO)
//   leaveFolderSyncsTo, syncFoldersLeft   a batch's folders, synced once after its files
#include "tools/ruxtool/output_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "tools/ruxtool/report_records.h"

namespace ruxtool {
namespace {

std::string directoryOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path that writing to `name` reaches: symbolic links followed, each relative one from its
// own folder; a dangling link ends at the name it points to. False with errno ELOOP for a cycle.
bool followLinks(const std::string& name, std::string* target) {
    std::string path = name;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat status;
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            *target = path;
            return true;
        }
        char link[PATH_MAX];
        ssize_t length = readlink(path.c_str(), link, sizeof link);
        if (length < 0 || static_cast<size_t>(length) >= sizeof link) {
            *target = path;
            return true;
        }
        std::string next(link, static_cast<size_t>(length));
        path = next[0] == '/' ? next : directoryOf(path) + "/" + next;
    }
    errno = ELOOP;
    return false;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

int gFolderSyncFd = -1;  // where a new name's folder sync is left to the batch (leaveFolderSyncsTo), or -1

// Writes all of `count` bytes, through interruptions and short writes.
bool writeAll(int fd, const char* bytes, size_t count) {
    while (count > 0) {
        ssize_t n = write(fd, bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// fsync of a file or folder by name; a file system that cannot sync this kind of object (EINVAL)
// has nothing to lose by it.
bool syncPath(const std::string& path, int flags) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0 || errno == EINVAL;
    int saved = errno;
    if (close(fd) != 0 && ok) return false;
    errno = saved;
    return ok;
}

}  // namespace

bool OutputTarget::operator<(const OutputTarget& other) const {
    return std::tie(exists, device, inode, name) < std::tie(other.exists, other.device, other.inode, other.name);
}

bool OutputTarget::is(const struct stat& status) const {
    return exists && device == status.st_dev && inode == status.st_ino;
}

bool findOutputTarget(const std::string& name, OutputTarget* target) {
    std::string path;
    if (!followLinks(name, &path)) return false;
    struct stat status;
    if (stat(path.c_str(), &status) == 0) {
        *target = {true, S_ISREG(status.st_mode), status.st_dev, status.st_ino, ""};
        return true;
    }
    if (errno != ENOENT || stat(directoryOf(path).c_str(), &status) != 0) return false;
    *target = {false, false, status.st_dev, status.st_ino, baseOf(path)};
    return true;
}

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

bool OutputFile::writesStraight(const std::string& name) {
    struct stat status;
    return name == "-" || (stat(name.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode));
}

std::string OutputFile::shownName() const { return toStandardOutput() ? "standard output" : name_; }

void OutputFile::reportWriteFailure(const std::string& why) const { error(shownName() + ": cannot write: " + why); }

ExitStatus OutputFile::create(const OutputRules& rules) {
    noClobber_ = rules.noClobber;
    struct stat output;
    if (toStandardOutput()) {
        kind_ = Kind::Stream;
        exists_ = fstat(STDOUT_FILENO, &output) == 0;
    } else {
        if (!followLinks(name_, &target_)) {
            error("cannot write " + name_ + ": " + std::strerror(errno));
            return kExitFailure;
        }
        if (stat(target_.c_str(), &output) == 0) {
            exists_ = true;
            if (S_ISDIR(output.st_mode)) {
                error("cannot write " + name_ + ": " + std::strerror(EISDIR));
                return kExitFailure;
            }
            kind_ = S_ISREG(output.st_mode) ? Kind::File : Kind::Stream;
            mode_ = output.st_mode & 07777;
        } else if (errno != ENOENT) {
            error("cannot write " + name_ + ": " + std::strerror(errno));
            return kExitFailure;
        }
    }

    if (exists_) {
        for (const std::string& input : rules.inputs) {
            struct stat in;
            if (input != "-" && stat(input.c_str(), &in) == 0 && sameFile(in, output)) {
                error("the output " + shownName() + " is the input" + (name_ == input ? "" : " " + input));
                return kExitUsage;
            }
        }
        struct stat progress;
        if (rules.progressFd >= 0 && fstat(rules.progressFd, &progress) == 0 && sameFile(progress, output)) {
            error("--progress " + std::to_string(rules.progressFd) + " is the output itself (" + shownName() +
                  "): give progress a descriptor of its own");
            return kExitUsage;
        }
        if (kind_ == Kind::File && noClobber_) {
            error(name_ + ": exists; not replaced (--no-clobber)");
            return kExitFailure;
        }
        if (!toStandardOutput() && faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            error("cannot write " + name_ + ": " + std::strerror(errno));
            return kExitFailure;
        }
    }

    streamed_ = rules.streamed;
    if (streamsStraight()) return kExitOk;
    if (kind_ == Kind::Stream) return makeTemporary(temporaryFolder() + "/ruxtool-output-XXXXXX", 0) ? kExitOk : kExitFailure;

    // A hidden name beside the target, so that the rename stays on one file system, keeping the
    // extension; the stem is cut so that the name fits the folder's limit.
    const std::string folder = directoryOf(target_);
    std::string base = baseOf(target_);
    size_t dot = base.rfind('.');
    std::string extension = dot == std::string::npos || dot == 0 ? "" : base.substr(dot);
    std::string stem = base.substr(0, base.size() - extension.size());
    long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    const size_t nameMax = limit > 0 ? static_cast<size_t>(limit) : 255;
    const size_t fixed = std::strlen(".") + std::strlen(".XXXXXX");
    if (fixed + extension.size() > nameMax) extension.clear();
    if (fixed + extension.size() + stem.size() > nameMax) stem.resize(nameMax - fixed - extension.size());
    return makeTemporary(folder + "/." + stem + ".XXXXXX" + extension, extension.size()) ? kExitOk : kExitFailure;
}

bool OutputFile::makeTemporary(const std::string& pattern, size_t suffixLength) {
    int fd = temporary_.create(pattern, static_cast<int>(suffixLength));
    if (fd < 0) {
        error(kind_ == Kind::File ? "cannot create " + name_ + ": " + std::strerror(errno)
                                  : std::string("cannot create a temporary file: ") + std::strerror(errno));
        return false;
    }
    // mkstemps makes the file private; the finished file gets the old file's mode, or the usual.
    if (kind_ == Kind::File) {
        mode_t mask = umask(0);
        umask(mask);
        if (fchmod(fd, exists_ ? mode_ : 0666 & ~mask) != 0) {
            error("cannot create " + name_ + ": " + std::strerror(errno));
            close(fd);
            return false;
        }
    }
    if (close(fd) != 0) {
        error("cannot create " + name_ + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool OutputFile::stageAfterAll(std::string* why) {
    if (!streamsStraight()) return true;
    streamed_ = false;
    const int fd = temporary_.create(temporaryFolder() + "/ruxtool-output-XXXXXX", 0);
    if (fd < 0 || close(fd) != 0) {
        *why = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::copyToStream() {
    int in = open(workPath().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        reportWriteFailure(std::string("cannot reopen the temporary file: ") + std::strerror(errno));
        return false;
    }
    int out = STDOUT_FILENO;
    if (toStandardOutput()) {
        std::fflush(stdout);
    } else if ((out = open(target_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC)) < 0) {
        reportWriteFailure(std::strerror(errno));
        close(in);
        return false;
    }
    char chunk[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = read(in, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        if (n < 0 || !writeAll(out, chunk, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    int saved = errno;
    close(in);
    if (out != STDOUT_FILENO && close(out) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (!ok) reportWriteFailure(std::strerror(saved));
    return ok;
}

bool OutputFile::commit() {
    if (streamsStraight()) return true;  // written already, as it was made
    if (kind_ == Kind::Stream) {
        bool ok = copyToStream();
        temporary_.remove();
        return ok;
    }
    // On the disk before it takes the name, so that a crash leaves the old file or the new one.
    if (!syncPath(workPath(), 0)) {
        reportWriteFailure(std::strerror(errno));
        return false;
    }
    // An old file is exchanged with the new one rather than replaced: it stays under the
    // temporary name until the new name is on the disk, and gets its name back if that fails.
    // (A file system without the exchange has the old file replaced.)
    const bool exchanged =
        exists_ && !noClobber_ &&
        renameat2(AT_FDCWD, workPath().c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0;
    if (!exchanged) {
        int renamed = noClobber_ ? renameat2(AT_FDCWD, workPath().c_str(), AT_FDCWD, target_.c_str(), RENAME_NOREPLACE)
                                 : rename(workPath().c_str(), target_.c_str());
        // A file system without the no-replace rename still refuses a hard link over a name.
        if (renamed != 0 && noClobber_ && errno == EINVAL) {
            renamed = link(workPath().c_str(), target_.c_str());
            if (renamed == 0) temporary_.remove();
        }
        if (renamed != 0) {
            if (noClobber_ && errno == EEXIST) error(name_ + ": exists; not replaced (--no-clobber)");
            else reportWriteFailure(std::strerror(errno));
            return false;
        }
        temporary_.keep();
    }
    // The new name is durable once the folder is synced. When that fails the name gets back what
    // it had: the old file, exchanged back, or no file; the temporary name, holding the old file
    // or the new one, goes. A new name in a batch leaves the sync to the batch (there is no old
    // file to keep until then).
    if (!exists_ && gFolderSyncFd >= 0) {
        writeReportRecord(gFolderSyncFd, '=', target_);
        return true;
    }
    const bool synced = syncPath(directoryOf(target_), O_DIRECTORY);
    const int why = errno;
    bool undone = false;
    if (!synced)
        undone = exchanged ? renameat2(AT_FDCWD, workPath().c_str(), AT_FDCWD, target_.c_str(), RENAME_EXCHANGE) == 0
                           : !exists_ && unlink(target_.c_str()) == 0;
    temporary_.remove();
    if (synced) return true;
    if (undone) reportWriteFailure(std::string("its folder was not synced to the disk: ") + std::strerror(why));
    else error(name_ + ": written, but its folder was not synced to the disk: " + std::strerror(why));
    return false;
}

void leaveFolderSyncsTo(int fd) { gFolderSyncFd = fd; }

std::vector<bool> syncFoldersLeft(const std::vector<std::string>& targets, const std::vector<std::string>& names) {
    std::vector<bool> stands(targets.size(), true);
    std::map<std::string, int> failures;  // each folder synced, and the errno of its sync (0: synced)
    for (size_t i = 0; i < targets.size(); ++i) {
        if (targets[i].empty()) continue;
        auto [folder, first] = failures.emplace(directoryOf(targets[i]), 0);
        if (first && !syncPath(folder->first, O_DIRECTORY)) folder->second = errno;
        if (folder->second == 0) continue;
        // As commit() does when the folder fails to sync: the new name goes again.
        stands[i] = false;
        const std::string why = std::strerror(folder->second);
        if (unlink(targets[i].c_str()) == 0) error(names[i] + ": cannot write: its folder was not synced to the disk: " + why);
        else error(names[i] + ": written, but its folder was not synced to the disk: " + why);
    }
    return stands;
}

}  // namespace ruxtool
