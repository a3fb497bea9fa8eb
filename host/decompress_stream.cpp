// The decompressing stream (see decompress_stream.h). Map:
//   readSource, sourcePosition   the data stream read through our own streams' raw path
//   DecompressStream             the stream: its host-private interface (GetFacts, GetStats)
//     startAtFrame, prepareFrame, positionSource, stopDecoder
//                                the plug-in's decompressor started at a frame of the index
//     restartFromStart, restartAt, reposition
//                                a seek: the decoder restarted sample-exactly at the frame it needs
//     decodeInto, fillPiece, decoderEndedAt
//                                the read: decoded bytes, the delay trimmed, silence past the frames
//     salvageInto, startStretch  salvage: each stretch in its frame slots, damaged places silent
//   deliveredChannels, decompressStreamFacts, decompressStreamStats, newDecompressStream
#include "host/decompress_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/byte_streams.h"
#include "host/format_object.h"
#include "host/host.h"
#include "host/host_status.h"
#include "host/mpeg/frame_index.h"
#include "platform/compressor_interfaces.h"
#include "platform/host_sound.h"
#include "host/mpeg/sound_extent.h"

namespace vorahost {
namespace {

// Reads `count` bytes at `position` of the source, through the raw path of our own streams.
Status readSource(IVoraByteStream* source, uint32_t position, uint32_t count, uint8_t* out, uint32_t* got) {
    *got = 0;
    ByteStream* own = ByteStream::from(source);
    Status status = own ? own->seekRaw(position) : source->SetPosition(position);
    if (status != kVoraStatus_Ok) return status;
    while (*got < count) {
        uint32_t n = 0;
        status = own ? own->readRaw(out + *got, count - *got, &n) : source->Read(out + *got, count - *got, &n);
        if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && n == 0)) break;
        if (status != kVoraStatus_Ok) return status;
        *got += n;
    }
    return kVoraStatus_Ok;
}

uint64_t sourcePosition(IVoraByteStream* source) {
    if (ByteStream* own = ByteStream::from(source)) return own->positionRaw();
    uint32_t position = 0;
    return source->GetPosition(&position) == kVoraStatus_Ok ? position : UINT64_MAX;
}

class DecompressStream final : public ByteStream, public IVoraHostDecompressStream {
public:
    DecompressStream(Ref<IVoraByteStream> source, Ref<IVoraUnknown> instance, Ref<IVoraSoundDecompress> decompressor,
                     MpegFrameIndex index, int32_t channels, uint64_t end, uint64_t headerFrames, bool salvage)
        : ByteStream("decompress stream"),
          source_(std::move(source)),
          instance_(std::move(instance)),
          decompressor_(std::move(decompressor)),
          index_(std::move(index)),
          extent_(mpegSoundExtent(index_)),
          frameBytes_(index_.samplesPerFrame() * 2 * static_cast<uint32_t>(channels)),
          trimBytes_(static_cast<uint64_t>(extent_.delaySamples) * 2 * static_cast<uint64_t>(channels)),
          end_(end) {
        priming_.channels = channels;
        priming_.freeFormat = index_.freeFormat();
        priming_.frames = &index_;
        if (salvage) salvagePlan_ = planSalvage(index_, headerFrames);
    }

    ~DecompressStream() override { stopDecoder(); }

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override;
    Status seekRaw(uint64_t position) override {
        position_ = position;
        return kVoraStatus_Ok;
    }
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override {
        *end = end_;
        return kVoraStatus_Ok;
    }

    // --- IVoraUnknown, for both interfaces: the stream's own
    Status QueryInterface(const Guid* interfaceId, void** object) noexcept override {
        return ByteStream::QueryInterface(interfaceId, object);
    }
    int32_t AddRef() noexcept override { return ByteStream::AddRef(); }
    int32_t Release() noexcept override { return ByteStream::Release(); }
    bool queryExtra(const Guid& interfaceId, void** object) override {
        if (interfaceId != IVoraHostDecompressStream::iid) return false;
        *object = static_cast<IVoraHostDecompressStream*>(this);
        AddRef();
        return true;
    }

