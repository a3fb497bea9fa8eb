// The Info frame that opens an MPEG audio file made of copied frames: a frame that decodes as
// silence and carries a Xing/Info tag with a LAME-style extension, so that gapless decoders
// (ffmpeg, mpg123 --gapless, players that read the tag) know how many frames follow, where each
// tenth of the file lies, and how many decoded samples before and after the sound to drop.
//
// Layout of the frame (all big-endian), after the 4-byte header and the side information (all
// zero: 32, 17 or 9 bytes, by version and channels):
//   "Xing" (variable bit rate) or "Info" (constant), flags 0x0F, frames, bytes, TOC[100], quality
//   then 36 bytes: encoder name (9), revision and method, lowpass, peak (4), two gains (2 + 2),
//   flags, bit rate, delay and padding (12 bits each), misc, gain, preset (2), music length (4),
//   music CRC (2), tag CRC (2).
// Decoders take the delay and padding from the extension when its name begins with one they
// know; the name written is LAME's, as other encoders that write this tag do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorahost {

struct InfoFrameFacts {
    uint32_t templateHeader = 0;      // the header of the first audio frame: version, layer, rate, mode
    uint32_t frames = 0;              // audio frames that follow the Info frame
    uint64_t audioBytes = 0;          // their bytes
    bool variableBitRate = false;     // "Xing" rather than "Info"
    uint32_t kbps = 0;                // of a constant bit rate, for the extension
    uint32_t delay = 0;               // encoder delay, samples (at most kMaxTagSamples)
    uint32_t padding = 0;             // samples after the sound, in the last frames (likewise)
    uint16_t musicCrc = 0;            // CRC-16 of the audio frames' bytes (mpegTagCrc)
    // Byte offsets, from the first audio frame, of the frames at each hundredth of the frames
    // (101 entries: 0 to 100 %), for the TOC; empty: spread evenly, as for a constant bit rate.
    std::vector<uint64_t> percentPositions;
};

inline constexpr uint32_t kMaxTagSamples = 4095;  // the extension's 12-bit fields

// The Info frame's bytes; empty when the template is no usable frame header (Layer I, free
// format, a reserved field) or a field does not fit.
std::vector<uint8_t> makeInfoFrame(const InfoFrameFacts& facts);

// CRC-16 as the LAME tag states its checksums (polynomial 0x8005, reflected, from 0), carried
// on over more bytes from an earlier result.
uint16_t mpegTagCrc(const uint8_t* bytes, size_t count, uint16_t crc = 0);
// The CRC of A followed by B, from the CRC of A (from any start) and that of B from 0, B being
// `lengthOfB` bytes: so that parts of the bytes can be checked at once.
uint16_t mpegTagCrcJoin(uint16_t crcOfA, uint16_t crcOfB, uint64_t lengthOfB);

}  // namespace vorahost
