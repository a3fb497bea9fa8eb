// NewConvertStream's conversion (the contract is in convert_stream.h), in the order of this file:
//   TempFileStream       the finished conversion in a temporary file, open for reading
//   options              the options dictionary, typed
//   MPEG Layer III       the version a frame rate selects, the bit rates libmp3lame encodes at
//                        (from the host's header table, host/mpeg/mpeg_header.h)
//   Plan, makePlan       what is asked for, checked before anything runs
//   SampleReader         the source's samples in whole frames
//   Converter            remixing, resampling (resampler.h), then encoding (libmp3lame) or samples
//                        of the size asked for, into a ByteSink
//   ConvertingStream     uncompressed samples at the source's rate, converted as they are read
//   convertToTemporaryFile, describeConverted
//                        everything else, run to its end first, and the record of the result
//   the exported functions: the MPEG rates, checkCompressor, newConvertStream
#include "host/codecs/convert_stream.h"

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "host/byte_streams.h"
#include "host/codecs/mpeg_frame_copy.h"
#include "host/codecs/resampler.h"
#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/mpeg/mpeg_header.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// Frames read from the source per step: small buffers, whatever the sound's length.
constexpr uint32_t kStepFrames = 8192;
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxFrameRate = 768000;

// --- the converted stream: the finished conversion in a temporary file, open for reading

class TempFileStream final : public ByteStream {
public:
    TempFileStream(std::FILE* file, uint32_t length) : ByteStream("converted stream"), file_(file), length_(length) {}
    ~TempFileStream() override { std::fclose(file_); }

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= length_) return kVoraStatus_EndOfData;
        if (!positioned_) {
            if (std::fseek(file_, static_cast<long>(position_), SEEK_SET) != 0) return kHostStatus_IoError;
            positioned_ = true;
        }
        const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position_));
        const size_t n = std::fread(buffer, 1, wanted, file_);
        position_ += n;
        *got = static_cast<uint32_t>(n);
        if (n == 0) return std::ferror(file_) ? kHostStatus_IoError : kVoraStatus_EndOfData;
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint64_t position) override {
        if (position != position_) positioned_ = false;
        position_ = position;
        return kVoraStatus_Ok;
    }
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override {
        *end = length_;
        return kVoraStatus_Ok;
    }

private:
    std::FILE* file_;
    uint32_t length_;
    uint64_t position_ = 0;
    bool positioned_ = true;
};

// --- options, through our own dictionaries' typed access or any dictionary's interface

std::optional<int32_t> optionInteger(IVoraKeyedDictionary* options, const char* key) {
    if (options == nullptr) return std::nullopt;
    return readInteger(options, key);
}

std::optional<Guid> optionGuid(IVoraKeyedDictionary* options, const char* key) {
    if (options == nullptr) return std::nullopt;
    if (KeyedDictionary* own = KeyedDictionary::from(options)) return own->guid(key);
    Guid value{};
    if (options->Get(kVoraType_Guid, &value, sizeof value, key) != kVoraStatus_Ok) return std::nullopt;
    return value;
}

// --- MPEG Layer III: the version a frame rate selects and the bit rates libmp3lame encodes at
//
// The Layer III rates of the frame header table (host/mpeg/mpeg_header.h), but for MPEG-2.5:
// its headers could state MPEG-2's rates up to 160 kbit/s, while libmp3lame encodes it at 64 at
// most and writes 64 for anything above, so that a higher rate would let the RUX header state
// one its frames do not have.
constexpr int32_t kLameMpeg25MaxKbps = 64;
constexpr int kLayer3 = 3;

// Whether libmp3lame encodes Layer III of `version` at the bit rate of `bitrateIndex`.
bool encodesAt(MpegVersion version, int bitrateIndex) {
    const int32_t kbps = mpegBitrateKbps(version, kLayer3, bitrateIndex);
    return kbps != 0 && (version != MpegVersion::kMpeg25 || kbps <= kLameMpeg25MaxKbps);
}