    // --- IVoraHostDecompressStream
    Status GetFacts(DecompressStreamFacts* out) noexcept override {
        *out = {&index_, extent_, priming_.channels, salvagePlan_};
        return kVoraStatus_Ok;
    }
    Status GetStats(DecompressStreamStats* out) noexcept override {
        *out = stats_;
        return kVoraStatus_Ok;
    }

protected:
    Status onOpen(int32_t mode, int32_t) override {
        if (mode != 0) return kVoraStatus_Unsupported;  // read-only
        position_ = 0;
        return restartFromStart();
    }
    Status onClose() override {
        stopDecoder();
        return kVoraStatus_Ok;
    }

private:
    Status restartFromStart();
    Status restartAt(uint64_t want);
    // Starts the decoder at frame f of the index through the plug-in's Start, with the stream at
    // the frame's header (as the plug-in's Seek leaves it), primed where frame f needs it.
    // *primed says whether a priming frame decodes first.
    Status startAtFrame(size_t f, bool* primed);
    // The decoder context for a start or a seek to frame f: its priming frame, made from the
    // reservoir bytes read from the source, where frame f needs one (*primed).
    Status prepareFrame(size_t f, bool* primed);
    Status reposition(uint64_t want);
    // `count` bytes into `out` (keep: at most one read's) or dropped (any number).
    Status decodeInto(uint8_t* out, uint64_t count, bool keep);
    Status fillPiece(uint8_t* into, uint32_t* piece, bool keep, bool silent, uint64_t framesEnd);
    // Where the decoder has ended: fine past `framesEnd` (the decoded end of the frames it was
    // given), a failure before it.
    Status decoderEndedAt(uint64_t framesEnd);
    uint64_t indexEnd() const { return static_cast<uint64_t>(index_.frameCount()) * frameBytes_; }
    // Salvage: the frames of each stretch between damaged places decoded in their slots, the
    // damaged places silent.
    Status salvageInto(uint8_t* out, uint32_t count, bool keep);
    Status startStretch(size_t stretch);
    Status positionSource(uint64_t position);
    void stopDecoder() {
        if (started_) (void)decompressor_->Stop(source_.get(), &priming_);
        started_ = false;
    }

    Ref<IVoraByteStream> source_;
    Ref<IVoraUnknown> instance_;  // the plug-in's CRUXdcmp instance
    Ref<IVoraSoundDecompress> decompressor_;
    MpegFrameIndex index_;
    const MpegSoundExtent extent_;
    const uint32_t frameBytes_;  // decoded bytes of every frame, at the delivered channel count
    const uint64_t trimBytes_;   // decoded bytes before the first sample of the sound
    const uint64_t end_;
    uint64_t position_ = 0;      // in the trimmed output
    uint64_t decodePos_ = 0;     // the decoded byte that the next Process delivers
    bool started_ = false;
    bool decoderEnded_ = false;  // the frames are used up: silence from here
    DecoderPriming priming_;     // the decoder context handed through the plug-in (and the
                                 // channel count it fixes)
    std::vector<uint8_t> scratch_;
    DecompressStreamStats stats_;
    std::vector<SalvageStretch> salvagePlan_;  // empty: decoded as the decoder plays
    size_t activeStretch_ = SIZE_MAX;           // the stretch the decoder is decoding
};

Status DecompressStream::positionSource(uint64_t position) {
    ByteStream* own = ByteStream::from(source_.get());
    return own ? own->seekRaw(position) : source_->SetPosition(position);
}

Status DecompressStream::prepareFrame(size_t f, bool* primed) {
    priming_.bytes.clear();
    *primed = index_.needsPriming(f);
    if (!*primed) return kVoraStatus_Ok;
    std::vector<uint8_t> reservoir;
    for (const auto& [position, count] : index_.reservoirRanges(f)) {
        size_t at = reservoir.size();
        reservoir.resize(at + count);
        uint32_t got = 0;
        Status status = readSource(source_.get(), position, count, reservoir.data() + at, &got);
        if (status != kVoraStatus_Ok) return status;
        if (got != count) return kHostStatus_IoError;
    }
    priming_.bytes = index_.primingFrame(f, reservoir);
    return kVoraStatus_Ok;
}

Status DecompressStream::startAtFrame(size_t f, bool* primed) {
    stopDecoder();
    Status status = prepareFrame(f, primed);
    if (status != kVoraStatus_Ok) return status;
    if ((status = positionSource(index_.frame(f).position)) != kVoraStatus_Ok) return status;
    if ((status = decompressor_->Start(nullptr, source_.get(), nullptr, &priming_)) != kVoraStatus_Ok) return status;
    started_ = true;
    decoderEnded_ = false;
    return kVoraStatus_Ok;
}

