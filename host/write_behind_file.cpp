// The write-behind file (see write_behind_file.h). Map:
//   open, openInPlace, openFile, openStream
//                                 a file by path (made or emptied, or in place), or a stream
//   failed, failure, keepFailure  the first failure, kept with its reason
//   write, seek, skip, extend     the caller's side: bytes gathered into blocks
//   takeBlock, handOff            a full block handed to the thread, a free one taken back
//   startThread, writeBlocks, writeBlock, writeOut
//                                 the thread's side: each block written in order, writeback started
//   finish                        everything written out, the thread stopped, the file closed
#include "host/write_behind_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <system_error>

#include "host/helper_threads.h"

namespace vorahost {

WriteBehindFile::~WriteBehindFile() {
    std::string ignored;
    if (fd_ >= 0) finish(&ignored);
}

bool WriteBehindFile::open(const std::string& path, std::string* why) { return openFile(path, O_CREAT, true, why); }

bool WriteBehindFile::openInPlace(const std::string& path, std::string* why) { return openFile(path, 0, false, why); }

bool WriteBehindFile::openFile(const std::string& path, int flags, bool emptied, std::string* why) {
    // An existing file is emptied only when it holds something: on ext4, truncating a file (also
    // an empty one, as O_TRUNC does) makes its close write out all its pages at once.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | flags, 0666);
    struct stat status;
    if (fd_ >= 0 && (fstat(fd_, &status) != 0 ||
                     (emptied && S_ISREG(status.st_mode) && status.st_size > 0 && ftruncate(fd_, 0) != 0))) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        errno = error;
    }
    if (fd_ < 0) {
        *why = std::strerror(errno);
        return false;
    }
    stream_ = !S_ISREG(status.st_mode) && !S_ISBLK(status.st_mode);
    length_ = emptied || stream_ ? 0 : static_cast<uint64_t>(status.st_size);
    return true;
}

bool WriteBehindFile::openStream(int fd, std::string* why) {
    fd_ = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (fd_ < 0) {
        *why = std::strerror(errno);
        return false;
    }
    stream_ = true;
    return true;
}

bool WriteBehindFile::failed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !failure_.empty();
}

std::string WriteBehindFile::failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
}

void WriteBehindFile::keepFailure(int error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_.empty()) failure_ = std::strerror(error);
    changed_.notify_all();
}

bool WriteBehindFile::write(const void* bytes, size_t count) {
    if (fd_ < 0 || failed()) return false;
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (count > 0) {
        // The bytes go into the block being filled where they continue or rewrite it, elsewhere
        // into the next block, after this one is handed on.
        if (filling_.size > 0 && (position_ < filling_.offset || position_ - filling_.offset > filling_.size)) handOff();
        if (filling_.size == 0) filling_.offset = position_;
        const size_t at = static_cast<size_t>(position_ - filling_.offset);
        if (at == kBlockBytes) {
            handOff();
            continue;
        }
        if (!filling_.bytes && !takeBlock()) return false;
        const size_t take = std::min(count, kBlockBytes - at);
        std::memcpy(filling_.bytes.get() + at, from, take);
        filling_.size = std::max(filling_.size, at + take);
        from += take;
        count -= take;
        position_ += take;
        length_ = std::max(length_, position_);
    }
    return !failed();
}

bool WriteBehindFile::seek(uint64_t position) {
    if (fd_ < 0 || failed()) return false;
    position_ = position;
    return true;
}

bool WriteBehindFile::skip(uint64_t count) {
    if (fd_ < 0 || failed()) return false;
    position_ += count;
    length_ = std::max(length_, position_);
    return true;
}

bool WriteBehindFile::extend(uint64_t length) {
    if (fd_ < 0 || failed()) return false;
    // A length past what the system's file offsets can say would wrap, as a block's end would.
    if (length > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) {
        keepFailure(EFBIG);
        return false;
    }
    struct stat status;
    if (fstat(fd_, &status) != 0 || (static_cast<uint64_t>(status.st_size) < length && ftruncate(fd_, static_cast<off_t>(length)) != 0)) {
        keepFailure(errno);
        return false;
    }
    length_ = std::max(length_, length);
    return true;
}

