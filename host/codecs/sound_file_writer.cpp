// The sound file writer (see sound_file_writer.h). Map:
//   the type table        soundFileTypeNamed, soundFileTypeForPath, extensionOf, soundFileTypeNames
//   defaultChannelMap, nearestRateOf, ratesOf   channel layouts and the rates a type holds
//   wavNeedsRf64, holdsDeliveredBytes   what a type's file can hold, and whether its samples are
//                         the delivered bytes as they are (import -j writes those in place)
//   LibsndfileIo          libsndfile's virtual I/O onto a write-behind file (the types the host
//                         does not lay out itself, headed_sound_file.h)
//   SoundFileWriter       check; write, writeFrames, writeStored; open (libsndfile, or the host's
//                         own head); leaveSamplesInPlace; finish, finishHeaded, close
#include "host/codecs/sound_file_writer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "host/codecs/convert_stream.h"
#include "host/codecs/cue_chunks.h"
#include "host/codecs/headed_sound_file.h"
#include "host/host_status.h"

namespace vorahost {
namespace {

constexpr uint64_t k4GiB = uint64_t{1} << 32;

const std::vector<SoundFileType> kTypes = {
    // WAV passes to RF64 beyond its limit, rather than failing (see wavNeedsRf64()).
    {"wav", "a WAV file", "wav wave", SF_FORMAT_WAV, 0, CueKeeping::RiffChunks, kRiffMaxBytes, true},
    {"rf64", "an RF64 file", "rf64", SF_FORMAT_RF64, 0, CueKeeping::RiffChunks, 0, true},
    {"w64", "a W64 file", "w64", SF_FORMAT_W64, 0, CueKeeping::None, 0, true},
    {"aiff", "an AIFF file", "aiff aif aifc", SF_FORMAT_AIFF, 0, CueKeeping::AiffMarkers, k4GiB - 1, true},
    {"caf", "a CAF file", "caf", SF_FORMAT_CAF, 0, CueKeeping::None, 0, true},
    {"au", "an AU file", "au snd", SF_FORMAT_AU, 0, CueKeeping::None, k4GiB - 1, true},
    {"flac", "a FLAC file", "flac", SF_FORMAT_FLAC, 0, CueKeeping::None, 0, true},
    {"ogg", "an Ogg Vorbis file", "ogg oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, CueKeeping::None, 0, true},
    // An Ogg Opus file without an audio page is one that libsndfile itself refuses to read.
    {"opus", "an Ogg Opus file", "opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, CueKeeping::None, 0, false},
    {"mp3", "an MP3 file", "mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, CueKeeping::Id3Chapters, 0, true},
};

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Whether `word` is one of the space-separated `words`. A plain scan: a string stream would set up
// the C++ locale in every process that writes a sound file, each conversion of a batch among them.
bool listed(std::string_view words, const std::string& word) {
    if (word.empty()) return false;
    for (size_t at = 0; at <= words.size();) {
        const size_t end = std::min(words.find(' ', at), words.size());
        if (words.substr(at, end - at) == word) return true;
        at = end + 1;
    }
    return false;
}

const SoundFileType& typeNamedOrFirst(const char* name) {
    const SoundFileType* type = soundFileTypeNamed(name);
    return type != nullptr ? *type : kTypes.front();
}

bool littleEndianHost() { return __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__; }

// The bytes each sample takes in the file: what `sampleFormat` stores.
uint64_t storedBytesPerSample(int sampleFormat) {
    switch (sampleFormat) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8: return 1;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: return 4;
    default: return 2;
    }
}

}  // namespace

// libsndfile's virtual I/O over the WriteBehindFile it writes into. While the samples are passed
// over (passOver()), libsndfile's writes of the caller's own bytes are skipped, left for others to
// write in place; they must make one run in the file. (What else libsndfile writes meanwhile, a
// header before the first samples, is written.)
class SoundFileWriter::LibsndfileIo {
public:
    explicit LibsndfileIo(WriteBehindFile& file) : file_(file) {}

    static SF_VIRTUAL_IO* callbacks() {
        static SF_VIRTUAL_IO io = {&length, &seek, &read, &write, &tell};
        return &io;
    }

    // Until passedOver(), libsndfile's writes of bytes in [from, to) are skipped.
    void passOver(const uint8_t* from, const uint8_t* to) {
        passFrom_ = reinterpret_cast<uintptr_t>(from);
        passTo_ = reinterpret_cast<uintptr_t>(to);
        passing_ = true;
    }
    void passedOver() { passing_ = false; }
    // Where the bytes skipped begin in the file, and how many there are in one run (none when
    // they were not one run).
    std::optional<uint64_t> passedAt() const { return passedAt_; }
    uint64_t passedBytes() const { return passedApart_ ? 0 : passedBytes_; }

private:
    static LibsndfileIo& of(void* user) { return *static_cast<LibsndfileIo*>(user); }
    static sf_count_t length(void* user) { return static_cast<sf_count_t>(of(user).file_.length()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        WriteBehindFile& file = of(user).file_;
        const sf_count_t base = static_cast<sf_count_t>(whence == SEEK_CUR ? file.position() : whence == SEEK_END ? file.length() : 0);
        if (offset < -base || offset > INT64_MAX - base || !file.seek(static_cast<uint64_t>(base + offset))) return -1;
        return static_cast<sf_count_t>(file.position());
    }
    static sf_count_t read(void*, sf_count_t, void*) { return 0; }  // libsndfile reads nothing of a file it writes
    static sf_count_t write(const void* bytes, sf_count_t count, void* user) {
        LibsndfileIo& io = of(user);
        if (count <= 0) return 0;
        const auto at = reinterpret_cast<uintptr_t>(bytes);
        if (io.passing_ && at >= io.passFrom_ && at < io.passTo_) {
            const uint64_t where = io.file_.position();
            if (static_cast<uintptr_t>(count) > io.passTo_ - at || (io.passedAt_ && where != *io.passedAt_ + io.passedBytes_))
                io.passedApart_ = true;
            if (!io.passedAt_) io.passedAt_ = where;
            io.passedBytes_ += static_cast<uint64_t>(count);
            return io.file_.skip(static_cast<uint64_t>(count)) ? count : 0;
        }
        return io.file_.write(bytes, static_cast<size_t>(count)) ? count : 0;
    }
    static sf_count_t tell(void* user) { return static_cast<sf_count_t>(of(user).file_.position()); }

    WriteBehindFile& file_;
    bool passing_ = false;
    uintptr_t passFrom_ = 0;
    uintptr_t passTo_ = 0;
    std::optional<uint64_t> passedAt_;
    uint64_t passedBytes_ = 0;
    bool passedApart_ = false;
};

const std::vector<SoundFileType>& soundFileTypes() { return kTypes; }

const SoundFileType* soundFileTypeNamed(const std::string& name) {
    const std::string wanted = lowered(name);
    for (const SoundFileType& type : kTypes)
        if (wanted == type.name) return &type;
    return nullptr;
}

const SoundFileType* soundFileTypeForPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return nullptr;
    const std::string extension = lowered(path.substr(dot + 1));
    for (const SoundFileType& type : kTypes)
        if (listed(type.extensions, extension)) return &type;
    return nullptr;
}

std::string extensionOf(const SoundFileType& type) {
    const std::string extensions = type.extensions;
    return extensions.substr(0, extensions.find(' '));
}

std::string soundFileTypeNames() {
    std::string names;
    for (const SoundFileType& type : kTypes) names += (names.empty() ? "" : ", ") + std::string(type.name);
    return names;
}

namespace {

constexpr int32_t kOpusRates[] = {8000, 12000, 16000, 24000, 48000};
constexpr int32_t kVorbisMaxRate = 192000;  // libvorbis refuses 384 kHz
constexpr int32_t kFlacMaxRate = 655350;    // libFLAC's streamable subset

// The default layouts of ffmpeg for 3 to 8 channels (2.1, 4.0, 5.0, 5.1, 6.1, 7.1), which agree
// with sox's where sox has one (5.1, 7.1): players need a layout to place more than two channels,
// and a sound that comes with none is taken to be in the usual order.
std::vector<int> defaultChannelMap(int32_t channels) {
    switch (channels) {
    case 3: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_LFE};
    case 4: return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_CENTER};
    case 5:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_REAR_LEFT,
                SF_CHANNEL_MAP_REAR_RIGHT};
    case 6:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT};
    case 7:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                SF_CHANNEL_MAP_REAR_CENTER, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    case 8:
        return {SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT, SF_CHANNEL_MAP_CENTER, SF_CHANNEL_MAP_LFE,
                SF_CHANNEL_MAP_REAR_LEFT, SF_CHANNEL_MAP_REAR_RIGHT, SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
    default: return {};
    }
}

}  // namespace