// Starts the decoder on the first frame of a stretch (primed with its reservoir, as a restart is)
// and decodes and drops up to decodePos_.
Status DecompressStream::startStretch(size_t stretch) {
    const SalvageStretch& s = salvagePlan_[stretch];
    bool primed = false;
    Status status = startAtFrame(s.firstFrame, &primed);
    if (status != kVoraStatus_Ok) return status;
    activeStretch_ = stretch;
    ++stats_.restarts;
    uint64_t drop = (primed ? frameBytes_ : 0) + (decodePos_ - s.firstSlot * frameBytes_);
    if (scratch_.empty()) scratch_.resize(16384);
    while (drop > 0 && !decoderEnded_) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(drop, scratch_.size()));
        status = decompressor_->Process(scratch_.data(), &n);
        if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && n == 0))
            return decoderEndedAt(UINT64_MAX);  // short of decodePos_, inside the stretch's frames
        if (status != kVoraStatus_Ok) return status;
        drop -= std::min<uint64_t>(n, drop);
    }
    return kVoraStatus_Ok;
}

Status DecompressStream::decoderEndedAt(uint64_t framesEnd) {
    decoderEnded_ = true;
    if (decodePos_ >= framesEnd) return kVoraStatus_Ok;
    ++stats_.framesRanOut;
    return kHostStatus_FramesRanOut;
}

// Fills `into` with up to `*piece` bytes, decoded, or silence where `silent` or once the decoder
// has ended past `framesEnd`; `*piece` becomes what was filled (0 as the decoder ends: the caller
// goes on). A decoder that ends before `framesEnd` fails the read: the frames the index holds are
// the sound, and silence in their place would pass for it.
Status DecompressStream::fillPiece(uint8_t* into, uint32_t* piece, bool keep, bool silent, uint64_t framesEnd) {
    if (silent || decoderEnded_) {
        std::memset(into, 0, *piece);
        if (keep) stats_.silentBytes += *piece;
        return kVoraStatus_Ok;
    }
    uint32_t n = *piece;
    Status status = decompressor_->Process(into, &n);
    if (status == kVoraStatus_EndOfData || (status == kVoraStatus_Ok && n == 0)) {
        *piece = 0;
        return decoderEndedAt(framesEnd);
    }
    if (status != kVoraStatus_Ok) return status;
    *piece = std::min(n, *piece);
    return kVoraStatus_Ok;
}

Status DecompressStream::salvageInto(uint8_t* out, uint32_t count, bool keep) {
    if (!keep && scratch_.empty()) scratch_.resize(16384);
    uint32_t done = 0;
    while (done < count) {
        // The stretch or damaged place that holds decodePos_ (the last stretch runs on).
        size_t stretch = 0;
        const uint64_t slot = decodePos_ / frameBytes_;
        while (stretch + 1 < salvagePlan_.size() && salvagePlan_[stretch + 1].firstSlot <= slot) ++stretch;
        const SalvageStretch& s = salvagePlan_[stretch];
        const uint64_t framesEnd = (s.firstSlot + s.frames) * frameBytes_;
        const bool silent = decodePos_ >= framesEnd;  // in the damaged place after the stretch
        const uint64_t regionEnd =
            silent ? (stretch + 1 < salvagePlan_.size() ? salvagePlan_[stretch + 1].firstSlot * frameBytes_ : UINT64_MAX)
                   : (stretch + 1 < salvagePlan_.size() ? framesEnd : UINT64_MAX);
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, regionEnd - decodePos_));
        if (!keep) piece = std::min<uint32_t>(piece, static_cast<uint32_t>(scratch_.size()));
        uint8_t* into = keep ? out + done : scratch_.data();
        if (!silent && activeStretch_ != stretch) {
            Status status = startStretch(stretch);
            if (status != kVoraStatus_Ok) return status;
        }
        Status status = fillPiece(into, &piece, keep, silent, framesEnd);
        if (status != kVoraStatus_Ok) return status;
        done += piece;
        decodePos_ += piece;
    }
    return kVoraStatus_Ok;
}

Status DecompressStream::restartFromStart() {
    // Our own source may come unopened (the stream reader opens it; a caller of its own may not).
    if (ByteStream* own = ByteStream::from(source_.get())) {
        if (!own->isOpen()) {
            Status status = own->openRaw(0, 2);
            if (status != kVoraStatus_Ok) return status;
        }
        Status status = own->seekRaw(0);
        if (status != kVoraStatus_Ok) return status;
    } else {
        Status status = source_->Open(0, 2);
        if (status != kVoraStatus_Ok && status != kVoraStatus_AlreadyOpen) return status;
        if ((status = source_->SetPosition(0)) != kVoraStatus_Ok) return status;
    }
    priming_.bytes.clear();
    Status status = decompressor_->Start(nullptr, source_.get(), nullptr, &priming_);
    if (status != kVoraStatus_Ok) return status;
    started_ = true;
    decodePos_ = 0;
    decoderEnded_ = false;
    ++stats_.fromStart;
    return kVoraStatus_Ok;
}

