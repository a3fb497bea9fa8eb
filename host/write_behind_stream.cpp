/*
 * Adapts the byte stream's raw operations to one WriteBehindFile, turning its true or false into
 * status codes and keeping its reason as text. Since blocks reach the disk after the write that
 * filled them, an error may surface in a later write or seek, or only in the close, which finishes
 * the file.
 */
#include "host/write_behind_stream.h"

#include <cerrno>
#include <cstring>

#include "host/host_status.h"

namespace vorahost {

WriteBehindStream::WriteBehindStream(std::string path) : ByteStream("write-behind stream"), path_(std::move(path)) {}

Status WriteBehindStream::onOpen(int32_t mode, int32_t) {
    // Nothing is ever read back: what was written may still be on its way to the file.
    if (mode != 2 || file_.isOpen()) return kHostStatus_CannotOpen;
    failure_.clear();
    return file_.open(path_, &failure_) ? kVoraStatus_Ok : kHostStatus_CannotOpen;
}

Status WriteBehindStream::onClose() {
    std::string why;
    // Finishing writes out the last blocks, so a full disk may first show here; a reason kept
    // earlier stays and still fails the close.
    if (!file_.finish(&why) && failure_.empty()) failure_ = why;
    return failure_.empty() ? kVoraStatus_Ok : kHostStatus_IoError;
}

Status WriteBehindStream::keepFailure() {
    if (failure_.empty()) failure_ = file_.failure();
    // A failure never leaves the reason empty, because onClose() judges success by that alone.
    if (failure_.empty()) failure_ = std::strerror(EIO);
    return kHostStatus_IoError;
}

Status WriteBehindStream::readRaw(void*, uint32_t, uint32_t* got) {
    *got = 0;
    return kVoraStatus_Unsupported;
}

Status WriteBehindStream::writeRaw(const void* buffer, uint32_t count, uint32_t* written) {
    *written = 0;
    if (!file_.isOpen()) return kVoraStatus_NotOpen;
    if (!file_.write(buffer, count)) return keepFailure();
    *written = count;
    return kVoraStatus_Ok;
}

Status WriteBehindStream::seekRaw(uint64_t position) {
    if (!file_.isOpen()) return kVoraStatus_NotOpen;
    return file_.seek(position) ? kVoraStatus_Ok : keepFailure();
}

// Counts bytes still waiting in blocks, not just those written out.
Status WriteBehindStream::endRaw(uint64_t* end) {
    *end = file_.length();
    return kVoraStatus_Ok;
}

}  // namespace vorahost