bool isMpegBitRate(MpegVersion version, int32_t kbps) {
    for (int index = 1; index < 15; ++index)
        if (encodesAt(version, index) && mpegBitrateKbps(version, kLayer3, index) == kbps) return true;
    return false;
}

// --- what is asked for

struct Plan {
    int32_t inBits = 0, channels = 0, inRate = 0;
    int32_t outRate = 0, outBits = 16, outChannels = 0;
    bool mpeg = false;
    int32_t kbps = 0;                    // constant bit rate
    std::optional<int32_t> vbrQuality;   // variable bit rate instead
};

Status makePlan(const SoundFormatRecord& source, const Guid& targetSampleType, IVoraKeyedDictionary* options,
                Plan* plan) {
    if (!source.compressorId.isNull() || source.sampleType == kSampleType_RUX) return kVoraStatus_Unsupported;
    const int32_t bits = source.bitsPerSample;
    if ((bits != 8 && bits != 16 && bits != 24 && bits != 32) || source.bytesPerSample != bits / 8)
        return kVoraStatus_Unsupported;
    if (source.channelCount < 1 || source.channelCount > kMaxChannels) return kVoraStatus_Unsupported;
    if (source.frameRate < 1 || source.frameRate > kMaxFrameRate) return kVoraStatus_Unsupported;
    plan->inBits = bits;
    plan->channels = source.channelCount;
    plan->inRate = source.frameRate;

    const int32_t rate = optionInteger(options, kPrefKey_PrefFrameRate).value_or(0);
    if (rate < 0 || rate > kMaxFrameRate) return kVoraStatus_Unsupported;
    plan->outRate = rate == 0 ? source.frameRate : rate;
    plan->outBits = optionInteger(options, kPrefKey_PrefBitsSample).value_or(16);
    const int32_t channels = optionInteger(options, kOptionKey_ChannelCount).value_or(0);
    if (channels < 0 || channels > kMaxChannels) return kVoraStatus_Unsupported;
    plan->outChannels = channels == 0 ? source.channelCount : channels;

    const bool compressorWanted = optionInteger(options, kPrefKey_NumCompressors).value_or(0) != 0 &&
                                  !optionGuid(options, kPrefKey_PrefCompressor).value_or(kNullGuid).isNull();
    if (!compressorWanted) {
        const int32_t out = plan->outBits;
        return out == 8 || out == 16 || out == 24 || out == 32 ? kVoraStatus_Ok : kVoraStatus_Unsupported;
    }
    if (targetSampleType != kSampleType_RUX || *optionGuid(options, kPrefKey_PrefCompressor) != kCompressorId_RuxMpeg)
        return kVoraStatus_Unsupported;
    const std::optional<MpegVersion> version = mpegVersionOfSampleRate(plan->outRate);
    if (!version || plan->outChannels > 2) return kVoraStatus_Unsupported;
    plan->mpeg = true;
    plan->kbps = optionInteger(options, kOptionKey_MpegBitRate).value_or(defaultMpegBitRate(plan->outRate));
    if (!isMpegBitRate(*version, plan->kbps)) return kHostStatus_BadArgument;
    if (std::optional<int32_t> quality = optionInteger(options, kOptionKey_MpegVbrQuality)) {
        if (*quality < 0 || *quality > 9) return kHostStatus_BadArgument;
        plan->vbrQuality = quality;
    }
    return kVoraStatus_Ok;
}

// --- the source's samples, as bytes through our own streams' raw path

class SampleReader {
public:
    SampleReader(IVoraByteStream* stream, uint32_t bytesPerFrame)
        : stream_(stream), own_(ByteStream::from(stream)), bytesPerFrame_(bytesPerFrame) {}

