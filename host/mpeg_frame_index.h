// The host's own index of the MPEG audio frames of compressed RUX data, and the priming frame
// that makes a restarted decoder sample-exact. The decompressing stream (decompress_stream.h)
// positions through the plug-in's Seek; this index tells it how far before the wanted frame to
// restart, and what the restarted decoder must be primed with.
//
// Why a restart needs more than "a frame or two of pre-roll" to be bit-identical to a full decode:
// - Layer III frames take their main data from earlier frames (the bit reservoir: up to 511 bytes
//   back for MPEG-1, 255 for MPEG-2 and 2.5). A decoder restarted at frame r decodes garbage for
//   frames whose data lies before r, and garbage may make libmpg123 abandon a frame half-way.
// - libmpg123's synthesis filter keeps a rotating offset that moves once per 32 output samples.
//   The order of its floating-point sums depends on that offset, so the same frame decoded at
//   another phase differs in the last bit of a few samples in ten thousand. The phase is the
//   number of synthesis calls since the decoder started, modulo 16.
// So a restart is made exact by construction instead of by a measured margin:
// - The decoder is primed with one synthetic frame (same header fields as frame r, the highest
//   bitrate, no CRC, all-zero side info, so it decodes as silence without error) whose main data
//   ends with exactly the reservoir bytes frame r refers to. Every frame from r on then decodes
//   with the data a full decode gives it.
// - r lies far enough before the wanted frame k for the decoder's state to be that of a full
//   decode: 1 frame for MPEG-1 Layer III and Layer II (the previous granule's overlap and the
//   synthesis filter's 16 vectors), 2 for MPEG-2/2.5 Layer III (one granule per frame) and Layer I
//   (12 vectors per frame).
// - r is then moved back (at most 7 frames) until the synthesis phase at frame k equals a full
//   decode's: every frame makes samplesPerFrame / 32 synthesis calls, and 8 frames always make a
//   multiple of 16.
// All of this was measured on every frame of the test streams (tests/codecs): with it, every
// restart is bit-identical; without the priming frame, or without the phase rule, many are not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vorahost {

struct MpegFrameEntry {
    uint32_t position;       // byte offset of the header in the data
    uint32_t length;         // bytes, header included
    uint32_t header;         // the 32 header bits
    uint16_t mainOffset;     // Layer III: header, CRC and side info bytes before the main data
    uint16_t mainDataBegin;  // Layer III: bytes of earlier main data this frame starts with
};

// What one 32-bit frame header says, for listings (ruxtool info).
struct MpegHeaderInfo {
    bool valid = false;
    const char* version = "";  // "MPEG-1", "MPEG-2" or "MPEG-2.5"
    int layer = 0;             // 1 to 3
    int32_t bitrateKbps = 0;
    int32_t sampleRate = 0;    // Hz
    int32_t channels = 0;
    uint32_t samplesPerFrame = 0;
    uint32_t length = 0;       // bytes, header included
    bool crc = false;
};
MpegHeaderInfo describeMpegHeader(uint32_t header);

class MpegFrameIndex {
public:
    // Walks the frames of `data`: a header is accepted where the next frame's header follows
    // (or the data ends); elsewhere the walk moves on by one byte. The index ends where the
    // stream changes layer, version, sampling frequency or channel count, as the decoder
    // (MPG123_NO_FRANKENSTEIN) does.
    static MpegFrameIndex build(const uint8_t* data, size_t size);

    bool empty() const { return frames_.empty(); }
    size_t frameCount() const { return frames_.size(); }
    const MpegFrameEntry& frame(size_t index) const { return frames_[index]; }

    int layer() const { return layer_; }
    bool lowSamplingFrequency() const { return !mpeg1_; }  // MPEG-2 or MPEG 2.5
    int32_t sampleRate() const { return sampleRate_; }     // Hz
    int32_t channels() const { return channels_; }
    uint32_t samplesPerFrame() const { return samplesPerFrame_; }
    // Bytes of 16-bit output of every frame.
    uint32_t outputBytesPerFrame() const { return samplesPerFrame_ * 2 * static_cast<uint32_t>(channels_); }
    // Whether frame 0 is a Xing/Info frame (written by the lame tool, not by the host's exports).
    bool firstIsInfoFrame() const { return infoFrame_; }

    // The frame at which to restart the decoder so that frame k (k < frameCount()) and all that
    // follow come out as in a full decode; 0 means "from the start", without priming.
    size_t restartFrame(size_t k) const;
    // Whether a restart at frame r > 0 needs the priming frame (Layer III).
    bool needsPriming(size_t r) const { return r > 0 && layer_ == 3; }
    // The main-data byte ranges, in stream order, that frame r's reservoir comes from: pairs of
    // (position, count) covering exactly mainDataBegin(r) bytes.
    std::vector<std::pair<uint32_t, uint32_t>> reservoirRanges(size_t r) const;
    // The synthetic priming frame for frame r, given the reservoir bytes (reservoirRanges(r) read
    // in order).
    std::vector<uint8_t> primingFrame(size_t r, const std::vector<uint8_t>& reservoir) const;

private:
    std::vector<MpegFrameEntry> frames_;
    int layer_ = 0;
    bool mpeg1_ = true;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    uint32_t samplesPerFrame_ = 0;
    bool infoFrame_ = false;
};

// What the decompressing stream hands the companion decoder as the context of Start (through the
// plug-in's Start and Seek, which pass it on unchanged): bytes that the decoder reads before the
// stream's own. In this host the context of a decoder is null or one of these.
struct DecoderPriming {
    static constexpr uint32_t kMagic = 0x50585552;  // "RUXP"
    uint32_t magic = kMagic;
    std::vector<uint8_t> bytes;
};

// The priming bytes of a decoder context, or null.
const std::vector<uint8_t>* primingBytesOf(const void* context);

}  // namespace vorahost
