#include "host/codecs/sound_file_reader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>

#include "host/byte_streams.h"
#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/media_object.h"

namespace vorahost {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// Files of 16 bits or fewer deliver 16-bit samples; deeper and floating-point ones 32-bit.
int32_t deliveredBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return 32;
    default:
        return 16;
    }
}

// libsndfile's virtual I/O over one of the host's byte streams: how a sound in memory, or in a
// stream the host already has, is read. The stream is opened for reading when the I/O is made.
class StreamIo {
public:
    explicit StreamIo(Ref<ByteStream> stream) : stream_(std::move(stream)) {}
    ~StreamIo() { (void)stream_->closeRaw(); }

    Status open() { return stream_->isOpen() ? kVoraStatus_Ok : stream_->openRaw(0, 0); }
    static SF_VIRTUAL_IO* callbacks() {
        static SF_VIRTUAL_IO io = {&length, &seek, &read, &write, &tell};
        return &io;
    }

private:
    static StreamIo& of(void* user) { return *static_cast<StreamIo*>(user); }
    static sf_count_t length(void* user) {
        uint32_t end = 0;
        return of(user).stream_->endRaw(&end) == kVoraStatus_Ok ? end : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        ByteStream& stream = *of(user).stream_.get();
        sf_count_t base = whence == SEEK_CUR ? stream.positionRaw() : whence == SEEK_END ? length(user) : 0;
        if (base < 0 || offset < -base || offset > static_cast<sf_count_t>(UINT32_MAX) - base) return -1;
        if (stream.seekRaw(static_cast<uint32_t>(base + offset)) != kVoraStatus_Ok) return -1;
        return stream.positionRaw();
    }
    static sf_count_t read(void* buffer, sf_count_t count, void* user) {
        ByteStream& stream = *of(user).stream_.get();
        sf_count_t total = 0;
        while (total < count) {
            uint32_t got = 0;
            const auto ask = static_cast<uint32_t>(std::min<sf_count_t>(count - total, 1 << 20));
            if (stream.readRaw(static_cast<uint8_t*>(buffer) + total, ask, &got) != kVoraStatus_Ok || got == 0) break;
            total += got;
        }
        return total;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return of(user).stream_->positionRaw(); }

    Ref<ByteStream> stream_;
};

// An open libsndfile handle and, for a medium that is not a file, the I/O it reads through
// (closed after the handle).
struct OpenSoundFile {
    std::unique_ptr<StreamIo> io;
    SndfileHandle handle;
    SNDFILE* get() const { return handle.get(); }
};

// Opens a file by path, or any other medium through the virtual I/O.
Status openSoundFile(const std::string& path, const MediaObject* medium, OpenSoundFile* file, SF_INFO* info,
                     std::string* reason) {
    std::memset(info, 0, sizeof *info);
    if (medium == nullptr || medium->isFile()) {
        file->handle.reset(sf_open(medium ? medium->path().c_str() : path.c_str(), SFM_READ, info));
    } else {
        file->io = std::make_unique<StreamIo>(medium->newStream());
        if (file->io->open() != kVoraStatus_Ok) {
            if (reason) *reason = "the medium cannot be opened for reading";
            return kHostStatus_CannotOpen;
        }
        file->handle.reset(sf_open_virtual(StreamIo::callbacks(), SFM_READ, info, file->io.get()));
    }
    if (!file->handle) {
        if (reason) *reason = sf_strerror(nullptr);
        return kHostStatus_CannotOpen;
    }
    // Floating-point samples beyond full scale clip rather than wrap when read as integers.
    sf_command(file->get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return kVoraStatus_Ok;
}

// The file's cue points in its order: positions are the cues' sample offsets (the frame in the
// sound), labels the texts libsndfile found for them (WAV labl, AIFF marker names).
std::vector<SoundFileCue> readCues(SNDFILE* file) {
    std::vector<SoundFileCue> cues;
    uint32_t count = 0;
    if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) == SF_FALSE || count == 0) return cues;
    // The cue block is a count followed by `count` points; libsndfile holds them all already, so
    // a copy is no larger than what it keeps.
    using OneCue = SF_CUES_VAR(1);
    const size_t pointsAt = offsetof(OneCue, cue_points);
    std::vector<std::max_align_t> storage((pointsAt + static_cast<size_t>(count) * sizeof(SF_CUE_POINT)) /
                                              sizeof(std::max_align_t) + 1);
    auto* block = reinterpret_cast<unsigned char*>(storage.data());
    const size_t size = pointsAt + static_cast<size_t>(count) * sizeof(SF_CUE_POINT);
    if (size > INT32_MAX || sf_command(file, SFC_GET_CUE, block, static_cast<int>(size)) == SF_FALSE) return cues;
    uint32_t got = 0;
    std::memcpy(&got, block, sizeof got);
    got = std::min(got, count);
    const auto* points = reinterpret_cast<const SF_CUE_POINT*>(block + pointsAt);
    for (uint32_t i = 0; i < got; ++i) {
        const SF_CUE_POINT& point = points[i];
        cues.push_back({point.sample_offset, std::string(point.name, strnlen(point.name, sizeof point.name))});
    }
    return cues;
}