    // Up to `frames` whole frames into `bytes`; 0 frames at the end of the data.
    Status read(uint8_t* bytes, uint32_t frames, uint32_t* got) {
        *got = 0;
        const uint32_t wanted = frames * bytesPerFrame_;
        uint32_t have = carried_;
        std::memcpy(bytes, carry_, carried_);
        carried_ = 0;
        while (!ended_ && have < wanted) {
            uint32_t n = 0;
            Status status = own_ ? own_->readRaw(bytes + have, wanted - have, &n)
                                 : stream_->Read(bytes + have, wanted - have, &n);
            if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && n == 0)) {
                ended_ = true;
                break;
            }
            if (status != kVoraStatus_Ok) return status;
            have += std::min(n, wanted - have);
        }
        // A part frame waits for the rest of its bytes; at the end it is dropped.
        *got = have / bytesPerFrame_;
        carried_ = have % bytesPerFrame_;
        std::memcpy(carry_, bytes + *got * bytesPerFrame_, carried_);
        return kVoraStatus_Ok;
    }

private:
    IVoraByteStream* stream_;
    ByteStream* own_;
    uint32_t bytesPerFrame_;
    uint8_t carry_[kMaxChannels * 4];
    uint32_t carried_ = 0;
    bool ended_ = false;
};

float sampleToFloat(const uint8_t* p, int32_t bits) {
    switch (bits) {
    case 8: return static_cast<float>(static_cast<int8_t>(p[0])) * (1.0f / 128.0f);
    case 16: return static_cast<float>(static_cast<int16_t>(p[0] | p[1] << 8)) * (1.0f / 32768.0f);
    case 24: {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                               static_cast<uint32_t>(p[2]) << 24) >> 8;
        return static_cast<float>(v) * (1.0f / 8388608.0f);
    }
    default: {
        const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                               static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
        return static_cast<float>(static_cast<double>(v) * (1.0 / 2147483648.0));
    }
    }
}

void floatToSample(float x, int32_t bits, uint8_t* p) {
    const double scale = std::ldexp(1.0, bits - 1);
    double v = std::nearbyint(static_cast<double>(x) * scale);
    v = std::min(std::max(v, -scale), scale - 1.0);
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(v));
    for (int32_t i = 0; i < bits / 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

// --- where the converted frames go: samples or MPEG frames, into the temporary file

struct LameDeleter {
    void operator()(lame_global_flags* g) const { lame_close(g); }
};

// Where the converted bytes go: the temporary file of a conversion run to its end at once, or the
// buffer of one that streams.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual Status put(const void* bytes, uint32_t count) = 0;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(std::FILE* file) : file_(file) {}
    Status put(const void* bytes, uint32_t count) override {
        return std::fwrite(bytes, 1, count, file_) == count ? kVoraStatus_Ok : kHostStatus_IoError;
    }

private:
    std::FILE* file_;
};

class BufferSink final : public ByteSink {
public:
    explicit BufferSink(std::vector<uint8_t>* buffer) : buffer_(buffer) {}
    Status put(const void* bytes, uint32_t count) override {
        const auto* first = static_cast<const uint8_t*>(bytes);
        buffer_->insert(buffer_->end(), first, first + count);
        return kVoraStatus_Ok;
    }

private:
    std::vector<uint8_t>* buffer_;
};

class Converter {
public:
    Converter(const Plan& plan, ByteSink* out) : plan_(plan), out_(out) {}

    Status start() {
        if (plan_.inRate != plan_.outRate) {
            resampler_ = Resampler::create(static_cast<uint32_t>(plan_.inRate), static_cast<uint32_t>(plan_.outRate),
                                           static_cast<unsigned>(plan_.outChannels));
            if (!resampler_) return kHostStatus_CodecError;
        }
        if (!plan_.mpeg) return kVoraStatus_Ok;
        encoder_.reset(lame_init());
        if (!encoder_) return kVoraStatus_OutOfMemory;
        lame_global_flags* g = encoder_.get();
        lame_set_num_channels(g, plan_.outChannels);
        lame_set_in_samplerate(g, plan_.outRate);
        lame_set_out_samplerate(g, plan_.outRate);
        if (plan_.outChannels == 1) lame_set_mode(g, MONO);
        // No Xing/Info frame: every frame of the data carries audio, so counting frames counts
        // time. LAME writes no ID3 tag unless one is set up.
        lame_set_bWriteVbrTag(g, 0);
        if (plan_.vbrQuality) {
            lame_set_VBR(g, vbr_default);
            lame_set_VBR_quality(g, static_cast<float>(*plan_.vbrQuality));
        } else {
            lame_set_VBR(g, vbr_off);
            lame_set_brate(g, plan_.kbps);
        }
        if (lame_init_params(g) < 0) return kHostStatus_CodecError;
        return kVoraStatus_Ok;
    }