bool WriteBehindFile::takeBlock() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Every block is made before any is reused, so that the memory held is the same for every
    // file of a few blocks or more, whatever the pace of the disk.
    if (blocksMade_ < kBlocksAtMost) {
        ++blocksMade_;
        lock.unlock();
        // Not zero-filled: the thread writes out only the bytes given, and a page of the block is
        // touched only when they reach it (a small file touches a few of its 256 pages).
        filling_.bytes.reset(new uint8_t[kBlockBytes]);
        return true;
    }
    changed_.wait(lock, [&] { return !spare_.empty() || !failure_.empty(); });
    if (!failure_.empty()) return false;
    filling_.bytes = std::move(spare_.back());
    spare_.pop_back();
    return true;
}

void WriteBehindFile::handOff() {
    if (filling_.size == 0) return;
    if (!thread_.joinable() && !writesAlone_) startThread();
    if (writesAlone_) {
        writeBlock(filling_);
        filling_.size = 0;
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(filling_));
    filling_ = Block{};
    changed_.notify_all();
}

void WriteBehindFile::startThread() {
    if (!helperThreadsAllowed()) {
        writesAlone_ = true;  // the caller writes each block itself
        return;
    }
    // The thread begins with every signal held off but those that a write or a fault raises in
    // the thread itself (SIGPIPE: the reader of a stream has gone), so that no signal for the
    // process lands on it.
    sigset_t held, previous;
    sigfillset(&held);
    for (int own : {SIGXFSZ, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, own);
    pthread_sigmask(SIG_BLOCK, &held, &previous);
    try {
        thread_ = std::thread([this] { writeBlocks(); });
    } catch (const std::system_error&) {
        writesAlone_ = true;  // no thread to be had: the caller writes each block itself
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void WriteBehindFile::writeBlocks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        if (queue_.empty()) return;
        // The front stays queued while it is written, so that writeOut() waits for it too; a
        // deque's elements stay where they are while others are added behind them.
        Block& block = queue_.front();
        const bool write = failure_.empty();
        lock.unlock();
        if (write) writeBlock(block);
        lock.lock();
        spare_.push_back(std::move(block.bytes));
        queue_.pop_front();
        changed_.notify_all();
    }
}

void WriteBehindFile::writeBlock(const Block& block) {
    // A block past what the system's file offsets can say (2 GiB where they are 32-bit) would
    // land elsewhere: the file is too large.
    if (block.offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - block.size) {
        keepFailure(EFBIG);
        return;
    }
    if (stream_ && block.offset != streamed_) {
        keepFailure(ESPIPE);  // a stream cannot be written back or ahead
        return;
    }
    for (size_t done = 0; done < block.size;) {
        const ssize_t n = stream_ ? ::write(fd_, block.bytes.get() + done, block.size - done)
                                  : pwrite(fd_, block.bytes.get() + done, block.size - done, static_cast<off_t>(block.offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            keepFailure(n < 0 ? errno : ENOSPC);
            return;
        }
        done += static_cast<size_t>(n);
        if (stream_) streamed_ += static_cast<size_t>(n);
    }
    if (stream_) return;  // no writeback to start
    sinceWritebackFrom_ = std::min(sinceWritebackFrom_, block.offset);
    sinceWritebackTo_ = std::max(sinceWritebackTo_, block.offset + block.size);
    sinceWritebackBytes_ += block.size;
    if (sinceWritebackBytes_ < kWritebackBytes || !startsWriteback_) return;
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk's writeback of what has reached the page cache begins now, without waiting for it.
    if (sync_file_range(fd_, static_cast<off_t>(sinceWritebackFrom_), static_cast<off_t>(sinceWritebackTo_ - sinceWritebackFrom_),
                        SYNC_FILE_RANGE_WRITE) != 0) {
        if (errno == ESPIPE || errno == EINVAL) startsWriteback_ = false;  // a file with no writeback
        else keepFailure(errno);
    }
#else
    startsWriteback_ = false;
#endif
    sinceWritebackFrom_ = UINT64_MAX;
    sinceWritebackTo_ = 0;
    sinceWritebackBytes_ = 0;
}

void WriteBehindFile::writeOut() {
    // A file that ends within its first block is written here: a thread to write one block
    // would cost more than it saves.
    if (!thread_.joinable() && filling_.size != 0) {
        writeBlock(filling_);
        filling_.size = 0;
        return;
    }
    handOff();
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.empty(); });
}

bool WriteBehindFile::finish(std::string* why) {
    if (fd_ < 0) {
        *why = failure();
        if (why->empty()) *why = std::strerror(EBADF);
        return false;
    }
    writeOut();
    if (thread_.joinable()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            changed_.notify_all();
        }
        thread_.join();
    }
    if (::close(fd_) != 0) keepFailure(errno);
    fd_ = -1;
    *why = failure();
    return why->empty();
}

}  // namespace vorahost
