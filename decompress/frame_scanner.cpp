#include "decompress/frame_scanner.h"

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

int64_t computeSlots(const MpegFrameHeader& header, int32_t slotSize) noexcept;

// The frame's slot count, or 0 for a header that is rejected (sampling-frequency index 3,
// reserved layer, bitrate index 0 or 15).
int64_t slotCount(MpegFrameHeader& header, int32_t* slotBits) noexcept {
    const int row = 3 * header.mpegId + header.layer;  // 1 to 7
    header.sampleRateKHz = kSampleRateKHz[header.mpegId][header.sampleRateIndex];
    header.bitrateKbps = kBitrateKbps[row][header.bitrateIndex];
    header.samplesPerFrame = kSamplesPerFrame[row];
    const int32_t slotSize = kSlotBits[header.layer];
    *slotBits = slotSize;
    const uint32_t key = (1u << 16) | static_cast<uint32_t>(header.isMpeg25 << 12 | header.mpegId << 11 |
                                                            header.layer << 8 | header.bitrateIndex << 4 |
                                                            header.sampleRateIndex);
    if (key == header.slotKey) return header.slotCountForKey;
    const int64_t slots = computeSlots(header, slotSize);
    header.slotKey = key;
    header.slotCountForKey = static_cast<int32_t>(slots);
    return slots;
}

int64_t computeSlots(const MpegFrameHeader& header, int32_t slotSize) noexcept {
    const double frequency = header.sampleRateKHz / (header.isMpeg25 + 1);
    if (static_cast<int32_t>(frequency) == 0 || slotSize == 0) return 0;
    // Exactly this grouping: the bitrate over the slot size, the sample count over F, their product.
    const double slots = (static_cast<double>(header.bitrateKbps) / slotSize) *
                         (static_cast<double>(header.samplesPerFrame) / frequency);
    return static_cast<int64_t>(slots);  // at most 1440: no overflow
}

// The sync at the reader's very position, as FindSync would find it there (at the first position
// the bit before the pattern does not count), with the 21 bits after it: through the reader's
// fast paths, or false (nothing moved) where they decline or there is no sync right here.
bool takeHeaderInPlace(MpegBitReader& reader, MpegFrameHeader& header) noexcept {
    uint32_t word = 0;
    if (!reader.PeekWord(&word) || (word >> (32 - kMpegSyncBits)) != kMpegSyncPattern) return false;
    header.headerBitPos = reader.bitPos();
    reader.SkipPeeked(32);
    decodeHeaderFields(word & 0x1FFFFF, header);
    return true;
}

}  // namespace

Status ScanFrameHeader(MpegBitReader& reader, MpegFrameHeader& header, bool checkNext) noexcept {
    const int64_t entry = reader.bitPos();
    // Inside a run of frames the next header stands where the reader does.
    bool inPlace = takeHeaderInPlace(reader, header);
    bool found = inPlace || reader.FindSync(kMpegSyncPattern, kMpegSyncBits);
    while (found) {
        if (!inPlace) {
            header.headerBitPos = reader.bitPos() - kMpegSyncBits;
            decodeHeaderFields(reader.ReadBits(21), header);
        }
        inPlace = false;
        const int64_t after = reader.bitPos();
        int32_t slotBits = 0;
        const int64_t slots = slotCount(header, &slotBits);
        if (slots != 0) {
            bool accepted = true;
            if (checkNext) {
                header.nextFrameBitPos = header.headerBitPos + (slots + header.paddingBit) * slotBits;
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

}  // namespace rux
