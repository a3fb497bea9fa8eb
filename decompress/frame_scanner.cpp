#include "decompress/frame_scanner.h"

namespace rux {
namespace {

// The header fields after the sync, in bit order (steps 3 of the scan).
void readHeaderFields(MpegBitReader& reader, MpegFrameHeader& header) noexcept {
    header.isMpeg25 = static_cast<int32_t>(reader.ReadBit() ^ 1);
    header.mpegId = static_cast<int32_t>(reader.ReadBit());
    header.layer = 4 - static_cast<int32_t>(reader.ReadBits(2));
    header.hasCrc = static_cast<int32_t>(reader.ReadBit() ^ 1);
    header.bitrateIndex = static_cast<int32_t>(reader.ReadBits(4));
    header.sampleRateIndex = static_cast<int32_t>(reader.ReadBits(2));
    header.paddingBit = static_cast<int32_t>(reader.ReadBit());
    header.privateBit = static_cast<int32_t>(reader.ReadBit());
    header.mode = static_cast<int32_t>(reader.ReadBits(2));
    header.modeExtension = static_cast<int32_t>(reader.ReadBits(2));
    header.copyright = static_cast<int32_t>(reader.ReadBit());
    header.originalCopy = static_cast<int32_t>(reader.ReadBit());
    header.emphasis = static_cast<int32_t>(reader.ReadBits(2));
}

// The frame's slot count, or 0 for a header that is rejected (sampling-frequency index 3,
// reserved layer, bitrate index 0 or 15).
int64_t slotCount(MpegFrameHeader& header, int32_t* slotBits) noexcept {
    const int row = 3 * header.mpegId + header.layer;  // 1 to 7
    header.sampleRateKHz = kSampleRateKHz[header.mpegId][header.sampleRateIndex];
    header.bitrateKbps = kBitrateKbps[row][header.bitrateIndex];
    header.samplesPerFrame = kSamplesPerFrame[row];
    const int32_t slotSize = kSlotBits[header.layer];
    *slotBits = slotSize;
    const double frequency = header.sampleRateKHz / (header.isMpeg25 + 1);
    if (static_cast<int32_t>(frequency) == 0 || slotSize == 0) return 0;
    // Exactly this grouping: the bitrate over the slot size, the sample count over F, their product.
    const double slots = (static_cast<double>(header.bitrateKbps) / slotSize) *
                         (static_cast<double>(header.samplesPerFrame) / frequency);
    return static_cast<int64_t>(slots);  // at most 14 x 72: no overflow
}

}  // namespace

Status ScanFrameHeader(MpegBitReader& reader, MpegFrameHeader& header, bool checkNext) noexcept {
    const int64_t entry = reader.bitPos();
    bool found = reader.FindSync(kMpegSyncPattern, kMpegSyncBits);
    while (found) {
        header.headerBitPos = reader.bitPos() - kMpegSyncBits;
        readHeaderFields(reader, header);
        const int64_t after = reader.bitPos();
        int32_t slotBits = 0;
        const int64_t slots = slotCount(header, &slotBits);
        if (slots != 0) {
            bool accepted = true;
            if (checkNext) {
                header.nextFrameBitPos = header.headerBitPos + (slots + header.paddingBit) * slotBits;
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