int32_t nearestRateOf(const SoundFileType& type, int32_t rate) {
    switch (type.codec) {
    case SF_FORMAT_OPUS: {
        int32_t nearest = kOpusRates[0];
        for (int32_t allowed : kOpusRates)
            if (std::abs(allowed - rate) <= std::abs(nearest - rate)) nearest = allowed;
        return nearest;
    }
    case SF_FORMAT_MPEG_LAYER_III: return nearestMpegFrameRate(rate);
    case SF_FORMAT_VORBIS: return std::min(rate, kVorbisMaxRate);
    default: return type.majorFormat == SF_FORMAT_FLAC ? std::min(rate, kFlacMaxRate) : rate;
    }
}

std::string ratesOf(const SoundFileType& type) {
    switch (type.codec) {
    case SF_FORMAT_OPUS: return "8000, 12000, 16000, 24000 or 48000 Hz";
    case SF_FORMAT_MPEG_LAYER_III: return "the nine rates of MPEG audio, 8000 to 48000 Hz";
    case SF_FORMAT_VORBIS: return "up to " + std::to_string(kVorbisMaxRate) + " Hz";
    default: return type.majorFormat == SF_FORMAT_FLAC ? "up to " + std::to_string(kFlacMaxRate) + " Hz" : "";
    }
}