    // One step of source frames, as bytes of the source's size.
    Status put(const uint8_t* bytes, uint32_t frames) {
        if (frames == 0) return kVoraStatus_Ok;
        // The common case, 16-bit samples at the rate wanted, goes on without floats.
        if (!resampler_ && plan_.inBits == 16 && (plan_.mpeg || plan_.outBits == 16) &&
            plan_.outChannels == plan_.channels) {
            framesOut_ += frames;
            if (!plan_.mpeg) return writeOut(bytes, frames * 2u * static_cast<uint32_t>(plan_.channels));
            shorts_.resize(static_cast<size_t>(frames) * plan_.channels);
            for (size_t i = 0; i < shorts_.size(); ++i)
                shorts_[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
            return encodeShorts(frames);
        }
        const size_t samples = static_cast<size_t>(frames) * plan_.channels;
        floats_.resize(samples);
        const uint32_t size = static_cast<uint32_t>(plan_.inBits / 8);
        for (size_t i = 0; i < samples; ++i) floats_[i] = sampleToFloat(bytes + i * size, plan_.inBits);
        const float* in = plan_.outChannels == plan_.channels ? floats_.data() : remix(frames);
        if (!resampler_) return putFloats(in, frames);
        return resampler_->process(in, frames, putResampled());
    }

    Status finish() {
        if (resampler_) {
            Status status = resampler_->process(nullptr, 0, putResampled());
            if (status != kVoraStatus_Ok) return status;
        }
        if (!plan_.mpeg) return kVoraStatus_Ok;
        mp3_.resize(7200);
        const int n = lame_encode_flush(encoder_.get(), mp3_.data(), static_cast<int>(mp3_.size()));
        if (n < 0) return kHostStatus_CodecError;
        return writeOut(mp3_.data(), static_cast<uint32_t>(n));
    }

    uint64_t framesOut() const { return framesOut_; }
    uint64_t bytesOut() const { return bytesOut_; }

private:
    // Another channel count, as sox makes it: fewer channels are the mean of the input channels
    // that fall on each (input channel i goes to output channel i mod the count), more repeat the
    // input channels in turn.
    const float* remix(uint32_t frames) {
        const size_t in = static_cast<size_t>(plan_.channels), out = static_cast<size_t>(plan_.outChannels);
        remixed_.assign(static_cast<size_t>(frames) * out, 0.0f);
        for (size_t f = 0; f < frames; ++f) {
            const float* from = floats_.data() + f * in;
            float* to = remixed_.data() + f * out;
            if (out > in) {
                for (size_t c = 0; c < out; ++c) to[c] = from[c % in];
                continue;
            }
            for (size_t c = 0; c < in; ++c) to[c % out] += from[c];
            for (size_t c = 0; c < out; ++c) to[c] /= static_cast<float>((in - c + out - 1) / out);
        }
        return remixed_.data();
    }

    // The resampler's output, handed on as the frames of the rate wanted.
    Resampler::Output putResampled() {
        return [this](const float* frames, uint32_t count) { return putFloats(frames, count); };
    }

    Status putFloats(const float* in, uint32_t frames) {
        framesOut_ += frames;
        const size_t samples = static_cast<size_t>(frames) * plan_.outChannels;
        if (plan_.mpeg) {
            mp3_.resize(samples + samples / 4 + 7200);
            int n;
            if (plan_.outChannels == 2) {
                n = lame_encode_buffer_interleaved_ieee_float(encoder_.get(), in, static_cast<int>(frames), mp3_.data(),
                                                              static_cast<int>(mp3_.size()));
            } else {
                n = lame_encode_buffer_ieee_float(encoder_.get(), in, in, static_cast<int>(frames), mp3_.data(),
                                                  static_cast<int>(mp3_.size()));
            }
            if (n < 0) return kHostStatus_CodecError;
            return writeOut(mp3_.data(), static_cast<uint32_t>(n));
        }
        const uint32_t size = static_cast<uint32_t>(plan_.outBits / 8);
        pcm_.resize(samples * size);
        for (size_t i = 0; i < samples; ++i) floatToSample(in[i], plan_.outBits, pcm_.data() + i * size);
        return writeOut(pcm_.data(), static_cast<uint32_t>(pcm_.size()));
    }

    Status encodeShorts(uint32_t frames) {
        const size_t samples = shorts_.size();
        mp3_.resize(samples + samples / 4 + 7200);
        int n;
        if (plan_.outChannels == 2) {
            n = lame_encode_buffer_interleaved(encoder_.get(), shorts_.data(), static_cast<int>(frames), mp3_.data(),
                                               static_cast<int>(mp3_.size()));
        } else {
            n = lame_encode_buffer(encoder_.get(), shorts_.data(), shorts_.data(), static_cast<int>(frames),
                                   mp3_.data(), static_cast<int>(mp3_.size()));
        }
        if (n < 0) return kHostStatus_CodecError;
        return writeOut(mp3_.data(), static_cast<uint32_t>(n));
    }

    Status writeOut(const void* bytes, uint32_t count) {
        if (count == 0) return kVoraStatus_Ok;
        if (Status status = out_->put(bytes, count); status != kVoraStatus_Ok) return status;
        bytesOut_ += count;
        return kVoraStatus_Ok;
    }

    Plan plan_;
    ByteSink* out_;
    std::unique_ptr<Resampler> resampler_;
    std::unique_ptr<lame_global_flags, LameDeleter> encoder_;
    std::vector<float> floats_, remixed_;
    std::vector<int16_t> shorts_;
    std::vector<uint8_t> mp3_, pcm_;
    uint64_t framesOut_ = 0;
    uint64_t bytesOut_ = 0;
};

// --- the converted stream of a conversion whose length is known before it runs: uncompressed
// samples at the source's rate. It converts a step at a time as it is read, with no temporary
// file, and delivers exactly the length announced (a source that ends early ends it early).

class ConvertingStream final : public ByteStream {
public:
    ConvertingStream(const Plan& plan, Ref<IVoraByteStream> source, uint64_t length)
        : ByteStream("converted stream"), source_(std::move(source)),
          inBytesPerFrame_(static_cast<uint32_t>(plan.inBits / 8 * plan.channels)),
          reader_(source_.get(), inBytesPerFrame_), sink_(&pending_), converter_(plan, &sink_),
          // 16-bit samples kept as they are (the converter's own shortcut): read straight into
          // the reader's buffer.
          unchanged_(plan.inBits == 16 && plan.outBits == 16 && plan.outChannels == plan.channels), length_(length) {}

