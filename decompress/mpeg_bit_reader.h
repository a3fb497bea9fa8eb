// MpegBitReader: a buffered reader of bits, most significant bit first, over a host byte stream.
// The frame scanner (frame_scanner.h) is its only user; Seek makes one per call, on the stack.
//
// Bit positions count from byte 0 of the stream, so the stream stands at byte 0 before the first
// read. The 4096-byte buffer refills as soon as four or fewer bytes follow the current one, keeping
// those bytes; a seek that lands inside the bytes held makes no stream call.
//
// Positions are 64-bit, so that streams past 256 MiB (2^31 bits) seek correctly; a signed 32-bit
// count would overflow there.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/ref.h"

namespace rux {

inline constexpr int32_t kMpegBitReaderBufferSize = 4096;

class MpegBitReader {
public:
    // Takes a counted reference on `stream` (when not null) for the reader's life.
    explicit MpegBitReader(IVoraByteStream* stream) noexcept;
    MpegBitReader(const MpegBitReader&) = delete;
    MpegBitReader& operator=(const MpegBitReader&) = delete;

    // The next n bits (n at most 32), the first one read the most significant.
    inline uint32_t ReadBits(int n) noexcept;
    // The next bit, 0 or 1.
    inline uint32_t ReadBit() noexcept;
    // Searches from the next byte boundary, byte by byte, for the n-bit pattern (n at most 30).
    // Past the first position a match also needs a 0 in the bit before it (the comparison mask
    // is n + 1 bits wide). True when found; the reader then stands right after the pattern.
    inline bool FindSync(uint32_t pattern, int n) noexcept;
    // True when the n bits at the next byte boundary equal the pattern (n at most 30); the reader
    // stands right after them either way.
    inline bool CheckSync(uint32_t pattern, int n) noexcept;
    // Moves to an absolute bit position: inside the bytes held without a stream call, otherwise
    // through SetPosition. False (and the state unchanged) when the stream refuses the position.
    inline bool SeekBit(int64_t target) noexcept;

    // --- fast paths of the scanner, for a reader well inside the bytes it holds. Each gives the
    // answer and leaves the state that the reads and seeks it stands for would, and makes no
    // stream call; where that cannot be promised (off a byte boundary, near the end of the bytes
    // held, nothing held) it declines, changing nothing, and the caller takes the general way.

    // The 32 bits at the reader's position: true when that is a byte boundary and at least 12
    // bytes are held from there (so that FindSync and ReadBits over them would take their fast
    // paths and refill nothing). The reader does not move.
    inline bool PeekWord(uint32_t* word) const noexcept;
    // Moves on by n bits (at most 32) after a successful PeekWord: the state ReadBits would leave.
    inline void SkipPeeked(int n) noexcept;
    // Whether the n bits (at most 16) at the byte-aligned position `target` equal the pattern,
    // as SeekBit(target), CheckSync and SeekBit back to here would tell: 1 or 0 when all three
    // would stay inside the bytes held (and CheckSync refill nothing), the reader unmoved; -1
    // otherwise.
    inline int PeekSync(int64_t target, uint32_t pattern, int n) const noexcept;
    // After a seek through the stream the buffer holds nothing, and the next read begins by
    // filling it. This takes that step ahead of the read, exactly as the read would take it (the
    // same Read call, the same state after it), so that a walk can look at the bytes first. Only
    // for a caller whose next step would be a read: a seek right after it could stay inside the
    // new bytes, where without it the seek would go through the stream.
    void RefillAheadOfRead() noexcept {
        if (bitsLeft_ == 0 && bytesAfter_ < 0 && !streamEnded_) nextByte();
    }
    // The bytes held, for a walk straight over them: the next read would begin with
    // (*bytes)[*at], and *held bytes are valid. False when the reader holds nothing, stands off
    // a byte boundary or has run past the end of the stream. A walk moves on with SeekBit.
    inline bool HeldBytes(const uint8_t** bytes, int32_t* at, int32_t* held) const noexcept;