bool wavNeedsRf64(uint64_t sampleBytes, uint64_t cueBytes) {
    // Each term is far below 2^64, so that the sum cannot wrap.
    return sampleBytes > kRiffMaxBytes || cueBytes > kRiffMaxBytes ||
           sampleBytes + cueBytes + kWavHeaderAllowance > kRiffMaxBytes;
}

bool holdsDeliveredBytes(const SoundFileType& type, const SampleLayout& samples) {
    const int major = type.majorFormat;
    return (major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64) && samples.bytes == 2 &&
           !samples.bigEndian && littleEndianHost();
}

SoundFileWriter::SoundFileWriter(std::string path, const SoundFileType& type, SoundFileShape shape,
                                 std::vector<SoundFileCue> cues)
    : path_(std::move(path)), written_(&type), shape_(shape), cues_(std::move(cues)) {
    if (type.majorFormat == SF_FORMAT_WAV) {
        const uint64_t sampleBytes = shape_.frameCount * static_cast<uint64_t>(std::max(shape_.channelCount, 0)) *
                                     storedBytesPerSample(sampleFormat());
        if (wavNeedsRf64(sampleBytes, riffCueChunksSize(cues_))) written_ = &typeNamedOrFirst("rf64");
    }
    if (headedTypeHolds(*written_, shape_)) headed_ = headedLayout(*written_, shape_, shape_.frameCount, cues_);
}

SoundFileWriter::~SoundFileWriter() { close(nullptr); }

int SoundFileWriter::sampleFormat() const {
    if (written_->codec != 0) return written_->codec;
    const int major = written_->majorFormat;
    switch (shape_.samples.bytes) {
    case 1: return major == SF_FORMAT_WAV || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64 ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8;
    case 3: return SF_FORMAT_PCM_24;
    // libsndfile's FLAC holds at most 24 bits.
    case 4: return major == SF_FORMAT_FLAC ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_32;
    default: return SF_FORMAT_PCM_16;
    }
}

std::string SoundFileWriter::encoding() const {
    switch (sampleFormat()) {
    case SF_FORMAT_VORBIS: return "Vorbis";
    case SF_FORMAT_OPUS: return "Opus";
    case SF_FORMAT_MPEG_LAYER_III: return "MPEG audio Layer III";
    case SF_FORMAT_PCM_U8: return "8-bit unsigned samples";
    default: return std::to_string(8 * storedBytesPerSample(sampleFormat())) + "-bit samples";
    }
}

size_t SoundFileWriter::cuesKept() const {
    switch (written_->cues) {
    case CueKeeping::RiffChunks:
    case CueKeeping::Id3Chapters: return cues_.size();
    case CueKeeping::AiffMarkers: return std::min(cues_.size(), kAiffMaxMarkers);
    default: return 0;
    }
}