    Status start() {
        step_.resize(static_cast<size_t>(kStepFrames) * inBytesPerFrame_);
        return converter_.start();
    }

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= length_) return kVoraStatus_EndOfData;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position_));
        auto* out = static_cast<uint8_t*>(buffer);
        while (*got < count) {
            if (pendingAt_ == pending_.size()) {
                if (unchanged_ && count - *got >= inBytesPerFrame_) {
                    uint32_t frames = 0;
                    Status status = reader_.read(out + *got, (count - *got) / inBytesPerFrame_, &frames);
                    if (status != kVoraStatus_Ok && *got == 0) return status;
                    if (status != kVoraStatus_Ok || frames == 0) break;
                    *got += frames * inBytesPerFrame_;
                    continue;
                }
                Status status = refill();
                if (status != kVoraStatus_Ok && *got == 0) return status;
                if (status != kVoraStatus_Ok || pending_.empty()) break;
            }
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count - *got, pending_.size() - pendingAt_));
            std::memcpy(out + *got, pending_.data() + pendingAt_, n);
            pendingAt_ += n;
            *got += n;
        }
        position_ += *got;
        return *got == 0 ? kVoraStatus_EndOfData : kVoraStatus_Ok;
    }
    // The conversion runs forward only: a position other than the present one is refused.
    Status seekRaw(uint64_t position) override { return position == position_ ? kVoraStatus_Ok : kVoraStatus_Unsupported; }
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override {
        *end = length_;
        return kVoraStatus_Ok;
    }

