// The host's byte streams (see byte_streams.h). Map:
//   ByteStream            the interface operations over the raw methods, the call log, the hooks
//   MemoryStream          a stream over bytes in memory
//   FileStream            a file by path (buffered) or over a file opened once (pread at its own
//                         position); its write failures kept
//   WindowStream          a window of another stream
//   readAll
#include "host/byte_streams.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include "host/host_status.h"

namespace vorahost {

// --- ByteStream: the instrumented interface over the raw methods

Status ByteStream::openRaw(int32_t mode, int32_t flags) {
    if (open_) return kVoraStatus_AlreadyOpen;
    Status status = onOpen(mode, flags);
    if (status != kVoraStatus_Ok) return status;
    open_ = true;
    mode_ = mode;
    return kVoraStatus_Ok;
}

Status ByteStream::closeRaw() {
    if (!open_) return kVoraStatus_Ok;
    open_ = false;
    return onClose();
}

Status ByteStream::writeRaw(const void*, uint32_t, uint32_t* written) {
    if (written) *written = 0;
    return kVoraStatus_Unsupported;
}

Status ByteStream::Open(int32_t mode, int32_t flags) noexcept {
    Status status = instrument().enter("IVoraByteStream::Open", [&] {
        return label() + " " + std::to_string(mode) + " " + std::to_string(flags);
    });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(openRaw(mode, flags));
}

Status ByteStream::Close() noexcept {
    Status status = instrument().enter("IVoraByteStream::Close", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(closeRaw());
}

Status ByteStream::Read(void* buffer, uint32_t count, uint32_t* countRead) noexcept {
    if (countRead) *countRead = 0;
    Status status = instrument().enter("IVoraByteStream::Read", [&] { return label() + " " + std::to_string(count); });
    if (status != kVoraStatus_Ok) return status;
    if (!open_) return kVoraStatus_NotOpen;
    uint32_t got = 0;
    status = readRaw(buffer, readCount(count), &got);
    if (status == kVoraStatus_EndOfData && !reportsEnd()) status = kVoraStatus_Ok;
    if (countRead) *countRead = got;
    return instrument().answer(status);
}

Status ByteStream::Write(const void* buffer, uint32_t count, uint32_t* countWritten) noexcept {
    if (countWritten) *countWritten = 0;
    Status status = instrument().enter("IVoraByteStream::Write", [&] { return label() + " " + std::to_string(count); });
    if (status != kVoraStatus_Ok) return status;
    if (!open_) return kVoraStatus_NotOpen;
    uint32_t written = 0;
    status = writeRaw(buffer, count, &written);
    if (countWritten) *countWritten = written;
    return instrument().answer(status);
}

Status ByteStream::GetPosition(uint32_t* position) noexcept {
    Status status = instrument().enter("IVoraByteStream::GetPosition", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    const uint64_t at = positionRaw();
    if (at > UINT32_MAX) return instrument().answer(kHostStatus_PastFourGiB);
    *position = static_cast<uint32_t>(at);
    return instrument().answer(kVoraStatus_Ok);
}

Status ByteStream::SetPosition(uint32_t position) noexcept {
    Status status =
        instrument().enter("IVoraByteStream::SetPosition", [&] { return label() + " " + std::to_string(position); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(seekRaw(position));
}

Status ByteStream::GetEnd(uint32_t* end) noexcept {
    Status status = instrument().enter("IVoraByteStream::GetEnd", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    uint64_t at = 0;
    status = endRaw(&at);
    if (status == kVoraStatus_Ok && at > UINT32_MAX) status = kHostStatus_PastFourGiB;
    if (status == kVoraStatus_Ok) *end = static_cast<uint32_t>(at);
    return instrument().answer(status);
}

Status ByteStream::Flush() noexcept {
    Status status = instrument().enter("IVoraByteStream::Flush", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(flushRaw());
}

ByteStream* ByteStream::from(IVoraByteStream* stream) { return dynamic_cast<ByteStream*>(stream); }

// --- MemoryStream

MemoryStream::MemoryStream(SharedBytes bytes) : ByteStream("memory stream"), bytes_(std::move(bytes)) {}

MemoryStream::MemoryStream(std::vector<uint8_t> bytes)
    : ByteStream("memory stream"), bytes_(std::make_shared<std::vector<uint8_t>>(std::move(bytes))) {}

Status MemoryStream::onOpen(int32_t mode, int32_t) {
    position_ = 0;
    if (mode == 2) bytes_->clear();
    return kVoraStatus_Ok;
}

Status MemoryStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (position_ >= bytes_->size()) return kVoraStatus_EndOfData;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, bytes_->size() - position_));
    std::memcpy(buffer, bytes_->data() + position_, n);
    position_ += n;
    *got = n;
    return kVoraStatus_Ok;
}

Status MemoryStream::writeRaw(const void* buffer, uint32_t count, uint32_t* written) {
    *written = 0;
    // Bytes in memory stay within what the interface's positions can reach.
    const uint64_t end = position_ + count;
    if (end > UINT32_MAX) return kHostStatus_IoError;
    if (end > bytes_->size()) bytes_->resize(static_cast<size_t>(end));
    if (count != 0) std::memcpy(bytes_->data() + position_, buffer, count);
    position_ = end;
    *written = count;
    return kVoraStatus_Ok;
}

Status MemoryStream::seekRaw(uint64_t position) {
    position_ = position;
    return kVoraStatus_Ok;
}

Status MemoryStream::endRaw(uint64_t* end) {
    *end = bytes_->size();
    return kVoraStatus_Ok;
}

// --- FileStream

FileStream::FileStream(std::string path) : ByteStream("file stream"), path_(std::move(path)) {}

FileStream::FileStream(std::shared_ptr<const ReadableFile> file)
    : ByteStream("file stream"), path_(file->path()), shared_(std::move(file)) {}

FileStream::~FileStream() {
    if (file_ != nullptr) std::fclose(file_);
}

Status FileStream::onOpen(int32_t mode, int32_t) {
    if (shared_) {
        if (mode == 2 || !shared_->regular()) return kHostStatus_CannotOpen;
        sharedOpen_ = true;
    } else {
        file_ = std::fopen(path_.c_str(), mode == 2 ? "w+b" : "rb");
        if (file_ == nullptr) return kHostStatus_CannotOpen;
    }
    position_ = 0;
    positioned_ = true;
    writeError_ = 0;
    bufferStart_ = 0;
    bufferCount_ = 0;  // a file opened again may hold other bytes
    struct stat info {};
    buffered_ = shared_ || (mode == 0 && fstat(fileno(file_), &info) == 0 && S_ISREG(info.st_mode));
    return kVoraStatus_Ok;
}

// A FILE that failed to write drops its buffer, and a later fflush or fclose may then succeed:
// the failure is kept here instead.
Status FileStream::failWrite() {
    if (writeError_ == 0) writeError_ = errno != 0 ? errno : EIO;
    return kHostStatus_IoError;
}

Status FileStream::onClose() {
    sharedOpen_ = false;
    if (file_ == nullptr) return kVoraStatus_Ok;
    errno = 0;
    bool ok = !std::ferror(file_) || openMode() != 2;
    if (std::fclose(file_) != 0) ok = false;
    file_ = nullptr;
    if (openMode() == 2 && (!ok || writeError_ != 0)) return failWrite();
    return ok ? kVoraStatus_Ok : kHostStatus_IoError;
}

Status FileStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (file_ == nullptr && !sharedOpen_) return kVoraStatus_NotOpen;
    if (buffered_) return readBuffered(static_cast<uint8_t*>(buffer), count, got);
    // Opened for writing (the FILE also holds what was written) or not a regular file (no pread).
    if (!positioned_) {
        if (!seekFile()) return kHostStatus_IoError;
        positioned_ = true;
    }
    size_t n = std::fread(buffer, 1, count, file_);
    position_ += n;
    *got = static_cast<uint32_t>(n);
    if (n == 0) return std::ferror(file_) ? kHostStatus_IoError : kVoraStatus_EndOfData;
    return kVoraStatus_Ok;
}

Status FileStream::readBuffered(uint8_t* buffer, uint32_t count, uint32_t* got) {
    uint32_t delivered = 0;
    Status status = kVoraStatus_Ok;
    bool atTheEnd = false;  // a pread brought fewer bytes than asked
    while (delivered < count && !atTheEnd && isOk(status)) {
        const uint64_t at = position_ + delivered;
        const uint32_t wanted = count - delivered;
        const bool inside = at >= bufferStart_ && at < bufferStart_ + bufferCount_;
        const uint32_t held = inside ? static_cast<uint32_t>(bufferStart_ + bufferCount_ - at) : 0;
        if (held >= wanted || (held > 0 && wanted >= kReadBufferSize)) {
            const uint32_t n = std::min(wanted, held);
            std::memcpy(buffer + delivered, readBuffer_.get() + (at - bufferStart_), n);
            delivered += n;
        } else if (wanted >= kReadBufferSize) {
            // A large read goes straight to the caller; the buffer keeps what it holds.
            uint32_t n = 0;
            status = readAt(at, buffer + delivered, wanted, &n);
            delivered += n;
            atTheEnd = n < wanted;
        } else {
            // The buffer starts again where this read does, keeping the bytes it holds from there,
            // so that a step back to here after the read is still served from it.
            // Not zero-filled: only the bytes read into it are ever delivered.
            if (!readBuffer_) readBuffer_.reset(new uint8_t[kReadBufferSize]);
            if (held > 0) std::memmove(readBuffer_.get(), readBuffer_.get() + (at - bufferStart_), held);
            bufferStart_ = at;
            bufferCount_ = held;
            uint32_t more = 0;
            status = readAt(at + held, readBuffer_.get() + held, kReadBufferSize - held, &more);
            bufferCount_ += more;
            atTheEnd = more < kReadBufferSize - held;
            const uint32_t n = std::min(wanted, bufferCount_);
            std::memcpy(buffer + delivered, readBuffer_.get(), n);
            delivered += n;
        }
    }
    position_ += delivered;
    *got = delivered;
    // A failure after some bytes: they are delivered, and the next read meets it again.
    if (delivered != 0) return kVoraStatus_Ok;
    return isOk(status) ? kVoraStatus_EndOfData : status;
}

Status FileStream::readAt(uint64_t at, uint8_t* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (shared_) {
        const long long n = shared_->readAt(at, buffer, count);
        if (n < 0) return kHostStatus_IoError;
        *got = static_cast<uint32_t>(n);
        return kVoraStatus_Ok;
    }
    if (at > static_cast<uint64_t>(std::numeric_limits<off_t>::max()) - count) return kHostStatus_IoError;
    ssize_t n;
    do {
        n = ::pread(fileno(file_), buffer, count, static_cast<off_t>(at));
    } while (n < 0 && errno == EINTR);
    if (n < 0) return kHostStatus_IoError;
    *got = static_cast<uint32_t>(n);  // fewer than asked only at the end of a regular file
    return kVoraStatus_Ok;
}

Status FileStream::writeRaw(const void* buffer, uint32_t count, uint32_t* written) {
    *written = 0;
    if (file_ == nullptr) return kVoraStatus_NotOpen;
    // Nothing after a lost write: the file would hold a hole where those bytes belong.
    if (writeError_ != 0) return kHostStatus_IoError;
    errno = 0;
    if (!positioned_) {
        // Moving the position flushes the buffer: that may be where a write fails.
        if (!seekFile()) return failWrite();
        positioned_ = true;
    }
    size_t n = std::fwrite(buffer, 1, count, file_);
    position_ += n;
    *written = static_cast<uint32_t>(n);
    return n == count && !std::ferror(file_) ? kVoraStatus_Ok : failWrite();
}

bool FileStream::seekFile() {
    if (position_ > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
    return fseeko(file_, static_cast<off_t>(position_), SEEK_SET) == 0;
}

Status FileStream::seekRaw(uint64_t position) {
    // The FILE is positioned lazily, at the next read or write.
    if (position != position_) positioned_ = false;
    position_ = position;
    return kVoraStatus_Ok;
}

Status FileStream::endRaw(uint64_t* end) {
    if (sharedOpen_) return shared_->size(end) ? kVoraStatus_Ok : kHostStatus_IoError;
    if (file_ == nullptr) return kVoraStatus_NotOpen;
    if (fseeko(file_, 0, SEEK_END) != 0) return kHostStatus_IoError;
    const off_t size = ftello(file_);
    positioned_ = false;
    if (size < 0) return kHostStatus_IoError;
    *end = static_cast<uint64_t>(size);
    return kVoraStatus_Ok;
}

Status FileStream::flushRaw() {
    if (file_ == nullptr) return kVoraStatus_Ok;
    if (writeError_ != 0) return kHostStatus_IoError;
    errno = 0;
    if (std::fflush(file_) != 0 || (openMode() == 2 && std::ferror(file_))) return failWrite();
    return kVoraStatus_Ok;
}

// --- WindowStream

WindowStream::WindowStream(Ref<IVoraByteStream> base, uint32_t offset, uint32_t length)
    : ByteStream("sound stream"), base_(std::move(base)), offset_(offset), length_(length) {
    if (ByteStream* own = ByteStream::from(base_.get())) setSourceOptions(own->sourceOptions());
}

Status WindowStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (position_ >= length_) return kVoraStatus_EndOfData;
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position_));
    const uint64_t where = offset_ + position_;
    Status status;
    if (ByteStream* own = ByteStream::from(base_.get())) {
        if (own->positionRaw() != where && (status = own->seekRaw(where)) != 0) return status;
        status = own->readRaw(buffer, n, got);
    } else {
        if (where > UINT32_MAX) return kHostStatus_PastFourGiB;  // past what SetPosition reaches
        if ((status = base_->SetPosition(static_cast<uint32_t>(where))) != 0) return status;
        status = base_->Read(buffer, n, got);
    }
    position_ += *got;
    return status;
}

Status WindowStream::seekRaw(uint64_t position) {
    position_ = position;
    return kVoraStatus_Ok;
}

Status WindowStream::endRaw(uint64_t* end) {
    *end = length_;
    return kVoraStatus_Ok;
}

Status readAll(IVoraByteStream* stream, std::vector<uint8_t>* bytes) {
    ByteStream* own = ByteStream::from(stream);
    uint8_t chunk[65536];
    for (;;) {
        uint32_t got = 0;
        Status status = own ? own->readRaw(chunk, sizeof chunk, &got) : stream->Read(chunk, sizeof chunk, &got);
        if (status == kVoraStatus_EndOfData) return kVoraStatus_Ok;
        if (status != kVoraStatus_Ok) return status;
        if (got == 0) return kVoraStatus_Ok;  // a stream that does not report its end
        bytes->insert(bytes->end(), chunk, chunk + got);
    }
}

}  // namespace vorahost
