#include "tools/ruxtool/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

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

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {}

OutputFile::~OutputFile() {
    if (!committed_ && !workPath_.empty()) std::remove(workPath_.c_str());
}

bool OutputFile::create(std::string* why) {
    // Beside the output, so that the final rename stays on one file system; a hidden name that
    // keeps the extension, since the codecs choose the format by it.
    std::string pattern;
    if (toStandardOutput()) {
        const char* tmp = std::getenv("TMPDIR");
        pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ruxtool-XXXXXX";
    } else {
        std::string base = baseOf(name_);
        size_t dot = base.rfind('.');
        std::string extension = dot == std::string::npos ? "" : base.substr(dot);
        pattern = directoryOf(name_) + "/." + base + ".XXXXXX" + extension;
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        int fd = mkstemps(buffer.data(), static_cast<int>(extension.size()));
        if (fd < 0) {
            *why = "cannot create " + name_ + ": " + std::strerror(errno);
            return false;
        }
        // mkstemps makes the file private; the finished file gets the usual permissions.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        close(fd);
        workPath_ = buffer.data();
        return true;
    }
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back(0);
    int fd = mkstemp(buffer.data());
    if (fd < 0) {
        *why = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    close(fd);
    workPath_ = buffer.data();
    return true;
}

bool OutputFile::commit(std::string* why) {
    if (toStandardOutput()) {
        std::FILE* in = std::fopen(workPath_.c_str(), "rb");
        if (in == nullptr) {
            *why = std::string("cannot reopen the temporary file: ") + std::strerror(errno);
            return false;
        }
        char chunk[65536];
        size_t n;
        bool ok = true;
        while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0)
            if (std::fwrite(chunk, 1, n, stdout) != n) ok = false;
        std::fclose(in);
        if (std::fflush(stdout) != 0) ok = false;
        if (!ok) {
            *why = std::string("writing to standard output failed: ") + std::strerror(errno);
            return false;
        }
        std::remove(workPath_.c_str());
        committed_ = true;
        return true;
    }
    if (std::rename(workPath_.c_str(), name_.c_str()) != 0) {
        *why = "cannot write " + name_ + ": " + std::strerror(errno);
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace ruxtool