// The samples of an open file as a byte stream, decoded step by step as they are read.
class SoundFileStream final : public ByteStream {
public:
    SoundFileStream(OpenSoundFile file, int32_t channels, int32_t bits, int64_t frames)
        : ByteStream("sound file stream"), file_(std::move(file)), channels_(channels), bits_(bits),
          bytesPerFrame_(static_cast<uint32_t>(channels * bits / 8)),
          length_(static_cast<uint32_t>(frames) * bytesPerFrame_) {}

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= length_) return kVoraStatus_EndOfData;
        count = std::min(count, length_ - position_);
        auto* out = static_cast<uint8_t*>(buffer);
        while (*got < count) {
            if (pendingAt_ == pending_.size()) {
                Status status = decodeStep();
                if (status != kVoraStatus_Ok) return *got != 0 ? kVoraStatus_Ok : status;
            }
            const uint32_t n = std::min<uint32_t>(count - *got, static_cast<uint32_t>(pending_.size() - pendingAt_));
            std::memcpy(out + *got, pending_.data() + pendingAt_, n);
            pendingAt_ += n;
            *got += n;
        }
        position_ += *got;
        if (progress_) progress_(position_, length_);
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint32_t position) override {
        const uint32_t frame = position / bytesPerFrame_;
        if (sf_seek(file_.get(), frame, SEEK_SET) < 0) return kHostStatus_IoError;
        pending_.clear();
        pendingAt_ = 0;
        position_ = frame * bytesPerFrame_;
        // A position inside a frame: that frame is decoded and its first bytes skipped.
        const uint32_t within = position - position_;
        if (within != 0) {
            Status status = decodeStep();
            if (status != kVoraStatus_Ok) return status;
            pendingAt_ = std::min<size_t>(within, pending_.size());
            position_ = position;
        }
        return kVoraStatus_Ok;
    }
    uint32_t positionRaw() const override { return position_; }
    void setProgressObserver(SoundFileReader::ProgressObserver observer) { progress_ = std::move(observer); }
    Status endRaw(uint32_t* end) override {
        *end = length_;
        return kVoraStatus_Ok;
    }

