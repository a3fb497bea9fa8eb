// MpegBitReader: a buffered reader of bits, most significant bit first, over a host byte stream.
// The frame scanner (frame_scanner.h) is its only user; Seek makes one per call, on the stack.
//
// Bit positions count from byte 0 of the stream, so the stream stands at byte 0 before the first
// read. The 4096-byte buffer refills as soon as four or fewer bytes follow the current one, keeping
// those bytes; a seek that lands inside the bytes held makes no stream call.
//
// Positions are 64-bit (the Part keeps them in a signed 32-bit count, which overflows past
// 256 MiB); below 2^31 bits nothing changes.
#pragma once

#include <cstdint>

#include "frame/host_objects.h"
#include "frame/ref.h"

namespace rux {

inline constexpr int32_t kMpegBitReaderBufferSize = 4096;

class MpegBitReader {
public:
    // Takes a counted reference on `stream` (when not null) for the reader's life.
    explicit MpegBitReader(IVoraByteStream* stream) noexcept;
    MpegBitReader(const MpegBitReader&) = delete;
    MpegBitReader& operator=(const MpegBitReader&) = delete;

    // The next n bits (n at most 32), the first one read the most significant.
    uint32_t ReadBits(int n) noexcept;
    // The next bit, 0 or 1.
    uint32_t ReadBit() noexcept;
    // Searches from the next byte boundary, byte by byte, for the n-bit pattern (n at most 30).
    // Past the first position a match also needs a 0 in the bit before it (the comparison mask
    // is n + 1 bits wide). True when found; the reader then stands right after the pattern.
    bool FindSync(uint32_t pattern, int n) noexcept;
    // True when the n bits at the next byte boundary equal the pattern (n at most 30); the reader
    // stands right after them either way.
    bool CheckSync(uint32_t pattern, int n) noexcept;
    // Moves to an absolute bit position: inside the bytes held without a stream call, otherwise
    // through SetPosition. False (and the state unchanged) when the stream refuses the position.
    bool SeekBit(int64_t target) noexcept;

    int64_t bitPos() const noexcept { return bitPos_; }
    // A byte was needed after the stream had ended; every such byte reads as 0.
    bool exhausted() const noexcept { return exhausted_; }
    bool streamEnded() const noexcept { return streamEnded_; }

private:
    void nextByte() noexcept;
    void refill() noexcept;
    void alignToByte() noexcept;

    Ref<IVoraByteStream> stream_;
    uint8_t buffer_[kMpegBitReaderBufferSize] = {};
    int32_t current_ = 0;      // index of the byte being consumed
    int32_t bytesAfter_ = -1;  // valid bytes after current_; -1 while the buffer holds nothing
    int32_t bytesHeld_ = 0;    // valid bytes in the buffer
    int64_t bitPos_ = 0;       // absolute position of the next bit
    int32_t bitsLeft_ = 0;     // unread bits of the current byte, 0 to 8
    bool streamEnded_ = false;
    bool exhausted_ = false;
};

}  // namespace rux