bool SoundFileWriter::check(std::string* why) const {
    if (shape_.frameRate <= 0 || shape_.channelCount <= 0 || shape_.samples.bytes < 1 || shape_.samples.bytes > 4) {
        *why = "no sound file holds " + std::to_string(shape_.channelCount) + " channels at " +
               std::to_string(shape_.frameRate) + " Hz of " + std::to_string(shape_.samples.bytes) + "-byte samples";
        return false;
    }
    SF_INFO info{};
    info.samplerate = shape_.frameRate;
    info.channels = shape_.channelCount;
    info.format = majorFormat() | sampleFormat();
    const bool holds = headed_.has_value() || sf_format_check(&info) == SF_TRUE;
    if (!holds) {
        *why = std::string(written_->aFile) + " cannot hold " + std::to_string(shape_.channelCount) +
               " channels of " + encoding() + " at " + std::to_string(shape_.frameRate) + " Hz";
        return false;
    }
    if (shape_.frameCount == 0 && !written_->holdsEmptySound) {
        *why = std::string("an empty sound cannot be written as ") + written_->name + " (its files need audio)";
        return false;
    }
    const uint64_t bytesPerFrame = static_cast<uint64_t>(shape_.channelCount) * storedBytesPerSample(sampleFormat());
    if (written_->maxBytes != 0 && written_->codec == 0 &&
        shape_.frameCount > (written_->maxBytes - kWavHeaderAllowance) / bytesPerFrame) {
        *why = std::string(written_->aFile) + " holds at most 4 GiB, the sound needs " +
               std::to_string(shape_.frameCount * bytesPerFrame) + " bytes (rf64, w64, caf and flac hold more)";
        return false;
    }
    return true;
}

Status SoundFileWriter::write(const uint8_t* bytes, uint32_t count) {
    if (!open()) return kHostStatus_CannotOpen;
    const size_t frameBytes = static_cast<size_t>(shape_.samples.bytes) * static_cast<size_t>(shape_.channelCount);
    // Whole frames go straight from the delivered bytes; a frame split between deliveries
    // waits in `pending_` for its rest.
    if (!pending_.empty()) {
        const size_t take = std::min<size_t>(frameBytes - pending_.size(), count);
        pending_.insert(pending_.end(), bytes, bytes + take);
        bytes += take;
        count -= static_cast<uint32_t>(take);
        if (pending_.size() < frameBytes) return kVoraStatus_Ok;
        Status status = writeFrames(pending_.data(), 1);
        pending_.clear();
        if (failed(status)) return status;
    }
    const size_t frames = count / frameBytes;
    Status status = writeFrames(bytes, frames);
    if (failed(status)) return status;
    pending_.assign(bytes + frames * frameBytes, bytes + count);
    return kVoraStatus_Ok;
}

Status SoundFileWriter::writeFrames(const uint8_t* bytes, size_t frames) {
    if (frames == 0) return kVoraStatus_Ok;
    const size_t count = frames * static_cast<size_t>(shape_.channelCount);
    if (written_->maxBytes != 0 && written_->codec == 0) {
        const uint64_t bytesPerFrame = static_cast<uint64_t>(shape_.channelCount) * storedBytesPerSample(sampleFormat());
        if (framesWritten_ + frames > (written_->maxBytes - kWavHeaderAllowance) / bytesPerFrame) {
            reason_ = std::string("more samples than ") + written_->aFile + " describes (4 GiB)";
            return kHostStatus_IoError;
        }
    }
    if (headed_ && framesWritten_ + frames > shape_.frameCount) {
        reason_ = "more samples than the " + std::to_string(shape_.frameCount) + " frames of the sound";
        return kHostStatus_IoError;
    }
    if (headed_) return writeStored(bytes, count);
    sf_count_t written;
    const int size = shape_.samples.bytes;
    const bool aligned4 = reinterpret_cast<uintptr_t>(bytes) % alignof(int32_t) == 0;
    if (size == 2 && !shape_.samples.bigEndian && littleEndianHost() &&
        reinterpret_cast<uintptr_t>(bytes) % alignof(int16_t) == 0) {
        written = sf_writef_short(file_, reinterpret_cast<const short*>(bytes), static_cast<sf_count_t>(frames));
    } else if (size == 2) {
        shorts_.resize(count);
        const int high = shape_.samples.bigEndian ? 0 : 1;
        for (size_t i = 0; i < count; ++i)
            shorts_[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i + high] << 8 | bytes[2 * i + 1 - high]));
        written = sf_writef_short(file_, shorts_.data(), static_cast<sf_count_t>(frames));
    } else if (size == 4 && littleEndianHost() && aligned4) {
        written = sf_writef_int(file_, reinterpret_cast<const int*>(bytes), static_cast<sf_count_t>(frames));
    } else {
        ints_.resize(count);
        for (size_t i = 0; i < count; ++i) ints_[i] = shape_.samples.sampleAt(bytes + i * static_cast<size_t>(size));
        written = sf_writef_int(file_, ints_.data(), static_cast<sf_count_t>(frames));
    }
    if (written != static_cast<sf_count_t>(frames)) {
        reason_ = output_.failure();
        if (reason_.empty()) reason_ = sf_strerror(file_);
        return kHostStatus_IoError;
    }
    framesWritten_ += frames;
    return kVoraStatus_Ok;
}

