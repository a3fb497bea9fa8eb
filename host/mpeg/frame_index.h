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
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "host/mpeg/info_tag.h"
#include "host/mpeg/mpeg_header.h"
#include "platform/host_objects.h"

namespace vorahost {

struct MpegFrameEntry {
    uint32_t position;       // byte offset of the header in the data
    uint32_t length;         // bytes, header included
    uint32_t header;         // the 32 header bits
    uint16_t mainOffset;     // Layer III: header, CRC and side info bytes before the main data
    uint16_t mainDataBegin;  // Layer III: bytes of earlier main data this frame starts with
};

// Why the index ends before the data does.
struct MpegStreamEnd {
    bool early = false;        // a frame of another stream follows the last indexed frame
    uint32_t position = 0;     // byte offset of that frame's header in the data
    uint32_t header = 0;       // its 32 header bits
    // A header of the stream follows the last indexed frame, and its frame passes the end of the
    // data: the data was cut inside that frame (position and header say where).
    bool cut = false;
};

// Bytes before the first frame or between two frames of the stream that are not a tag: damaged
// or lost frames.
struct MpegDamage {
    uint32_t position = 0;      // byte offset of the first byte that is no frame
    uint32_t bytes = 0;         // up to the next frame
    size_t framesBefore = 0;    // frames of the index before it
};

class MpegFrameIndex {
public:
    // Walks the frames of the data, reading it in bounded pieces: a stream (from position 0 to
    // its end, through the raw path of our own streams) or bytes in memory. The index keeps the
    // frames and nothing of the data.
    // - A stream begins where a chain of frames begins: a header is taken as the first frame only
    //   when the headers of the frames after it follow, each where the one before ends (a few, or
    //   up to the end of the data), so that sync-like bytes in other data are not a stream.
    // - After that a frame is taken where the next frame's header follows, where the data ends,
    //   or, for the last frame before trailing bytes (a tag), where no header follows at all;
    //   elsewhere the walk moves on by one byte.
    // - Free-format frames (bit rate index 0) are as long as the distance to the next header of
    //   the same stream, as decoders take them.
    // - The channel mode may change from frame to frame (the decoder keeps one output format);
    //   the index ends where layer, version or sampling frequency change (streamEnd() says where),
    //   at a chain of the other stream's frames as a stream begins: a lone header of another
    //   stream in damaged bytes is damage, and the walk goes on to the stream's next frame.
    static Status scan(IVoraByteStream* data, MpegFrameIndex* index);
    static MpegFrameIndex build(const uint8_t* data, size_t size);

    // The same walk holding no entry, so that its memory is the same at any length: every fact
    // below is kept, but frame(i) is not; each frame is handed to `visit` as the walk takes it,
    // in order (false from `visit` ends the walk there), and every `checkpointEvery`-th frame is
    // kept as a checkpoint, from which walkFrom() takes the walk up again.
    using FrameVisitor = std::function<bool(size_t index, const MpegFrameEntry& frame)>;
    static constexpr size_t kCheckpointFrames = 1024;
    static Status walk(IVoraByteStream* data, MpegFrameIndex* facts, const FrameVisitor& visit,
                       size_t checkpointEvery = kCheckpointFrames);
    // For the facts of a walk() of the same data: hands `visit` the frames from the last
    // checkpoint at or before `position` on (from frame 0 when there is none), as the whole walk
    // took them. The walk decides on each frame from the bytes after the one before it, so that
    // a walk taken up again after a frame takes the frames that the whole walk took.
    Status walkFrom(IVoraByteStream* data, uint64_t position, const FrameVisitor& visit) const;
    // Whether frame(i) holds the frames (scan() and build() keep them; walk() does not).
    bool keepsFrames() const { return keepsFrames_; }

    bool empty() const { return count_ == 0; }
    size_t frameCount() const { return count_; }
    const MpegFrameEntry& frame(size_t index) const { return blocks_[index / kBlockFrames][index % kBlockFrames]; }

