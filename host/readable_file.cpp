/*
 * Opens a file, keeps up to its first 64 KiB in memory and answers reads at a given position from
 * that copy, from the disk, or from both. Reads do not move the descriptor's own offset, and the
 * copy is filled before open hands the object out as const, so readers do not disturb each other's
 * position.
 */
#include "host/readable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace vorahost {

std::shared_ptr<const ReadableFile> ReadableFile::open(const std::string& path, int* error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        return nullptr;
    }
    struct stat about {};
    if (fstat(fd, &about) != 0) {
        *error = errno;
        ::close(fd);
        return nullptr;
    }
    // From here the object owns the descriptor, so the failure return below closes it through the
    // destructor.
    std::shared_ptr<ReadableFile> file(new ReadableFile(path, fd, S_ISREG(about.st_mode)));
    if (file->regular_) {
        // As much as the file holds now, at most kHeadSize; not zero-filled, since only what the
        // read gives is kept. (A file that grows later is read from the disk past it.)
        const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(kHeadSize, static_cast<uint64_t>(std::max<off_t>(about.st_size, 0))));
        if (size > 0) file->head_.reset(new uint8_t[size]);
        // The read may give fewer bytes than fstat promised, so headSize_ takes the count that
        // arrived.
        const long long got = size > 0 ? file->readFromDisk(0, file->head_.get(), size) : 0;
        if (got < 0) {
            *error = errno;
            return nullptr;
        }
        file->headSize_ = static_cast<uint32_t>(got);
    }
    return file;
}

ReadableFile::~ReadableFile() { ::close(fd_); }

long long ReadableFile::readAt(uint64_t at, void* buffer, uint32_t count) const {
    auto* bytes = static_cast<uint8_t*>(buffer);
    uint32_t held = 0;
    if (at < headSize_) {
        // With a full head of 65536 bytes, 100 bytes at 65500 take 36 from memory and leave 64 for
        // the disk at 65536.
        held = static_cast<uint32_t>(std::min<uint64_t>(count, headSize_ - at));
        std::memcpy(bytes, head_.get() + at, held);
        if (held == count) return held;
    }
    const long long more = readFromDisk(at + held, bytes + held, count - held);
    if (more < 0) return held > 0 ? held : -1;
    return held + more;
}

long long ReadableFile::readFromDisk(uint64_t at, uint8_t* buffer, uint32_t count) const {
    // Refuses a range that off_t cannot express before the cast below. Taking count from the
    // maximum, not adding it to the position, keeps the test itself from wrapping.
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - count) {
        errno = EOVERFLOW;
        return -1;
    }
    ssize_t n;
    do {
        n = ::pread(fd_, buffer, count, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    return n;
}

bool ReadableFile::size(uint64_t* bytes) const {
    struct stat about {};
    if (fstat(fd_, &about) != 0) return false;
    *bytes = static_cast<uint64_t>(about.st_size);
    return true;
}

}  // namespace vorahost
