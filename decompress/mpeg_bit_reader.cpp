#include "decompress/mpeg_bit_reader.h"

#include <cstring>

namespace rux {

MpegBitReader::MpegBitReader(IVoraByteStream* stream) noexcept : stream_(Ref<IVoraByteStream>::share(stream)) {}

// The slow path of moving to the next byte, with four or fewer bytes after the current one.
void MpegBitReader::nextByteNearTheEnd() noexcept {
    if (streamEnded_ && bytesAfter_ > 0) {
        // The bytes kept at the refill where the stream ended are data: they are delivered
        // before the reader reports exhausted.
        ++current_;
    } else {
        refill();
    }
    bitsLeft_ = 8;
    if (bytesAfter_ >= 0) --bytesAfter_;
}

void MpegBitReader::refill() noexcept {
    if (!streamEnded_) {
        int32_t kept = bytesAfter_ > 0 ? bytesAfter_ : 0;
        if (kept > 0) std::memmove(buffer_, buffer_ + current_ + 1, static_cast<size_t>(kept));
        current_ = 0;
        uint32_t count = 0;
        Status status = stream_->Read(buffer_ + kept, static_cast<uint32_t>(kMpegBitReaderBufferSize - kept), &count);
        if (isOk(status) && count != 0) {
            // A short read is accepted; a stream cannot deliver more than was asked for.
            if (count > static_cast<uint32_t>(kMpegBitReaderBufferSize - kept))
                count = static_cast<uint32_t>(kMpegBitReaderBufferSize - kept);
            bytesHeld_ = bytesAfter_ = kept + static_cast<int32_t>(count);
            return;
        }
        streamEnded_ = true;
        if (kept > 0) {
            bytesHeld_ = bytesAfter_ = kept;  // the first kept byte is the current one
            return;
        }
    }
    // Nothing left to deliver: the byte reads as 0, and the buffer counts as holding nothing,
    // so that no byte of an earlier fill is ever delivered and a later seek goes to the stream.
    exhausted_ = true;
    current_ = 0;
    buffer_[0] = 0;
    bytesHeld_ = 0;
    bytesAfter_ = -1;
}

// A seek outside the bytes held: through the stream, which drops the buffer.
bool MpegBitReader::seekThroughStream(int64_t target) noexcept {
    if (!stream_ || target < 0 || target / 8 > int64_t{UINT32_MAX}) return false;
    if (!isOk(stream_->SetPosition(static_cast<uint32_t>(target / 8)))) return false;
    bytesHeld_ = 0;
    current_ = 0;
    bytesAfter_ = -1;
    bitsLeft_ = 0;
    bitPos_ = target - target % 8;
    // Not a target of the scanner's (its targets are byte-aligned): the bits of the byte before
    // the target are read and dropped, so that the reader stands exactly at it.
    if (target % 8 != 0) ReadBits(static_cast<int>(target % 8));
    return true;
}

}  // namespace rux