private:
    // The next converted step into the pending bytes; empty at the end of the source.
    Status refill() {
        pending_.clear();
        pendingAt_ = 0;
        while (pending_.empty() && !finished_) {
            uint32_t frames = 0;
            Status status = reader_.read(step_.data(), kStepFrames, &frames);
            if (status != kVoraStatus_Ok) return status;
            if (frames == 0) {
                finished_ = true;
                return converter_.finish();
            }
            if ((status = converter_.put(step_.data(), frames)) != kVoraStatus_Ok) return status;
        }
        return kVoraStatus_Ok;
    }

    Ref<IVoraByteStream> source_;
    uint32_t inBytesPerFrame_;
    SampleReader reader_;
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    BufferSink sink_;
    Converter converter_;
    bool unchanged_;
    uint64_t length_;
    uint64_t position_ = 0;
    std::vector<uint8_t> step_;
    bool finished_ = false;
};

// A marked range of the source in the result: frames at the new rate, bytes of the new data (for
// MPEG data in proportion to its length). No range (0) stays none.
uint64_t framesAtOutRate(int32_t frames, const Plan& plan) {
    if (frames <= 0) return 0;
    return static_cast<uint64_t>(frames) * static_cast<uint64_t>(plan.outRate) / static_cast<uint64_t>(plan.inRate);
}

int32_t scaledFrames(int32_t frames, const Plan& plan) {
    return static_cast<int32_t>(std::min<uint64_t>(framesAtOutRate(frames, plan), INT32_MAX));
}

int32_t scaledRange(int32_t frames, const Plan& plan, uint64_t framesOut, uint64_t bytesOut, int32_t bytesPerFrame) {
    const uint64_t at = framesAtOutRate(frames, plan);
    const uint64_t bytes = plan.mpeg ? (framesOut == 0 ? 0 : at * bytesOut / framesOut)
                               : at * static_cast<uint64_t>(bytesPerFrame);
    return static_cast<int32_t>(std::min<uint64_t>(bytes, INT32_MAX));
}

// Runs the whole conversion into a temporary file and gives a stream over it, with the frames and
// bytes it made.
Status convertToTemporaryFile(const Plan& plan, IVoraByteStream* sourceStream, Ref<ByteStream>* converted,
                              uint64_t* framesOut, uint64_t* bytesOut) {
    std::FILE* file = std::tmpfile();
    if (file == nullptr) return kHostStatus_IoError;
    FileSink sink(file);
    Converter converter(plan, &sink);
    Status status = converter.start();
    const uint32_t bytesPerFrame = static_cast<uint32_t>(plan.inBits / 8 * plan.channels);
    SampleReader reader(sourceStream, bytesPerFrame);
    std::vector<uint8_t> step(static_cast<size_t>(kStepFrames) * bytesPerFrame);
    while (status == kVoraStatus_Ok) {
        uint32_t frames = 0;
        status = reader.read(step.data(), kStepFrames, &frames);
        if (status != kVoraStatus_Ok || frames == 0) break;
        status = converter.put(step.data(), frames);
    }
    if (status == kVoraStatus_Ok) status = converter.finish();
    if (status == kVoraStatus_Ok && std::fflush(file) != 0) status = kHostStatus_IoError;
    constexpr auto kMax = static_cast<uint64_t>(kMaxConvertedLength);
    if (status == kVoraStatus_Ok && (converter.bytesOut() > kMax || converter.framesOut() > kMax))
        status = kVoraStatus_Unsupported;
    if (status != kVoraStatus_Ok) {
        std::fclose(file);
        return status;
    }
    std::rewind(file);
    *framesOut = converter.framesOut();
    *bytesOut = converter.bytesOut();
    *converted = Ref<ByteStream>(makeHostObject<TempFileStream>(file, static_cast<uint32_t>(*bytesOut)));
    return kVoraStatus_Ok;
}

