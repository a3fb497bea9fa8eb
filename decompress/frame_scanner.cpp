// The frame scanner (see frame_scanner.h). Map:
//   decodeHeaderFields        the header's fields, in the order the bit reader takes them
//   FrameLayout(Table)        each header's frame length and decoded size, made at compile time
//   takeHeaderInPlace         a header read straight from the reader's bytes
//   walkFrames                Seek's loop over frames that follow one another
//   ScanFrameHeader           the scanner's one operation: the next frame header, checked
#include "decompress/frame_scanner.h"

#include <cstddef>
#include <cstring>

namespace rux {
namespace {

// The header fields after the sync, in bit order (step 3 of the scan), from the 21 bits that
// follow it: what reading 1, 1, 2, 1, 4, 2, 1, 1, 2, 2, 1, 1 and 2 bits one after another gives.
inline void decodeHeaderFields(uint32_t bits, MpegFrameHeader& header) noexcept {
    auto field = [bits](int shift, uint32_t mask) { return static_cast<int32_t>((bits >> shift) & mask); };
    header.isMpeg25 = field(20, 1) ^ 1;
    header.mpegId = field(19, 1);
    header.layer = 4 - field(17, 3);
    header.hasCrc = field(16, 1) ^ 1;
    header.bitrateIndex = field(12, 15);
    header.sampleRateIndex = field(10, 3);
    header.paddingBit = field(9, 1);
    header.privateBit = field(8, 1);
    header.mode = field(6, 3);
    header.modeExtension = field(4, 3);
    header.copyright = field(3, 1);
    header.originalCopy = field(2, 1);
    header.emphasis = field(0, 3);
}

// --- frame layouts, one table lookup per header
//
// A frame's length depends on 11 of the 21 bits after the sync: B and C (MPEG 2.5 bit, ID bit,
// layer code) and E, F, G (bitrate, sampling frequency, padding). They make the table's index;
// the protection bit D between them does not count.
inline constexpr uint32_t frameLayoutKey(uint32_t bits) noexcept { return ((bits >> 10) & 0x780) | ((bits >> 9) & 0x7F); }

// What a header's 11 length bits give: the frame's length in bytes, padding slot included (0 for a
// header that is rejected: sampling-frequency index 3, reserved layer, bitrate index 0 or 15),
// and the decoded size Seek counts for it in a two-channel mode (half that in single channel).
struct FrameLayout {
    uint16_t bytes;
    uint16_t stereoOutputBytes;
};

// Computed once, at compile time, exactly as the scan states it: in double precision, the bitrate
// over the slot size times the sample count over F, truncated toward zero. The compiler's double
// arithmetic is the machine's (IEEE, correctly rounded), so the table holds what the run-time
// formula gives.
constexpr FrameLayout computeFrameLayout(uint32_t key) noexcept {
    const int32_t isMpeg25 = static_cast<int32_t>((key >> 10) & 1) ^ 1;
    const int32_t mpegId = static_cast<int32_t>((key >> 9) & 1);
    const int32_t layer = 4 - static_cast<int32_t>((key >> 7) & 3);
    const int32_t bitrateIndex = static_cast<int32_t>((key >> 3) & 15);
    const int32_t sampleRateIndex = static_cast<int32_t>((key >> 1) & 3);
    const int32_t padding = static_cast<int32_t>(key & 1);
    const int row = 3 * mpegId + layer;
    const int32_t slotBits = kSlotBits[layer];
    const double frequency = kSampleRateKHz[mpegId][sampleRateIndex] / (isMpeg25 + 1);
    if (static_cast<int32_t>(frequency) == 0 || slotBits == 0) return {0, 0};
    const double slots = (static_cast<double>(kBitrateKbps[row][bitrateIndex]) / slotBits) *
                         (static_cast<double>(kSamplesPerFrame[row]) / frequency);
    const int64_t whole = static_cast<int64_t>(slots);  // at most 1440: no overflow
    if (whole == 0) return {0, 0};
    return {static_cast<uint16_t>((whole + padding) * slotBits / 8),
            static_cast<uint16_t>(DecodedFrameBytes(0, kSamplesPerFrame[row]))};
}

struct FrameLayoutTable {
    FrameLayout layouts[2048];
};

constexpr FrameLayoutTable makeFrameLayoutTable() noexcept {
    FrameLayoutTable table{};
    for (uint32_t key = 0; key < 2048; ++key) table.layouts[key] = computeFrameLayout(key);
    return table;
}

inline constexpr FrameLayoutTable kFrameLayouts = makeFrameLayoutTable();

// The header bits a frame's length and decoded size depend on, with the sync, but for the padding
// bit: the sync (A), MPEG 2.5 and ID bits and layer (B, C), bitrate and sampling frequency (E, F)
// and channel mode (I).
inline constexpr uint32_t kRunBitsMask = 0xFFFEFCC0;
inline constexpr uint32_t kPaddingBit = 0x200;

// The table fields of the record, and the frame's length in bytes (0: rejected).
inline int32_t frameLength(uint32_t bits, MpegFrameHeader& header) noexcept {
    const int row = 3 * header.mpegId + header.layer;  // 1 to 7
    header.sampleRateKHz = kSampleRateKHz[header.mpegId][header.sampleRateIndex];
    header.bitrateKbps = kBitrateKbps[row][header.bitrateIndex];
    header.samplesPerFrame = kSamplesPerFrame[row];
    return kFrameLayouts.layouts[frameLayoutKey(bits)].bytes;
}

// Bytes as they lie in memory, read as one number in the machine's own order, and a big-endian
// constant turned into the number its four bytes make so: a mask so made picks the same bits
// out of such a number as the constant does out of the big-endian header.
template <class Word>
inline Word loadInMemoryOrder(const uint8_t* p) noexcept {
    Word word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

inline uint32_t inMemoryOrder(uint32_t bigEndian) noexcept {
    const uint8_t bytes[4] = {static_cast<uint8_t>(bigEndian >> 24), static_cast<uint8_t>(bigEndian >> 16),
                              static_cast<uint8_t>(bigEndian >> 8), static_cast<uint8_t>(bigEndian)};
    return loadInMemoryOrder<uint32_t>(bytes);
}

inline uint32_t bigEndian32(const uint8_t* p) noexcept {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// The sync at the reader's very position, as FindSync would find it there (at the first position
// the bit before the pattern does not count), with the 21 bits after it: through the reader's
// fast paths, or false (nothing moved) where they decline or there is no sync right here.
bool takeHeaderInPlace(MpegBitReader& reader, MpegFrameHeader& header, uint32_t* bits) noexcept {
    uint32_t word = 0;
    if (!reader.PeekWord(&word) || (word >> (32 - kMpegSyncBits)) != kMpegSyncPattern) return false;
    header.headerBitPos = reader.bitPos();
    reader.SkipPeeked(32);
    *bits = word & 0x1FFFFF;
    decodeHeaderFields(*bits, header);
    return true;
}

// The scan's search for a frame it accepts, for a scan that began at `entry`: from a candidate
// whose header was taken in place already (its 21 bits after the sync in *inPlaceBits, the reader
// after them), or else from the next sync after the reader's position.
Status searchFrom(MpegBitReader& reader, MpegFrameHeader& header, bool checkNext, int64_t entry,
                  const uint32_t* inPlaceBits) noexcept {
    bool inPlace = inPlaceBits != nullptr;
    uint32_t bits = inPlace ? *inPlaceBits : 0;
    bool found = inPlace || reader.FindSync(kMpegSyncPattern, kMpegSyncBits);
    while (found) {
        if (!inPlace) {
            header.headerBitPos = reader.bitPos() - kMpegSyncBits;
            bits = reader.ReadBits(21);
            decodeHeaderFields(bits, header);
        }
        inPlace = false;
        const int64_t after = reader.bitPos();
        const int32_t length = frameLength(bits, header);
        if (length != 0) {
            bool accepted = true;
            if (checkNext) {
                header.nextFrameBitPos = header.headerBitPos + 8 * static_cast<int64_t>(length);
                // The successor's sync inside the bytes held: no seek there and back. Without a
                // sync there the general way below takes over, and leaves the reader where the
                // check stopped.
                if (reader.PeekSync(header.nextFrameBitPos, kMpegSyncPattern, kMpegSyncBits) == 1) {
                    (void)reader.SeekBit(after);  // inside the bytes held
                    return kVoraStatus_Ok;
                }
                if (!reader.SeekBit(header.nextFrameBitPos)) break;
                accepted = reader.CheckSync(kMpegSyncPattern, kMpegSyncBits);
            }
            if (accepted) {
                if (reader.SeekBit(after)) return kVoraStatus_Ok;
                break;
            }
            // No successor: the search goes on from where the check stopped.
        }
        found = reader.FindSync(kMpegSyncPattern, kMpegSyncBits);
    }
    (void)reader.SeekBit(entry);  // its outcome does not matter
    return kVoraStatus_EndOfData;
}

// How a walk over the frames ended.
enum class WalkEnd {
    Scan,       // the frame at the reader's position is ScanFrameHeader's to take
    SearchOn,   // the check of a frame's successor across the edge of the bytes held failed: the
                // scan of that frame (begun at `entry`) searches on from where the check stopped
    EndOfData,  // a seek through the stream failed: the scan gave up, the reader put back
};

struct Walk {
    uint32_t remaining;
    WalkEnd end;
    int64_t entry;
};

// Seek's loop over the frames that follow one another, straight from the bytes the reader holds:
// while a frame's header stands where the reader does and `remaining` covers its decoded size,
// that size is counted off and the reader moved on to its successor. For each such frame this
// makes exactly the stream calls and leaves exactly the state that a check-mode ScanFrameHeader
// and the SeekBit to its nextFrameBitPos would: none inside the bytes held, where the successor's
// sync is seen in place; the scan's own sequence of seeks and reads where the successor lies
// beyond them.
Walk walkFrames(MpegBitReader& reader, uint32_t remaining) noexcept {
    // The frames of a run share the header bits their length and size depend on, but for the
    // padding bit: those bits (sync included) are looked up once, in the table, and every
    // frame that repeats them costs a compare, made on the bytes as they lie in memory. The
    // padding is a branch, not arithmetic, so that the step to the next frame does not wait for
    // the header's bytes to arrive: in a stream of constant bit rate the pattern of padded frames
    // is easily predicted. (The stated probability only keeps the compiler from turning the
    // branch into a conditional move.)
    const uint32_t runMask = inMemoryOrder(kRunBitsMask);
    const uint32_t paddingMask = inMemoryOrder(kPaddingBit);
    const uint8_t syncBytes[2] = {0xFF, 0xE0};  // the 11 sync bits
    const uint16_t syncMask = loadInMemoryOrder<uint16_t>(syncBytes);
    uint32_t runBits = 0;  // no header has these: a run always begins with a lookup
    int32_t unpaddedBytes = 0;
    int32_t paddingBytes = 0;
    uint32_t size = 0;
    for (;;) {
        const uint8_t* bytes = nullptr;
        int32_t at = 0;
        int32_t held = 0;
        reader.RefillAheadOfRead();  // the scan that would take the frame otherwise reads first
        if (!reader.HeldBytes(&bytes, &at, &held)) return {remaining, WalkEnd::Scan, 0};
        // The margins are those of the reader's fast paths that ScanFrameHeader takes for such a
        // frame: 12 bytes held from the header (PeekWord), more than 8 after the successor's
        // first byte (PeekSync). Offsets are as wide as pointers, so that the compiler need not
        // widen them at every access.
        std::ptrdiff_t frame = at;
        std::ptrdiff_t next = 0;
        const std::ptrdiff_t end = held;
        bool acrossTheEdge = false;  // the frame at `frame` is whole, but its successor's sync is not held
        while (frame + 12 <= end) {
            const uint32_t word = loadInMemoryOrder<uint32_t>(bytes + frame);
            if ((word & runMask) != runBits) {
                const uint32_t header = bigEndian32(bytes + frame);
                if ((header >> (32 - kMpegSyncBits)) != kMpegSyncPattern) break;
                const uint32_t key = frameLayoutKey(header) & ~uint32_t{1};
                const FrameLayout layout = kFrameLayouts.layouts[key];
                if (layout.bytes == 0) break;
                runBits = word & runMask;
                unpaddedBytes = layout.bytes;
                paddingBytes = kFrameLayouts.layouts[key | 1].bytes - layout.bytes;
                const bool singleChannel = ((header >> 6) & 3) == 3;
                size = static_cast<uint32_t>(layout.stereoOutputBytes) >> (singleChannel ? 1 : 0);
            }
            next = frame + unpaddedBytes;
            if (__builtin_expect_with_probability((word & paddingMask) != 0, 1, 0.99)) next += paddingBytes;
            if (remaining < size) break;
            if (next + 8 >= end) {
                acrossTheEdge = true;
                break;
            }
            if ((loadInMemoryOrder<uint16_t>(bytes + next) & syncMask) != syncMask) break;
            remaining -= size;
            frame = next;
        }
        if (frame != at) (void)reader.SeekBit(reader.bitPos() + 8 * static_cast<int64_t>(frame - at));  // inside the bytes held
        if (!acrossTheEdge) return {remaining, WalkEnd::Scan, 0};

        // The scan's check of the successor, where the bytes held end before its sync: the same
        // seek there, the same check, the same seek back behind the header, then Seek's seek to
        // the successor. None of them depends on where inside the bytes held the reader stood,
        // so none needs the header taken first; where one fails, the scan's outcome is given.
        const int64_t entry = reader.bitPos();
        const int64_t successor = entry + 8 * static_cast<int64_t>(next - frame);
        if (!reader.SeekBit(successor)) {
            (void)reader.SeekBit(entry);
            return {remaining, WalkEnd::EndOfData, entry};
        }
        if (!reader.CheckSync(kMpegSyncPattern, kMpegSyncBits)) return {remaining, WalkEnd::SearchOn, entry};
        if (!reader.SeekBit(entry + 32)) {
            (void)reader.SeekBit(entry);
            return {remaining, WalkEnd::EndOfData, entry};
        }
        (void)reader.SeekBit(successor);
        remaining -= size;
    }
}

}  // namespace

Status ScanFrameHeader(MpegBitReader& reader, MpegFrameHeader& header, bool checkNext) noexcept {
    const int64_t entry = reader.bitPos();
    // Inside a run of frames the next header stands where the reader does.
    uint32_t bits = 0;
    const bool inPlace = takeHeaderInPlace(reader, header, &bits);
    return searchFrom(reader, header, checkNext, entry, inPlace ? &bits : nullptr);
}

Status FindFrameAtOutputOffset(MpegBitReader& reader, uint32_t outputOffset, MpegFrameHeader& header,
                               uint32_t* remainder) noexcept {
    uint32_t remaining = outputOffset;
    for (;;) {
        const Walk walk = walkFrames(reader, remaining);
        remaining = walk.remaining;
        Status status = kVoraStatus_EndOfData;
        if (walk.end == WalkEnd::Scan) status = ScanFrameHeader(reader, header, true);
        else if (walk.end == WalkEnd::SearchOn) status = searchFrom(reader, header, true, walk.entry, nullptr);
        if (!isOk(status)) return status;
        const uint32_t size = DecodedFrameBytes(header.mode, header.samplesPerFrame);
        (void)reader.SeekBit(header.nextFrameBitPos);  // the next scan finds the following frame at once
        if (remaining < size) break;
        remaining -= size;
    }
    *remainder = remaining;
    return kVoraStatus_Ok;
}

}  // namespace rux