    int64_t bitPos() const noexcept { return bitPos_; }
    // A byte was needed after the stream had ended; every such byte reads as 0.
    bool exhausted() const noexcept { return exhausted_; }
    bool streamEnded() const noexcept { return streamEnded_; }

private:
    // Moving to the next byte: a refill as soon as four or fewer bytes follow the current one.
    void nextByte() noexcept {
        if (bytesAfter_ > 4) {
            ++current_;
            --bytesAfter_;
            bitsLeft_ = 8;
            return;
        }
        nextByteNearTheEnd();
    }
    void nextByteNearTheEnd() noexcept;
    void refill() noexcept;
    bool seekThroughStream(int64_t target) noexcept;
    // Where in the buffer the next bit to read lies, in bits.
    int64_t nextBitInBuffer() const noexcept { return 8 * static_cast<int64_t>(current_ + 1) - bitsLeft_; }
    // Byte alignment: the bits up to the next byte boundary are read and dropped.
    void alignToByte() noexcept {
        int64_t within = bitPos_ % 8;
        if (within != 0) ReadBits(static_cast<int>(8 - within));
    }

    Ref<IVoraByteStream> stream_;
    uint8_t buffer_[kMpegBitReaderBufferSize] = {};
    int32_t current_ = 0;      // index of the byte being consumed
    int32_t bytesAfter_ = -1;  // valid bytes after current_; -1 while the buffer holds nothing
    int32_t bytesHeld_ = 0;    // valid bytes in the buffer
    int64_t bitPos_ = 0;       // absolute position of the next bit
    int32_t bitsLeft_ = 0;     // unread bits of the current byte, 0 to 8
    bool streamEnded_ = false;
    bool exhausted_ = false;

