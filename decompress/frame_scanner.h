// ScanFrameHeader: finds the next MPEG audio frame header in an MpegBitReader, decodes it,
// validates it, works out the frame's length and, in check mode, confirms that another header
// follows where the frame ends (ISO/IEC 11172-3, ISO/IEC 13818-3 and the MPEG 2.5 extension).
//
// The 32 header bits, as mpg123 draws them:
//
//   AAAAAAAA AAABBCCD EEEEFFGH IIJJKLMM
//
//   A  sync, 11 ones            F  sampling-frequency index (3: reserved)
//   B  bit 12: 0 = MPEG 2.5     G  padding: one slot more
//      bit 13: the ID bit       H  private
//      (1 = MPEG-1)             I  channel mode (3: single channel)
//   C  layer code: 3 = Layer I, J  mode extension
//      2 = II, 1 = III, 0 = reserved     K copyright, L original
//   D  protection: 0 = CRC follows      M  emphasis
//   E  bitrate index (0: free format, 15: forbidden)
//
// The frame holds ((bitrate / slot bits) x (samples / F)) slots, in double precision in that
// grouping, F being the sampling frequency in kHz, halved for MPEG 2.5; plus the padding slot.
// Layer I counts 4-byte slots, Layers II and III count bytes.
#pragma once

#include <cstdint>

#include "decompress/mpeg_bit_reader.h"
#include "platform/status.h"

namespace rux {

// Filled by ScanFrameHeader. Zero-filled by its user once before the first scan; later scans
// overwrite it field by field. Fields 1 to 13 follow the order of the header bits.
struct MpegFrameHeader {
    int32_t isMpeg25;         // 1 when the bit after the 11 sync bits is 0
    int32_t mpegId;           // the ID bit: 1 = MPEG-1, 0 = MPEG-2 or MPEG 2.5
    int32_t layer;            // 4 - layer code: 1, 2, 3, or 4 for the reserved code
    int32_t hasCrc;           // 1 when the protection bit is 0
    int32_t bitrateIndex;
    int32_t sampleRateIndex;
    int32_t paddingBit;
    int32_t privateBit;
    int32_t mode;             // 3: single channel
    int32_t modeExtension;
    int32_t copyright;
    int32_t originalCopy;
    int32_t emphasis;
    double sampleRateKHz;     // kSampleRateKHz[mpegId][sampleRateIndex], not halved for MPEG 2.5
    int32_t bitrateKbps;      // kBitrateKbps[3 x mpegId + layer][bitrateIndex]
    uint32_t samplesPerFrame; // kSamplesPerFrame[3 x mpegId + layer]
    // Bit positions are 64-bit (a signed 32-bit count would overflow past 256 MiB).
    int64_t headerBitPos;     // the first sync bit; a multiple of 8
    int64_t nextFrameBitPos;  // where the next frame must begin; written in check mode only
};

// The pattern and width of every search.
inline constexpr uint32_t kMpegSyncPattern = 0x7FF;
inline constexpr int kMpegSyncBits = 11;

// The constant tables, indexed by the header fields. Row numbers r = 3 x mpegId + layer run from 1 to
// 6; row 0 cannot occur and row 7 (the reserved layer code with mpegId 1) is all zeros, so that a
// header with the reserved layer leaves zeros in bitrateKbps and samplesPerFrame.
inline constexpr double kSampleRateKHz[2][4] = {
    {22.05, 24.0, 16.0, 0.0},  // MPEG-2 (halved again for MPEG 2.5 in the length computation)
    {44.1, 48.0, 32.0, 0.0},   // MPEG-1
};
inline constexpr int32_t kBitrateKbps[8][16] = {
    {},
    // ISO/IEC 13818-3: Layer I; Layers II and III
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
    // ISO/IEC 11172-3: Layers I, II, III
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
    {},
};
inline constexpr uint32_t kSamplesPerFrame[8] = {0, 384, 1152, 576, 384, 1152, 1152, 0};
// Bits of one slot, by layer (4: the reserved layer code).
inline constexpr int32_t kSlotBits[5] = {0, 32, 8, 8, 0};

// The decoded size that Seek counts for a frame: 2 bytes per sample and channel.
inline constexpr uint32_t DecodedFrameBytes(int32_t mode, uint32_t samplesPerFrame) noexcept {
    return mode == 3 ? samplesPerFrame * 2 : samplesPerFrame * 4;
}

// 0 when `header` describes an accepted frame and the reader stands right after its 32 header
// bits; kVoraStatus_EndOfData when no acceptable frame was found (the reader is then put back,
// as far as it can be, where the scan began). Allocates nothing.
[[nodiscard]] Status ScanFrameHeader(MpegBitReader& reader, MpegFrameHeader& header, bool checkNext) noexcept;

// Seek's search for the frame a decoded offset falls in: the first frame at whose end the running
// sum of the frames' decoded sizes (DecodedFrameBytes) exceeds `outputOffset`, each frame taken as
// a check-mode ScanFrameHeader takes it, followed by a SeekBit to its nextFrameBitPos. On success
// `header` describes that frame and *remainder is the offset within its decoded output; otherwise
// the status is the scan's and *remainder is unchanged. Frames that follow one another are counted
// straight from the bytes held, with exactly the stream calls that scan would make.
[[nodiscard]] Status FindFrameAtOutputOffset(MpegBitReader& reader, uint32_t outputOffset, MpegFrameHeader& header,
                                             uint32_t* remainder) noexcept;

}  // namespace rux