private:
    static constexpr sf_count_t kStepFrames = 4096;

    Status decodeStep() {
        const size_t samples = static_cast<size_t>(kStepFrames) * channels_;
        sf_count_t frames;
        pending_.resize(samples * (bits_ / 8));
        if (bits_ == 16) {
            shorts_.resize(samples);
            frames = sf_readf_short(file_.get(), shorts_.data(), kStepFrames);
            for (size_t i = 0; i < static_cast<size_t>(frames) * channels_; ++i) {
                const auto v = static_cast<uint16_t>(shorts_[i]);
                pending_[2 * i] = static_cast<uint8_t>(v);
                pending_[2 * i + 1] = static_cast<uint8_t>(v >> 8);
            }
        } else {
            ints_.resize(samples);
            frames = sf_readf_int(file_.get(), ints_.data(), kStepFrames);
            for (size_t i = 0; i < static_cast<size_t>(frames) * channels_; ++i) {
                const auto v = static_cast<uint32_t>(ints_[i]);
                for (int b = 0; b < 4; ++b) pending_[4 * i + b] = static_cast<uint8_t>(v >> (8 * b));
            }
        }
        pendingAt_ = 0;
        pending_.resize(static_cast<size_t>(frames > 0 ? frames : 0) * bytesPerFrame_);
        if (pending_.empty()) return sf_error(file_.get()) != SF_ERR_NO_ERROR ? kHostStatus_IoError : kVoraStatus_EndOfData;
        return kVoraStatus_Ok;
    }

    OpenSoundFile file_;
    int32_t channels_;
    int32_t bits_;
    uint32_t bytesPerFrame_;
    uint32_t length_;
    SoundFileReader::ProgressObserver progress_;
    uint32_t position_ = 0;
    std::vector<uint8_t> pending_;
    size_t pendingAt_ = 0;
    std::vector<short> shorts_;
    std::vector<int> ints_;
};

// The channel count and rate are libsndfile's; a frame of at most 1024 channels of 32 bits.
bool plausible(const SF_INFO& info) {
    return info.channels >= 1 && info.channels <= 1024 && info.samplerate >= 1 && info.frames >= 0;
}

}  // namespace

Status describeSoundFile(const std::string& path, SoundFileInfo* info, std::string* reason) {
    OpenSoundFile file;
    SF_INFO sf;
    Status status = openSoundFile(path, nullptr, &file, &sf, reason);
    if (status != kVoraStatus_Ok) return status;
    if (!plausible(sf)) return kVoraStatus_Unsupported;
    info->frameRate = sf.samplerate;
    info->channelCount = sf.channels;
    info->bitsPerSample = deliveredBits(sf.format);
    info->frameCount = sf.frames;
    info->cues = readCues(file.get());
    return kVoraStatus_Ok;
}

Status SoundFileReader::CountUnderstoodReceptors(int32_t* count) noexcept {
    Status status = instrument().enter("IVoraReader::CountUnderstoodReceptors", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    *count = 1;
    return kVoraStatus_Ok;
}

Status SoundFileReader::GetUnderstoodReceptor(int32_t index, Guid* receptorId) noexcept {
    Status status = instrument().enter("IVoraReader::GetUnderstoodReceptor", [&] { return std::to_string(index); });
    if (status != kVoraStatus_Ok) return status;
    if (index != 0) return kVoraStatus_Unsupported;
    *receptorId = IVoraReceptorSoundStream::iid;
    return kVoraStatus_Ok;
}

Status SoundFileReader::SetSource(IVoraUnknown* source) noexcept {
    Status status = instrument().enter("IVoraReader::SetSource", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    MediaObject* media = MediaObject::from(source);
    if (media == nullptr) return kVoraStatus_Unsupported;
    if (media->isFile()) {
        path_ = media->path();
        medium_ = nullptr;
    } else {
        medium_ = Ref<MediaObject>::share(media);
    }
    return kVoraStatus_Ok;
}

Status SoundFileReader::SetPreferences(IVoraKeyedDictionary*) noexcept { return kVoraStatus_Unsupported; }

Status SoundFileReader::GetPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = nullptr;
    return kVoraStatus_Unsupported;
}

Status SoundFileReader::GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = nullptr;
    return kVoraStatus_Unsupported;
}

Status SoundFileReader::GetOption(int32_t, int32_t* value) noexcept {
    *value = 0;
    return kVoraStatus_Unsupported;
}

Status SoundFileReader::SetOption(int32_t, int32_t) noexcept { return kVoraStatus_Unsupported; }

Status SoundFileReader::GetItemCount(int32_t* count) noexcept {
    *count = 0;
    return kVoraStatus_Unsupported;
}

Status SoundFileReader::GetItemName(int32_t, char* name, int32_t* length) noexcept {
    if (name != nullptr) name[0] = 0;
    *length = 0;
    return kVoraStatus_Unsupported;
}

Status SoundFileReader::SelectItem(int32_t) noexcept { return kVoraStatus_Unsupported; }