Status SoundFileWriter::writeStored(const uint8_t* bytes, size_t samples) {
    const SampleLayout& delivered = shape_.samples;
    const size_t size = static_cast<size_t>(headed_->storedBytes);
    bool written = true;
    if (headed_->storesAsDelivered(delivered)) {
        written = output_.write(bytes, samples * size);
    } else {
        // In pieces of 64 KiB, so that a delivery of any size takes no more.
        constexpr size_t kPieceSamples = 65536 / 4;
        stored_.resize(kPieceSamples * size);
        for (size_t done = 0; done < samples && written;) {
            const size_t count = std::min(kPieceSamples, samples - done);
            headed_->store(delivered, bytes + done * static_cast<size_t>(delivered.bytes), count, stored_.data());
            written = output_.write(stored_.data(), count * size);
            done += count;
        }
    }
    if (!written) {
        reason_ = output_.failure();
        return kHostStatus_IoError;
    }
    framesWritten_ += samples / static_cast<size_t>(shape_.channelCount);
    return kVoraStatus_Ok;
}

bool SoundFileWriter::openOutput() {
    if (streamFd_ >= 0) return output_.openStream(streamFd_, &reason_);
    return output_.open(path_, &reason_);
}

bool SoundFileWriter::open() {
    if (file_ != nullptr || output_.isOpen()) return true;
    if (!reason_.empty()) return false;
    if (headed_) {
        if (!openOutput()) return false;
        if (!output_.write(headed_->head.data(), headed_->head.size())) {
            reason_ = output_.failure();
            return false;
        }
        return true;
    }
    SF_INFO info{};
    info.samplerate = shape_.frameRate;
    info.channels = shape_.channelCount;
    info.format = majorFormat() | sampleFormat();
    if (!openOutput()) return false;
    io_ = std::make_unique<LibsndfileIo>(output_);
    file_ = sf_open_virtual(LibsndfileIo::callbacks(), SFM_WRITE, &info, io_.get());
    if (file_ == nullptr) {
        reason_ = sf_strerror(nullptr);
        std::string ignored;
        output_.finish(&ignored);
        return false;
    }
    // The types that state a layout get the default one; Vorbis, Opus and FLAC imply it by the
    // count, and W64 and AU hold none.
    std::vector<int> map = defaultChannelMap(shape_.channelCount);
    const int major = majorFormat();
    if (!map.empty() && (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_AIFF || major == SF_FORMAT_CAF))
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), static_cast<int>(map.size() * sizeof(int)));
    return true;
}

int SoundFileWriter::majorFormat() const {
    // A WAV file states a layout only in the extensible format, which players expect past two
    // channels.
    if (written_->majorFormat == SF_FORMAT_WAV && !defaultChannelMap(shape_.channelCount).empty()) return SF_FORMAT_WAVEX;
    return written_->majorFormat;
}

bool SoundFileWriter::holdsDeliveredBytes() const {
    return streamFd_ < 0 && vorahost::holdsDeliveredBytes(*written_, shape_.samples);
}

void SoundFileWriter::streamTo(int fd) { streamFd_ = fd; }

bool SoundFileWriter::writesAhead(const SoundFileType& type, const SoundFileShape& shape) {
    return headedTypeHolds(type, shape);  // so too the RF64 that a WAV may become
}

bool SoundFileWriter::mayWriteAhead(const SoundFileType& type) { return isHeadedType(type); }

