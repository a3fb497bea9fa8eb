#include "decompress/mpeg_bit_reader.h"

#include <cstring>

namespace rux {
namespace {

// The masks of the bit reads: kLowBitMask[k] = 2^k - 1, kBitMask[k] = 2^k.
constexpr uint8_t kLowBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
constexpr uint8_t kBitMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

}  // namespace

MpegBitReader::MpegBitReader(IVoraByteStream* stream) noexcept : stream_(Ref<IVoraByteStream>::share(stream)) {}

// Moving to the next byte: a refill as soon as four or fewer bytes follow the current one.
void MpegBitReader::nextByte() noexcept {
    if (bytesAfter_ > 4) {
        ++current_;
    } else if (streamEnded_ && bytesAfter_ > 0) {
        // The bytes kept at the refill where the stream ended are data: they are delivered
        // before the reader reports exhausted (the Part leaves this to the implementer).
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
        if (status == kVoraStatus_Ok && count != 0) {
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

uint32_t MpegBitReader::ReadBits(int n) noexcept {
    bitPos_ += n;
    uint32_t result = 0;
    while (n > 0) {
        if (bitsLeft_ == 0) nextByte();
        int take = n < bitsLeft_ ? n : bitsLeft_;
        uint32_t piece = static_cast<uint32_t>(buffer_[current_] & kLowBitMask[bitsLeft_]) >> (bitsLeft_ - take);
        bitsLeft_ -= take;
        n -= take;
        result |= piece << n;
    }
    return result;
}

uint32_t MpegBitReader::ReadBit() noexcept {
    ++bitPos_;
    if (bitsLeft_ == 0) nextByte();
    --bitsLeft_;
    return static_cast<uint32_t>(buffer_[current_] & kBitMask[bitsLeft_]) >> bitsLeft_;
}

void MpegBitReader::alignToByte() noexcept {
    int64_t within = bitPos_ % 8;
    if (within != 0) ReadBits(static_cast<int>(8 - within));
}

bool MpegBitReader::FindSync(uint32_t pattern, int n) noexcept {
    // n + 1 bits wide: past the first position the bit before the window must be 0 too.
    const uint32_t mask = (uint32_t{1} << (n + 1)) - 1;
    alignToByte();
    uint32_t window = ReadBits(n);
    while ((window & mask) != pattern && !exhausted_) window = (window << 8) | ReadBits(8);
    return !exhausted_;
}

bool MpegBitReader::CheckSync(uint32_t pattern, int n) noexcept {
    const uint32_t mask = (uint32_t{1} << (n + 1)) - 1;
    alignToByte();
    uint32_t window = ReadBits(n);
    return (window & mask) == pattern && !exhausted_;
}

bool MpegBitReader::SeekBit(int64_t target) noexcept {
    // Offsets within the buffer, in bits: of the next bit to be read, and of the target.
    int64_t next = 8 * static_cast<int64_t>(bytesHeld_ - bytesAfter_) - bitsLeft_;
    int64_t offset = next + (target - bitPos_);
    if (bytesAfter_ >= 0 && offset >= 0 && offset < 8 * static_cast<int64_t>(bytesHeld_)) {
        current_ = static_cast<int32_t>(offset / 8);
        bitsLeft_ = 8 - static_cast<int32_t>(target % 8);
        bytesAfter_ = bytesHeld_ - 1 - current_;
        bitPos_ = target;
        return true;
    }
    if (!stream_ || target < 0 || target / 8 > int64_t{UINT32_MAX}) return false;
    if (stream_->SetPosition(static_cast<uint32_t>(target / 8)) != kVoraStatus_Ok) return false;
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