// The record of the converted sound: `framesOut` frames in `bytesOut` bytes.
void describeConverted(const SoundFormatRecord& from, const Plan& plan, const Guid& targetSampleType,
                       uint64_t framesOut, uint64_t bytesOut, SoundFormatRecord* target) {
    const auto dataLength = static_cast<int32_t>(bytesOut);
    const auto frameCount = static_cast<int32_t>(framesOut);
    SoundFormatRecord& to = *target;
    std::memset(&to, 0, sizeof to);
    to.dataOffset = 0;
    to.dataLength = dataLength;
    to.auxValue = from.auxValue;
    to.dataEnd = dataLength;
    to.frameEnd = frameCount;
    to.frameCount = frameCount;
    to.frameRate = plan.outRate;
    to.channelCount = plan.outChannels;
    to.sampleType = targetSampleType;
    if (plan.mpeg) {
        to.compressorId = kCompressorId_RuxMpeg;
        to.bitsPerSample = 0;
        to.bytesPerSample = 2;
        to.byteRate = plan.vbrQuality
                          ? (frameCount == 0 ? 0
                                             : static_cast<int32_t>(static_cast<uint64_t>(dataLength) *
                                                                    static_cast<uint64_t>(plan.outRate) /
                                                                    static_cast<uint64_t>(frameCount)))
                          : plan.kbps * 125;
        to.compressorData.rux.compressedLength = dataLength;
    } else {
        to.bitsPerSample = plan.outBits;
        to.bytesPerSample = plan.outBits / 8;
        to.byteRate = plan.outRate * to.bytesPerSample * plan.outChannels;
    }
    to.bytesPerFrame = to.bytesPerSample * to.channelCount;
    to.rangeStartFrames = scaledFrames(from.rangeStartFrames, plan);
    to.rangeEndFrames = scaledFrames(from.rangeEndFrames, plan);
    to.rangeStartBytes = scaledRange(from.rangeStartFrames, plan, framesOut, bytesOut, to.bytesPerFrame);
    to.rangeEndBytes = scaledRange(from.rangeEndFrames, plan, framesOut, bytesOut, to.bytesPerFrame);
}

}  // namespace

int32_t defaultMpegBitRate(int32_t frameRate) {
    switch (mpegVersionOfSampleRate(frameRate).value_or(MpegVersion::kReserved)) {
    case MpegVersion::kMpeg1: return 128;
    case MpegVersion::kMpeg2: return 64;
    default: return 32;
    }
}

bool isMpegFrameRate(int32_t frameRate) { return mpegVersionOfSampleRate(frameRate).has_value(); }

bool isMpegBitRate(int32_t frameRate, int32_t kbps) {
    const std::optional<MpegVersion> version = mpegVersionOfSampleRate(frameRate);
    return version && isMpegBitRate(*version, kbps);
}

int32_t nearestMpegFrameRate(int32_t frameRate) {
    int32_t best = 0;
    for (const auto& rates : kMpegSampleRates) {
        for (const int32_t rate : rates) {
            if (rate == 0) continue;
            const int64_t distance = std::llabs(int64_t{rate} - frameRate), bestDistance = std::llabs(int64_t{best} - frameRate);
            if (best == 0 || distance < bestDistance || (distance == bestDistance && rate > best)) best = rate;
        }
    }
    return best;
}