Status SoundFileReader::GetSourceStream(IVoraUnknown* source, IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraReader::GetSourceStream", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    MediaObject* media = MediaObject::from(source);
    if (source != nullptr && media == nullptr) return kVoraStatus_Unsupported;
    if (media == nullptr && medium_) media = medium_.get();
    *stream = (media ? media->newStream() : makeHostObject<FileStream>(path_)).detach();
    return kVoraStatus_Ok;
}

Status SoundFileReader::ReadToReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept {
    Status status = instrument().enter("IVoraReader::ReadToReceptor", [&] { return label() + " " + path_; });
    if (status != kVoraStatus_Ok) return status;
    if (receptor == nullptr || receptorId == nullptr) return kHostStatus_BadArgument;
    if (*receptorId != IVoraReceptorSoundStream::iid) return kVoraStatus_ReceptorNotUnderstood;
    auto* sound = static_cast<IVoraReceptorSoundStream*>(receptor);

    OpenSoundFile file;
    SF_INFO info;
    status = openSoundFile(path_, medium_.get(), &file, &info, nullptr);
    if (status != kVoraStatus_Ok) return status;
    if (!plausible(info)) return kVoraStatus_Unsupported;
    const int32_t bits = deliveredBits(info.format);
    const int64_t bytesPerFrame = static_cast<int64_t>(info.channels) * (bits / 8);
    // A record holds 32-bit signed lengths.
    if (info.frames > INT32_MAX / bytesPerFrame) return kVoraStatus_Unsupported;
    const auto dataLength = static_cast<int32_t>(info.frames * bytesPerFrame);

    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    record.dataLength = dataLength;
    record.dataEnd = dataLength;
    record.frameCount = static_cast<int32_t>(info.frames);
    record.frameEnd = record.frameCount;
    record.frameRate = info.samplerate;
    record.bitsPerSample = bits;
    record.bytesPerSample = bits / 8;
    record.channelCount = info.channels;
    record.bytesPerFrame = static_cast<int32_t>(bytesPerFrame);
    record.byteRate = static_cast<int32_t>(std::min<int64_t>(info.samplerate * bytesPerFrame, INT32_MAX));

    // Plain samples at the file's rate and depth are all this reader offers.
    const int32_t rates[] = {info.samplerate};
    const int32_t sizes[] = {bits};
    Guid sampleTypes[] = {kNullGuid};
    Guid compressors[] = {kNullGuid};
    status = sound->Negotiate(1, rates, 0, 1, sizes, 1, sampleTypes, 1, compressors);
    if (status != kVoraStatus_Ok) return status;
    status = sound->SetFormat(&record);
    if (status != kVoraStatus_Ok) return status;

    const std::vector<SoundFileCue> cues = readCues(file.get());
    Ref<SoundFileStream> samples = makeHostObject<SoundFileStream>(std::move(file), info.channels, bits, info.frames);
    samples->setProgressObserver(progress_);
    samples->openRaw(0, 0);
    status = sound->SetStream(samples.get());
    if (status != kVoraStatus_Ok || cues.empty()) return status;

    // A receptor without an anchor receptor takes the sound without its cue points.
    Ref<IVoraReceptorAnchor> anchors;
    if (queryInterface(receptor, &anchors) != kVoraStatus_Ok) return kVoraStatus_Ok;
    const int32_t zero = 0;
    if ((status = anchors->Attach(receptor)) != kVoraStatus_Ok) return status;
    if ((status = anchors->BeginAnchors(&zero, &zero)) != kVoraStatus_Ok) return status;
    for (const SoundFileCue& cue : cues) {
        Ref<KeyedDictionary> anchor = makeHostObject<KeyedDictionary>();
        anchor->setLabel("anchor");
        anchor->putInteger(kAnchorKey_FrameStart, static_cast<int32_t>(cue.frame));
        anchor->putString(kAnchorKey_Label, cue.label);
        if ((status = anchors->AddAnchor(anchor.get())) != kVoraStatus_Ok) return status;
    }
    return anchors->EndAnchors();
}

}  // namespace vorahost