    // The masks of the bit reads: kLowBitMask[k] = 2^k - 1, kBitMask[k] = 2^k.
    static constexpr uint8_t kLowBitMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
    static constexpr uint8_t kBitMask[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};
};

// The bit reads are inline: the scanner makes some thirty of them per frame.
inline uint32_t MpegBitReader::ReadBits(int n) noexcept {
    // The piece-by-piece loop, unrolled: the rest of the current byte, whole bytes, then
    // the top bits of one more byte.
    if (n > 0 && n <= 24 && bytesAfter_ >= 8) {
        // Fast path, the same result and state: the bits lie in the current byte and the three
        // after it, and none of the up to three moves comes near a refill (more than four bytes
        // follow each of them).
        const uint8_t* p = buffer_ + current_;
        const uint32_t word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
                              (static_cast<uint32_t>(p[2]) << 8) | p[3];
        const int used = 8 - bitsLeft_;  // bits of the current byte read already
        const uint32_t result = (word << used) >> (32 - n);
        const int end = used + n;         // from the first bit of the current byte
        const int moves = (end - 1) / 8;  // to the byte that holds the last bit read
        current_ += moves;
        bytesAfter_ -= moves;
        bitsLeft_ = 8 - (end - 8 * moves);
        bitPos_ += n;
        return result;
    }
    bitPos_ += n;
    if (n <= 8 && n <= bitsLeft_) {
        bitsLeft_ -= n;
        return static_cast<uint32_t>(buffer_[current_] & kLowBitMask[bitsLeft_ + n]) >> bitsLeft_;
    }
    uint32_t result = static_cast<uint32_t>(buffer_[current_] & kLowBitMask[bitsLeft_]);
    n -= bitsLeft_;
    bitsLeft_ = 0;
    while (n >= 8) {
        nextByte();
        result = (result << 8) | buffer_[current_];
        bitsLeft_ = 0;
        n -= 8;
    }
    if (n > 0) {
        nextByte();
        bitsLeft_ = 8 - n;
        result = (result << n) | (static_cast<uint32_t>(buffer_[current_]) >> bitsLeft_);
    }
    return result;
}

inline uint32_t MpegBitReader::ReadBit() noexcept {
    ++bitPos_;
    if (bitsLeft_ == 0) nextByte();
    --bitsLeft_;
    return static_cast<uint32_t>(buffer_[current_] & kBitMask[bitsLeft_]) >> bitsLeft_;
}

inline bool MpegBitReader::FindSync(uint32_t pattern, int n) noexcept {
    // n + 1 bits wide: past the first position the bit before the window must be 0 too.
    const uint32_t mask = (uint32_t{1} << (n + 1)) - 1;
    alignToByte();
    uint32_t window = ReadBits(n);
    while ((window & mask) != pattern && !exhausted_) window = (window << 8) | ReadBits(8);
    return !exhausted_;
}

inline bool MpegBitReader::CheckSync(uint32_t pattern, int n) noexcept {
    const uint32_t mask = (uint32_t{1} << (n + 1)) - 1;
    alignToByte();
    uint32_t window = ReadBits(n);
    return (window & mask) == pattern && !exhausted_;
}

inline bool MpegBitReader::SeekBit(int64_t target) noexcept {
    // Offsets within the buffer, in bits: of the next bit to be read, and of the target.
    const int64_t next = 8 * static_cast<int64_t>(bytesHeld_ - bytesAfter_) - bitsLeft_;
    const int64_t offset = next + (target - bitPos_);
    if (bytesAfter_ >= 0 && offset >= 0 && offset < 8 * static_cast<int64_t>(bytesHeld_)) {
        current_ = static_cast<int32_t>(offset / 8);
        bitsLeft_ = 8 - static_cast<int32_t>(target % 8);
        bytesAfter_ = bytesHeld_ - 1 - current_;
        bitPos_ = target;
        return true;  // no stream call
    }
    return seekThroughStream(target);
}

inline bool MpegBitReader::HeldBytes(const uint8_t** bytes, int32_t* at, int32_t* held) const noexcept {
    if (exhausted_ || bytesAfter_ < 0 || (bitsLeft_ != 0 && bitsLeft_ != 8)) return false;
    *bytes = buffer_;
    *at = bitsLeft_ == 8 ? current_ : current_ + 1;
    *held = bytesHeld_;
    return true;
}

inline bool MpegBitReader::PeekWord(uint32_t* word) const noexcept {
    const uint8_t* bytes = nullptr;
    int32_t first = 0;
    int32_t held = 0;
    if (!HeldBytes(&bytes, &first, &held) || first + 12 > held) return false;
    const uint8_t* p = bytes + first;
    *word = (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
            (static_cast<uint32_t>(p[2]) << 8) | p[3];
    return true;
}

inline void MpegBitReader::SkipPeeked(int n) noexcept {
    // ReadBits' fast path, without the bits: the last bit read lies in the new current byte.
    const int64_t end = nextBitInBuffer() + n;
    current_ = static_cast<int32_t>((end - 1) / 8);
    bitsLeft_ = static_cast<int32_t>(8 * (current_ + 1) - end);
    bytesAfter_ = bytesHeld_ - 1 - current_;
    bitPos_ += n;
}

inline int MpegBitReader::PeekSync(int64_t target, uint32_t pattern, int n) const noexcept {
    if (exhausted_ || bytesAfter_ < 0 || target % 8 != 0) return -1;
    const int64_t here = nextBitInBuffer();
    // The way back lands inside the bytes held only when here is inside them.
    if (here >= 8 * static_cast<int64_t>(bytesHeld_)) return -1;
    const int64_t offset = here + (target - bitPos_);
    if (offset < 0) return -1;
    const int64_t at = offset / 8;
    // CheckSync reads through its fast path only with at least 8 bytes after the target byte.
    if (at + 8 >= bytesHeld_) return -1;
    const uint32_t bits = ((static_cast<uint32_t>(buffer_[at]) << 8) | buffer_[at + 1]) >> (16 - n);
    return bits == pattern ? 1 : 0;
}

}  // namespace rux