    int layer() const { return layer_; }
    bool lowSamplingFrequency() const { return !mpeg1_; }  // MPEG-2 or MPEG 2.5
    bool freeFormat() const { return freeFormat_; }
    int32_t sampleRate() const { return sampleRate_; }     // Hz
    int32_t channels() const { return channels_; }         // of the first frame
    // Whether frames of one and of two channels both occur.
    bool channelsChange() const { return monoFrames_ != 0 && monoFrames_ != count_; }
    size_t monoFrames() const { return monoFrames_; }
    uint32_t samplesPerFrame() const { return samplesPerFrame_; }
    // Bytes of 16-bit output of every frame, at the first frame's channel count.
    uint32_t outputBytesPerFrame() const { return samplesPerFrame_ * 2 * static_cast<uint32_t>(channels_); }
    // Whether frame 0 is a Xing/Info frame (written by the lame tool, not by the host's exports).
    bool firstIsInfoFrame() const { return infoFrame_; }
    // The encoder delay and padding of that frame's LAME tag, when it has one.
    const MpegEncoderTag& encoderTag() const { return tag_; }
    const MpegStreamEnd& streamEnd() const { return end_; }
    // Where the walk found bytes before or between frames that are neither frames nor a tag (ID3,
    // APE, "TAG"), in stream order.
    const std::vector<MpegDamage>& damages() const { return damages_; }
    size_t damageCount() const { return damages_.size(); }
    // Whether a walk of only the first `end` bytes of the same data takes the same frames as this
    // walk did up to the one at `position` and that one, with the same index. A walk decides on a
    // frame from the bytes at most a few frames past it (so `end` must lie kSameFramesMargin or
    // more past `position`), except where bytes that are no frame follow a frame: it then looks
    // for a header anywhere up to the end of the data, and a header found past `end` would answer
    // otherwise in the shorter walk.
    static constexpr uint64_t kSameFramesMargin = 16384;
    bool takesTheSameFramesWithin(uint64_t end, uint64_t position) const;
    // The mean length of the frames, bytes.
    double meanFrameLength() const { return count_ == 0 ? 0.0 : static_cast<double>(frameBytes_) / count_; }
    // Bytes of the data the walk looked at (its end).
    uint64_t dataSize() const { return dataSize_; }

    // The first frame whose bytes end after `position` (the one that holds it, or the next one
    // after bytes that are no frame); frameCount() past the last.
    size_t frameEndingAfter(uint64_t position) const;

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
    friend class FrameWalk;
    // The entries live in blocks of a fixed size, so that the index grows without ever holding
    // two copies of itself (as a growing vector does while it moves).
    static constexpr size_t kBlockFrames = 4096;
    // False once `visit_` ended the walk.
    bool push(const MpegFrameEntry& entry);
    // The walk of `data` from `from` into `index` as it stands.
    static Status scanInto(IVoraByteStream* data, MpegFrameIndex* index, uint64_t from = 0);

    std::vector<std::unique_ptr<MpegFrameEntry[]>> blocks_;
    size_t count_ = 0;
    bool keepsFrames_ = true;
    MpegFrameEntry firstFrame_{};
    MpegFrameEntry lastFrame_{};
    // A walk() that keeps no entry: whom it hands them to, and its checkpoints (frame index and
    // entry), one every checkpointEvery_ frames.
    const FrameVisitor* visit_ = nullptr;
    size_t checkpointEvery_ = kCheckpointFrames;
    std::vector<std::pair<size_t, MpegFrameEntry>> checkpoints_;
    int layer_ = 0;
    bool mpeg1_ = true;
    bool freeFormat_ = false;
    int32_t sampleRate_ = 0;
    int32_t channels_ = 0;
    size_t monoFrames_ = 0;
    uint32_t samplesPerFrame_ = 0;
    bool infoFrame_ = false;
    MpegEncoderTag tag_;
    MpegStreamEnd end_;
    std::vector<MpegDamage> damages_;
    // Where the walk found a header more than kSameFramesMargin past the frame it was deciding on:
    // the frame's position and the end of that header, in walk order, each reaching further than
    // the one before.
    std::vector<std::pair<uint64_t, uint64_t>> farLooks_;
    uint64_t frameBytes_ = 0;
    uint64_t dataSize_ = 0;
};

// What the decompressing stream hands the companion decoder as the context of Start (through the
// plug-in's Start and Seek, which pass it on unchanged): bytes that the decoder reads before the
// stream's own. In this host the context of a decoder is null or one of these.
struct DecoderPriming {
    static constexpr uint32_t kMagic = 0x50585552;  // "RUXP"
    uint32_t magic = kMagic;
    std::vector<uint8_t> bytes;
    // The channel count the decoder delivers whatever the frames hold (it mixes down or doubles):
    // 1 or 2, or 0 for each frame's own.
    int32_t channels = 0;
    // Free-format frames: libmpg123 finds their length by looking ahead, which needs its own
    // buffer over a stream that it does not seek.
    bool freeFormat = false;
    // The frames of the stream, or null: the decoder then reads the bytes of these frames alone,
    // skipping what lies between them (damage, tags), so that bytes which only look like a
    // header never start a false frame. Lives as long as the decode.
    const MpegFrameIndex* frames = nullptr;
};

// The decoder context as the decompressing stream made it, or null.
const DecoderPriming* decoderPrimingOf(const void* context);

}  // namespace vorahost