Status DecompressStream::restartAt(uint64_t want) {
    const uint32_t frameBytes = frameBytes_;
    const size_t k = static_cast<size_t>(want / frameBytes);
    if (k >= index_.frameCount()) {  // past the last frame: silence
        decoderEnded_ = true;
        decodePos_ = want;
        return kVoraStatus_Ok;
    }
    const size_t r = index_.restartFrame(k);
    const uint64_t offset = static_cast<uint64_t>(r) * frameBytes;
    // The plug-in's Seek counts 2 or 4 bytes per sample by each frame's own channel mode, and its
    // scanner knows no free-format frames: such streams restart from the start.
    const bool seekable = !index_.freeFormat() && !index_.channelsChange() && priming_.channels == index_.channels();
    if (r == 0 || !seekable) {
        Status status = restartFromStart();
        if (status != kVoraStatus_Ok) return status;
        stats_.lastRestartFrame = 0;
        stats_.lastPrerollFrames = static_cast<uint32_t>(k);
        return decodeInto(nullptr, want, false);
    }
    if (offset > UINT32_MAX) {
        // Past what the plug-in's Seek counts: the host's index restarts the decoder at frame r
        // itself, as the Seek would (the stream at the frame's header, the decoder started anew).
        bool primed = false;
        Status status = startAtFrame(r, &primed);
        if (status != kVoraStatus_Ok) return status;
        ++stats_.indexRestarts;
        stats_.lastRestartFrame = static_cast<uint32_t>(r);
        stats_.lastPrerollFrames = static_cast<uint32_t>(k - r);
        decodePos_ = offset - (primed ? frameBytes : 0);
        return decodeInto(nullptr, want - decodePos_, false);
    }
    bool primed = false;
    Status status = prepareFrame(r, &primed);
    if (status != kVoraStatus_Ok) return status;
    uint32_t remainder = UINT32_MAX;
    status = decompressor_->Seek(static_cast<uint32_t>(offset), source_.get(), &priming_, &remainder);
    if (status != kVoraStatus_Ok) return status;
    started_ = true;
    if (remainder != 0 || sourcePosition(source_.get()) != index_.frame(r).position) {
        ++stats_.seekMismatches;
        if ((status = restartFromStart()) != kVoraStatus_Ok) return status;
        return decodeInto(nullptr, want, false);
    }
    ++stats_.restarts;
    stats_.lastRestartFrame = static_cast<uint32_t>(r);
    stats_.lastPrerollFrames = static_cast<uint32_t>(k - r);
    decodePos_ = offset - (primed ? frameBytes : 0);  // the priming frame decodes first
    decoderEnded_ = false;
    return decodeInto(nullptr, want - decodePos_, false);
}

Status DecompressStream::reposition(uint64_t want) {
    if (!salvagePlan_.empty()) {
        if (want != decodePos_) activeStretch_ = SIZE_MAX;  // restarted at its stretch by the next read
        decodePos_ = want;
        return kVoraStatus_Ok;
    }
    if (!started_) {
        Status status = restartFromStart();
        if (status != kVoraStatus_Ok) return status;
    }
    if (want == decodePos_) return kVoraStatus_Ok;
    // Forward by up to 16 frames: cheaper to decode on than to rescan from the start.
    const uint64_t shortWay = 16ull * frameBytes_;
    if (want > decodePos_ && want - decodePos_ <= shortWay)
        return decodeInto(nullptr, want - decodePos_, false);
    return restartAt(want);
}

// Decodes `count` bytes into `out` (keep) or drops them; silence once the frames are used up.
Status DecompressStream::decodeInto(uint8_t* out, uint64_t count, bool keep) {
    if (!keep && scratch_.empty()) scratch_.resize(16384);
    uint64_t done = 0;
    while (done < count) {
        uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(count - done, keep ? UINT32_MAX : scratch_.size()));
        uint8_t* into = keep ? out + done : scratch_.data();
        Status status = fillPiece(into, &piece, keep, false, indexEnd());
        if (status != kVoraStatus_Ok) return status;
        done += piece;
        decodePos_ += piece;
    }
    return kVoraStatus_Ok;
}

