// The companion decoder, class {5A08CD40-535B-11D0-A8BB-00A0C9008A48} (IVoraAudioDecoder), on
// libmpg123. The plug-in's decompressor creates it through the host callback and drives it; the
// host's decompressing stream (decompress_stream.h) drives the decompressor.
//
// What the operations mean in this host:
// - Start(stream, inputId, context): from now on the decoder reads MPEG audio frames from the
//   stream's current position (a fresh libmpg123 handle each time: a Start after a Stop, or a
//   second Start, begins a new decode). `inputId` must be kDecoderInputId. `context` is null or a
//   DecoderPriming (host/mpeg/frame_index.h) whose bytes are decoded before the stream's, which
//   may fix the output's channel count, and which may name the frame index of the stream: the
//   decoder then reads only the bytes of the indexed frames from the stream's position on. The
//   stream is held (a counted reference) until Stop. Start reads nothing yet.
// - Process(buffer, bytes): `buffer` receives decoded sound, 16-bit signed samples in the host's
//   byte order, channels interleaved, at the stream's own sampling rate and channel count. On
//   entry *bytes is the buffer's capacity; on return it is the number of bytes written. The
//   decoder fills the buffer as far as the stream allows (a frame's output may be split across
//   calls). Status 0 while it produced something; kVoraStatus_EndOfData with *bytes 0 once the
//   frames are used up; kVoraStatus_NotOpen before Start; kHostStatus_CodecError when libmpg123
//   fails. A change of layer or rate mid-stream ends the stream; so does a change of the channel
//   count, unless the context fixed the output's (then mono frames are doubled and stereo frames
//   mixed down, as libmpg123 does). One libmpg123 handle decodes the whole stream, so that its
//   state (the bit reservoir, the overlap and the synthesis filter) carries across such changes.
// - Stop(stream, context): ends the decode and releases the stream. 0, also when not started.
// - Idle(): nothing to do; 0.
//
// libmpg123 settings: quiet, a fixed output format (16-bit signed, the stream's native rate and
// channels, no resampling), gapless decoding off (the decompressing stream trims the encoder
// delay itself), the Xing/Info frame decoded as an ordinary frame (MPG123_IGNORE_INFOFRAME), so
// that every frame the plug-in's scanner counts yields samplesPerFrame samples, and the stream
// read through the host's stream, never sought (no seek callback).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/host_object.h"
#include "platform/host_sound.h"

struct mpg123_handle_struct;

namespace vorahost {

class Host;
class MpegFrameIndex;

struct Mpg123HandleDeleter {
    void operator()(mpg123_handle_struct* handle) const;
};
using Mpg123Handle = std::unique_ptr<mpg123_handle_struct, Mpg123HandleDeleter>;

class AudioDecoder final : public HostObject<AudioDecoder, IVoraAudioDecoder> {
public:
    AudioDecoder() : HostObject("audio decoder") {}

    Status Start(IVoraByteStream* stream, const Guid* inputId, void* context) noexcept override;
    Status Process(void* buffer, uint32_t* bytes) noexcept override;
    Status Stop(IVoraByteStream* stream, void* context) noexcept override;
    Status Idle() noexcept override;

    // The output format once the first frame was decoded (0 before).
    long rate() const { return rate_; }
    int channels() const { return channels_; }

private:
    // libmpg123's read callback: the priming bytes, then the stream.
    static ptrdiff_t readCallback(void* self, void* buffer, size_t count);
    ptrdiff_t read(uint8_t* buffer, size_t count);
    // Reads from the stream: all of its bytes, or only the indexed frames' (see Start).
    Status readStream(uint8_t* buffer, uint32_t count, uint32_t* got);
    Status readFrames(uint8_t* buffer, uint32_t count, uint32_t* got);
    void close();

    Mpg123Handle handle_;
    Ref<IVoraByteStream> stream_;
    std::vector<uint8_t> priming_;
    size_t primingUsed_ = 0;
    const MpegFrameIndex* frames_ = nullptr;  // read the indexed frames only, when set
    size_t nextFrame_ = 0;                    // the indexed frame that the next read is in
    uint64_t position_ = 0;                   // of the stream, when reading indexed frames
    const uint8_t* pending_ = nullptr;  // the rest of the last decoded frame (libmpg123's memory)
    size_t pendingBytes_ = 0;
    bool ended_ = false;
    long rate_ = 0;
    int channels_ = 0;
};

void registerAudioDecoderClass(Host& host);

}  // namespace vorahost