int32_t nearestMpegBitRate(int32_t frameRate, int32_t kbps) {
    const std::optional<MpegVersion> version = mpegVersionOfSampleRate(frameRate);
    if (!version) return 0;
    // Of two as near, the lower: the rates rise with the index.
    int32_t best = 0;
    for (int index = 1; index < 15; ++index) {
        if (!encodesAt(*version, index)) continue;
        const int32_t rate = mpegBitrateKbps(*version, kLayer3, index);
        if (best == 0 || std::llabs(int64_t{rate} - kbps) < std::llabs(int64_t{best} - kbps)) best = rate;
    }
    return best;
}

Status checkCompressor(const Guid* compressorId, const Guid* sampleType) {
    if (compressorId == nullptr || sampleType == nullptr) return kHostStatus_BadArgument;
    return *compressorId == kCompressorId_RuxMpeg && *sampleType == kSampleType_RUX ? kVoraStatus_Ok
                                                                                    : kVoraStatus_Unsupported;
}

Status newConvertStream(Host&, const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                        const Guid* targetSampleType, IVoraKeyedDictionary* options, SoundFormatRecord* target,
                        IVoraByteStream** stream) {
    *stream = nullptr;
    if (source == nullptr || sourceStream == nullptr || targetSampleType == nullptr || target == nullptr)
        return kHostStatus_BadArgument;
    // The module passes one record as source and target: the source is read before it is rewritten.
    const SoundFormatRecord from = *source;
    if (isCopiedMpegFrames(from) && *targetSampleType == kSampleType_RUX)
        return passCopiedFrames(from, sourceStream, options, target, stream);
    Plan plan;
    Status status = makePlan(from, *targetSampleType, options, &plan);
    if (status != kVoraStatus_Ok) return status;

    // Uncompressed samples at the source's rate stream when their length is known: the source
    // record's, when it is whole frames and the source stream ends there (a sound longer than a
    // record can say ends later). Everything else runs to its end first, so that the record
    // tells its length.
    const uint64_t inBytesPerFrame = static_cast<uint64_t>(plan.inBits / 8 * plan.channels);
    ByteStream* own = ByteStream::from(sourceStream);
    uint64_t sourceEnd = 0;
    const bool lengthKnown = from.frameCount > 0 && own != nullptr && own->endRaw(&sourceEnd) == kVoraStatus_Ok &&
                             from.dataLength >= 0 && sourceEnd == static_cast<uint64_t>(from.dataLength) &&
                             static_cast<uint64_t>(from.dataLength) == static_cast<uint64_t>(from.frameCount) * inBytesPerFrame;
    Ref<ByteStream> converted;
    uint64_t framesOut = 0, bytesOut = 0;
    if (!plan.mpeg && plan.inRate == plan.outRate && lengthKnown) {
        framesOut = static_cast<uint64_t>(from.frameCount);
        bytesOut = framesOut * static_cast<uint64_t>(plan.outBits / 8 * plan.outChannels);
        if (bytesOut > static_cast<uint64_t>(kMaxConvertedLength)) return kVoraStatus_Unsupported;
        Ref<ConvertingStream> streaming =
            makeHostObject<ConvertingStream>(plan, Ref<IVoraByteStream>::share(sourceStream), bytesOut);
        if ((status = streaming->start()) != kVoraStatus_Ok) return status;
        converted = Ref<ByteStream>(std::move(streaming));
    } else {
        status = convertToTemporaryFile(plan, sourceStream, &converted, &framesOut, &bytesOut);
        if (status != kVoraStatus_Ok) return status;
    }
    describeConverted(from, plan, *targetSampleType, framesOut, bytesOut, target);
    converted->openRaw(0, 0);
    *stream = converted.detach();
    return kVoraStatus_Ok;
}

}  // namespace vorahost