Status DecompressStream::readRaw(void* buffer, uint32_t count, uint32_t* got) {
    *got = 0;
    if (position_ >= end_) return kVoraStatus_EndOfData;
    count = static_cast<uint32_t>(std::min<uint64_t>(count, end_ - position_));
    Status status = reposition(trimBytes_ + position_);
    if (status != kVoraStatus_Ok) return status;
    uint64_t before = decodePos_;
    status = salvagePlan_.empty() ? decodeInto(static_cast<uint8_t*>(buffer), count, true)
                                  : salvageInto(static_cast<uint8_t*>(buffer), count, true);
    *got = static_cast<uint32_t>(decodePos_ - before);
    position_ += *got;
    return status;
}

}  // namespace

int32_t deliveredChannels(const MpegFrameIndex& index) {
    return index.channelsChange() ? 2 : index.channels();
}

bool decompressStreamFacts(IVoraByteStream* stream, DecompressStreamFacts* facts) {
    Ref<IVoraHostDecompressStream> own = queryInstance<IVoraHostDecompressStream>(stream);
    return own && own->GetFacts(facts) == kVoraStatus_Ok;
}

bool decompressStreamStats(IVoraByteStream* stream, DecompressStreamStats* stats) {
    Ref<IVoraHostDecompressStream> own = queryInstance<IVoraHostDecompressStream>(stream);
    return own && own->GetStats(stats) == kVoraStatus_Ok;
}

Status newDecompressStream(Host& host, const Guid* compressorId, const SoundFormatRecord* source,
                           IVoraByteStream* sourceStream, SoundFormatRecord* target, IVoraByteStream** stream) {
    *stream = nullptr;
    if (compressorId == nullptr || source == nullptr || sourceStream == nullptr || target == nullptr)
        return kHostStatus_BadArgument;
    const RegistryCache::Entry* entry = host.registry()->findByGuidValue("CompressorFormat", *compressorId);
    const Plugin* plugin = host.registeredPlugin();
    if (entry == nullptr || plugin == nullptr) return kVoraStatus_NoClass;

    Status status = kVoraStatus_Ok;
    Ref<IVoraUnknown> instance = host.createInstance(*plugin, entry->classId, &status);
    if (!instance) return status;
    Ref<IVoraSoundDecompress> decompressor = queryInstance<IVoraSoundDecompress>(instance.get(), &status);
    if (!decompressor) return status;
    Ref<IVoraCompressionInfo> info = queryInstance<IVoraCompressionInfo>(instance.get(), &status);
    if (!info) return status;

    // The plug-in checks the format and gives the decompressed form.
    Ref<FormatObject> format = makeFormatObject(*source);
    if ((status = decompressor->CheckFormat(format.get())) != kVoraStatus_Ok) return status;
    if ((status = info->GetDecompressedFormat(format.get())) != kVoraStatus_Ok) return status;
    SoundFormatRecord decoded = format->record();

    // Salvage is an option of the source that the data stream was made from.
    const ByteStream* own = ByteStream::from(sourceStream);
    const bool salvage = own != nullptr && own->sourceOptions().salvageDamage;
    MpegFrameIndex index;
    if ((status = MpegFrameIndex::scan(sourceStream, &index)) != kVoraStatus_Ok) return status;
    if (index.empty()) return kHostStatus_CodecError;  // no MPEG audio frames in the data

    // What the decoder really delivers: the frames' rate, and their channel count, or, where the
    // channel mode changes in the stream, two channels throughout.
    const int32_t channels = deliveredChannels(index);
    const int32_t bytesPerFrame = 2 * channels;
    decoded.channelCount = channels;
    decoded.bytesPerSample = 2;
    decoded.bytesPerFrame = bytesPerFrame;
    decoded.bitsPerSample = 16;
    decoded.frameRate = index.sampleRate();
    decoded.byteRate = index.sampleRate() * bytesPerFrame;
    const uint64_t length = decoded.frameCount > 0 ? static_cast<uint64_t>(decoded.frameCount) * bytesPerFrame : 0;
    // The stream holds the whole length (up to 8 GiB for 2^31 - 1 stereo frames); the record's
    // signed 32-bit length says as much of it as it can.
    const uint64_t end = length;
    decoded.dataLength = static_cast<int32_t>(std::min<uint64_t>(end, INT32_MAX));
    decoded.dataEnd = static_cast<int32_t>(static_cast<uint32_t>(decoded.dataOffset) + static_cast<uint32_t>(decoded.dataLength));

    Ref<DecompressStream> made = makeHostObject<DecompressStream>(
        Ref<IVoraByteStream>::share(sourceStream), std::move(instance), std::move(decompressor), std::move(index),
        channels, end, source->frameCount > 0 ? static_cast<uint64_t>(source->frameCount) : 0, salvage);
    *target = decoded;
    *stream = made.detach();
    return kVoraStatus_Ok;
}

}  // namespace vorahost