std::optional<uint64_t> SoundFileWriter::leaveSamplesInPlace() {
    if (!holdsDeliveredBytes()) {
        reason_ = std::string(written_->aFile) + " of " + encoding() + " does not hold the samples as delivered";
        return std::nullopt;
    }
    if (!open()) return std::nullopt;
    if (headed_) {
        // The head waits in the output's first block and the tail is written at the finish, so
        // that no writing starts (no thread runs) while the processes that fill the samples in
        // are made.
        framesWritten_ = shape_.frameCount;
        if (!output_.skip(headed_->sampleBytes) ||
            !output_.extend(headed_->head.size() + headed_->sampleBytes + headed_->tail.size())) {
            reason_ = output_.failure();
            return std::nullopt;
        }
        return headed_->head.size();
    }
    const size_t frameBytes = static_cast<size_t>(shape_.samples.bytes) * static_cast<size_t>(shape_.channelCount);
    // libsndfile is handed every frame, all silence, from one buffer; it passes the bytes on as
    // they are, and the I/O skips them.
    std::vector<uint8_t> silence(std::max<size_t>(1, (size_t{1} << 20) / frameBytes) * frameBytes);
    for (uint64_t left = shape_.frameCount - framesWritten_; left > 0;) {
        const size_t frames = static_cast<size_t>(std::min<uint64_t>(left, silence.size() / frameBytes));
        io_->passOver(silence.data(), silence.data() + frames * frameBytes);
        const Status status = writeFrames(silence.data(), frames);
        io_->passedOver();
        if (failed(status)) return std::nullopt;
        left -= frames;
    }
    const std::optional<uint64_t> offset = io_->passedAt();
    const uint64_t bytes = shape_.frameCount * frameBytes;
    if (!offset || io_->passedBytes() != bytes) {
        reason_ = "libsndfile does not hold the samples in one run as given";
        return std::nullopt;
    }
    if (!output_.extend(*offset + bytes)) {
        reason_ = output_.failure();
        return std::nullopt;
    }
    return offset;
}

bool SoundFileWriter::finish(std::string* why) {
    if (!open()) {
        *why = reason_;
        return false;
    }
    if (headed_) return finishHeaded(why);
    // FLAC and MPEG files get their headers with the first samples: an empty sound gets them now.
    // (Ogg Vorbis has its headers already, and another set would make the file unreadable.)
    const int major = written_->majorFormat;
    if (framesWritten_ == 0 && (major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG)) sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    if (!close(why)) return false;
    if (written_->majorFormat == SF_FORMAT_AIFF && storedBytesPerSample(sampleFormat()) == 1 &&
        !mendAiffFrameCount(path_, framesWritten_, static_cast<uint64_t>(shape_.channelCount), why))
        return false;
    if (cuesKept() == 0) return true;
    if (written_->cues == CueKeeping::RiffChunks) return appendRiffCues(path_, cues_, why);
    if (written_->cues == CueKeeping::Id3Chapters)
        return prependId3Chapters(path_, cues_, shape_.frameRate, framesWritten_, why);
    return appendAiffMarkers(path_, cues_, why);
}

bool SoundFileWriter::finishHeaded(std::string* why) {
    if (!pending_.empty() || framesWritten_ > shape_.frameCount) {
        *why = "the samples end inside a frame, or pass the sound's length";
        output_.finish(&reason_);
        return false;
    }
    // Fewer frames than the shape said: the head says how many there are, where it can be
    // rewritten (a stream has passed it on already).
    if (framesWritten_ != shape_.frameCount) {
        const HeadedLayout written = headedLayout(*written_, shape_, framesWritten_, cues_);
        if (streamFd_ >= 0 || !output_.seek(0) || !output_.write(written.head.data(), written.head.size()) ||
            !output_.seek(written.head.size() + written.sampleBytes)) {
            *why = streamFd_ >= 0 ? "the sound ended after " + std::to_string(framesWritten_) + " of the " +
                                        std::to_string(shape_.frameCount) + " frames its header states"
                                  : output_.failure();
            output_.finish(&reason_);
            return false;
        }
        headed_->tail = written.tail;
    } else if (!output_.seek(headed_->head.size() + headed_->sampleBytes)) {
        *why = output_.failure();
        output_.finish(&reason_);
        return false;
    }
    if (!output_.write(headed_->tail.data(), headed_->tail.size())) {
        *why = output_.failure();
        output_.finish(&reason_);
        return false;
    }
    return output_.finish(why);
}

bool SoundFileWriter::close(std::string* why) {
    if (file_ == nullptr) return true;
    const int result = sf_close(file_);
    file_ = nullptr;
    // The file's own failure (a full disk...) says more than libsndfile's account of it.
    std::string failure;
    const bool written = output_.finish(&failure);
    if (why != nullptr) *why = !written ? failure : result != 0 ? sf_error_number(result) : "";
    return written && result == 0;
}

}  // namespace vorahost
