// The sound file reader over libsndfile (the contract is in sound_file_reader.h). Map:
//   StreamIo, FileIo        libsndfile's virtual I/O over a host stream, or over a file through a
//                           buffer of our own
//   OpenSoundFile, decodingOf, openSoundFile, countUnstatedFrames
//                           a file opened, how its samples are delivered, a length counted where
//                           the container states none
//   libsndfileCues, chunkCuesOf, chapterCues, readCues, cutLabel
//                           the cue points: WAV and AIFF from their own chunks, MPEG audio's ID3v2
//                           chapters, others from libsndfile
//   SoundFileStream         the samples as a byte stream, decoded a step of frames at a time
//   SoundFileReader         describe (the input opened once and kept), the IVoraSoundReader
//                           operations, ReadToReceptor; readCopiedFrames for --copy; deliverCues
#include "host/codecs/sound_file_reader.h"

#include <sndfile.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "host/byte_streams.h"
#include "host/codecs/cue_chunks.h"
#include "host/codecs/id3_chapters.h"
#include "host/codecs/mpeg_frame_copy.h"
#include "host/dictionary.h"
#include "host/host_status.h"
#include "host/media_object.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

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
        uint64_t end = 0;
        return of(user).stream_->endRaw(&end) == kVoraStatus_Ok && end <= INT64_MAX ? static_cast<sf_count_t>(end) : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        ByteStream& stream = *of(user).stream_.get();
        sf_count_t base = whence == SEEK_CUR ? tell(user) : whence == SEEK_END ? length(user) : 0;
        if (base < 0 || offset < -base || offset > INT64_MAX - base) return -1;
        if (stream.seekRaw(static_cast<uint64_t>(base + offset)) != kVoraStatus_Ok) return -1;
        return tell(user);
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
    static sf_count_t tell(void* user) {
        return static_cast<sf_count_t>(std::min<uint64_t>(of(user).stream_->positionRaw(), INT64_MAX));
    }

    Ref<ByteStream> stream_;
};

// libsndfile's virtual I/O over a file, through a 1 MiB buffer of our own: libsndfile's own file
// access reads 8 KiB at a time, one system call each, and a long sound costs a hundred times
// fewer calls this way.
class FileIo {
public:
    ~FileIo() {
        if (file_ != nullptr) std::fclose(file_);
    }

    // False with the system's reason when the file cannot be opened.
    bool open(const std::string& path, std::string* reason) {
        file_ = std::fopen(path.c_str(), "rb");
        if (file_ == nullptr) {
            if (reason) *reason = std::strerror(errno);
            return false;
        }
        buffer_.resize(kBufferBytes);
        std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
        return true;
    }
    static SF_VIRTUAL_IO* callbacks() {
        static SF_VIRTUAL_IO io = {&length, &seek, &read, &write, &tell};
        return &io;
    }
    // The open file's descriptor, which others may read at positions (pread moves neither the
    // FILE's position nor its buffer).
    int descriptor() const { return fileno(file_); }

private:
    static constexpr size_t kBufferBytes = 1 << 20;

    static std::FILE* of(void* user) { return static_cast<FileIo*>(user)->file_; }
    static sf_count_t length(void* user) {
        struct stat about;
        return fstat(fileno(of(user)), &about) == 0 ? static_cast<sf_count_t>(about.st_size) : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        if (fseeko(of(user), static_cast<off_t>(offset), whence) != 0) return -1;
        return tell(user);
    }
    static sf_count_t read(void* buffer, sf_count_t count, void* user) {
        return static_cast<sf_count_t>(std::fread(buffer, 1, static_cast<size_t>(count), of(user)));
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* user) { return static_cast<sf_count_t>(ftello(of(user))); }

    std::vector<char> buffer_;  // the FILE's buffer, released after the FILE is closed
    std::FILE* file_ = nullptr;
};

// An open libsndfile handle and the I/O it reads through (closed after the handle).
struct OpenSoundFile {
    std::unique_ptr<FileIo> fileIo;
    std::unique_ptr<StreamIo> streamIo;
    SndfileHandle handle;
    SNDFILE* get() const { return handle.get(); }
};

// How a file's samples are decoded into the delivered ones. Integer files of 16 bits or fewer
// deliver 16-bit samples; deeper integer files 32-bit ones, as they are. Floating-point files
// deliver 32-bit samples scaled from full scale (1.0) to the 32-bit range: libsndfile's own
// float-to-integer read takes the floats as integers (a sound at -6 dBFS reads as 0 and 1) or,
// with its scaling switched on, normalises to the file's peak, neither of which keeps the level.
// Lossy codecs (Vorbis, Opus, MPEG audio) decode to floats inside libsndfile, which scales them
// to 16 bits at their true level.
enum class Decoding { kShorts, kInts, kFloats };

Decoding decodingOf(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_DWVW_24:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32:
        return Decoding::kInts;
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return Decoding::kFloats;
    default:
        return Decoding::kShorts;
    }
}

int32_t deliveredBits(int format) { return decodingOf(format) == Decoding::kShorts ? 16 : 32; }

// What makes a WAV or RF64 file one that libsndfile must not be given, or empty. The walk reads
// the chunk heads through the same I/O, at most 1 MiB into the file, and leaves the position at
// the start.
//  - A LIST subchunk sized within 16 bytes of 2^32: libsndfile (1.2) adds that size to a 32-bit
//    count of the chunk's bytes, which wraps back to where it was, and its header parse loops for
//    ever. Such a size states more than the file could hold past it: the file is damaged there.
//  - A RIFF data chunk that states 0x7FFFF000 or 0xFFFFFFFF bytes (what sox and ffmpeg write when
//    they write a WAV into a pipe and cannot come back to state its length) while the file holds
//    more after it: libsndfile would read only the stated bytes, and the rest of the sound would
//    be lost without a word.
std::string wavRefusal(SF_VIRTUAL_IO* io, void* user) {
    auto u32 = [](const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24; };
    auto readAt = [&](sf_count_t at, uint8_t* bytes, sf_count_t count) {
        return io->seek(at, SEEK_SET, user) == at && io->read(bytes, count, user) == count;
    };
    constexpr sf_count_t kWalked = 1 << 20;
    constexpr uint32_t kWrapping = 0xFFFFFFF0u;
    uint8_t head[12];
    std::string why;
    if (readAt(0, head, 12) && (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0) &&
        std::memcmp(head + 8, "WAVE", 4) == 0) {
        const bool riff = std::memcmp(head, "RIFF", 4) == 0;
        uint8_t chunk[8];
        for (sf_count_t at = 12; why.empty() && at < kWalked && readAt(at, chunk, 8);) {
            const uint32_t size = u32(chunk + 4);
            if (std::memcmp(chunk, "LIST", 4) == 0) {
                // libsndfile reads the parts after the list's type, and where it does not know the
                // type, from the type itself on: both walks are taken.
                for (sf_count_t first : {at + 12, at + 8})
                    for (sf_count_t sub = first, end = at + 8 + size; why.empty() && sub + 8 <= end && sub < kWalked;) {
                        if (!readAt(sub, chunk, 8)) break;
                        const uint32_t subSize = u32(chunk + 4);
                        if (subSize >= kWrapping)
                            why = "a LIST chunk of the WAV file is damaged (a part of it states a size past any file)";
                        sub += 8 + sf_count_t{subSize} + (subSize & 1);
                    }
            } else if (riff && std::memcmp(chunk, "data", 4) == 0 && (size == 0x7FFFF000u || size == 0xFFFFFFFFu) &&
                       io->get_filelen(user) > at + 8 + sf_count_t{size} + 1) {
                why = "its data chunk states " + std::to_string(size) +
                      " bytes, as a WAV written into a pipe does, and the file holds more sound after them "
                      "(give it as FLAC, which is read to its end, or as a WAV file that states its length)";
            }
            at += 8 + sf_count_t{size} + (size & 1);
        }
    }
    io->seek(0, SEEK_SET, user);
    return why;
}

Status refused(const std::string& why, std::string* reason) {
    if (reason) *reason = why;
    return kHostStatus_CannotOpen;
}

// Opens a file by path, or any other medium through the virtual I/O.
Status openSoundFile(const std::string& path, const MediaObject* medium, OpenSoundFile* file, SF_INFO* info,
                     std::string* reason) {
    std::memset(info, 0, sizeof *info);
    if (medium == nullptr || medium->isFile()) {
        file->fileIo = std::make_unique<FileIo>();
        if (!file->fileIo->open(medium ? medium->path() : path, reason)) return kHostStatus_CannotOpen;
        if (const std::string why = wavRefusal(FileIo::callbacks(), file->fileIo.get()); !why.empty()) return refused(why, reason);
        file->handle.reset(sf_open_virtual(FileIo::callbacks(), SFM_READ, info, file->fileIo.get()));
    } else {
        file->streamIo = std::make_unique<StreamIo>(medium->newStream());
        if (file->streamIo->open() != kVoraStatus_Ok) {
            if (reason) *reason = "the medium cannot be opened for reading";
            return kHostStatus_CannotOpen;
        }
        if (const std::string why = wavRefusal(StreamIo::callbacks(), file->streamIo.get()); !why.empty())
            return refused(why, reason);
        file->handle.reset(sf_open_virtual(StreamIo::callbacks(), SFM_READ, info, file->streamIo.get()));
    }
    if (!file->handle) {
        if (reason) *reason = sf_strerror(nullptr);
        return kHostStatus_CannotOpen;
    }
    // Samples of lossy codecs beyond full scale clip rather than wrap when read as integers.
    sf_command(file->get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return kVoraStatus_Ok;
}

// A sound whose container does not state its length (FLAC written to a pipe, whose header says 0
// samples, and which libsndfile reports as the largest count): its frames are counted by reading
// it to its end, and it is read from its start again (opened again where it cannot seek back).
Status countUnstatedFrames(const std::string& path, const MediaObject* medium, OpenSoundFile* file, SF_INFO* info,
                           std::string* reason) {
    if (info->frames != SF_COUNT_MAX) return kVoraStatus_Ok;
    constexpr sf_count_t kStep = 16384;
    std::vector<short> scratch(static_cast<size_t>(kStep) * static_cast<size_t>(std::max(info->channels, 1)));
    sf_count_t counted = 0;
    for (sf_count_t n; (n = sf_readf_short(file->get(), scratch.data(), kStep)) > 0;) counted += n;
    if (sf_error(file->get()) != SF_ERR_NO_ERROR) {
        if (reason) *reason = std::string("reading it to its end to count its frames: ") + sf_strerror(file->get());
        return kHostStatus_IoError;
    }
    if (sf_seek(file->get(), 0, SEEK_SET) != 0) {
        file->handle.reset();  // closed before the I/O it reads through
        *file = OpenSoundFile();
        Status status = openSoundFile(path, medium, file, info, reason);
        if (status != kVoraStatus_Ok) return status;
    }
    info->frames = counted;
    return kVoraStatus_Ok;
}

// The cue points libsndfile found, in the file's order: positions are the cues' sample offsets
// (the frame in the sound), labels the texts it found for them (AIFF marker names and others).
std::vector<SoundFileCue> libsndfileCues(SNDFILE* file) {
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

// The cue points of a file read from its chunks by `parse`, beside libsndfile, from the same
// medium, or from the file that libsndfile has open (`fd`).
using ChunkParser = std::optional<std::vector<SoundFileCue>> (*)(const ReadAt&, uint64_t);
std::optional<std::vector<SoundFileCue>> chunkCuesOf(ChunkParser parse, int fd, const MediaObject* medium) {
    if (medium != nullptr && !medium->isFile()) {
        Ref<ByteStream> stream = medium->newStream();
        uint64_t end = 0;
        if (stream->openRaw(0, 0) != kVoraStatus_Ok || stream->endRaw(&end) != kVoraStatus_Ok) return std::nullopt;
        std::optional<std::vector<SoundFileCue>> cues = parse(
            [&](uint64_t offset, void* buffer, size_t size) {
                if (stream->seekRaw(offset) != kVoraStatus_Ok) return false;
                for (size_t done = 0; done < size;) {
                    uint32_t got = 0;
                    const auto ask = static_cast<uint32_t>(std::min<size_t>(size - done, 1 << 20));
                    if (stream->readRaw(static_cast<uint8_t*>(buffer) + done, ask, &got) != kVoraStatus_Ok || got == 0)
                        return false;
                    done += got;
                }
                return true;
            },
            end);
        (void)stream->closeRaw();
        return cues;
    }
    if (fd < 0) return std::nullopt;
    struct stat about;
    std::optional<std::vector<SoundFileCue>> cues;
    if (fstat(fd, &about) == 0) {
        cues = parse(
            [&](uint64_t offset, void* buffer, size_t size) {
                for (size_t done = 0; done < size;) {
                    const ssize_t n = ::pread(fd, static_cast<uint8_t*>(buffer) + done, size - done,
                                              static_cast<off_t>(offset + done));
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) return false;
                    done += static_cast<size_t>(n);
                }
                return true;
            },
            static_cast<uint64_t>(about.st_size));
    }
    return cues;
}

// The ID3v2 chapters of an MPEG audio file as cue points, those that begin within the sound, as
// an export with --copy takes them: the decoder's output is the same gapless sound that the
// copied frames hold.
std::vector<SoundFileCue> chapterCues(const std::string& path, const SF_INFO& info) {
    std::vector<SoundFileCue> cues;
    for (const Id3Chapter& chapter : readId3Chapters(path)) {
        const uint64_t frame = uint64_t{chapter.startMs} * static_cast<uint64_t>(info.samplerate) / 1000;
        if (frame < static_cast<uint64_t>(info.frames) && frame <= UINT32_MAX) cues.push_back({static_cast<uint32_t>(frame), chapter.title});
    }
    return cues;
}

// The sound's cue points in the file's order. WAV and AIFF files are read from their own chunks,
// since libsndfile gives none past 2500 cue points and drops long WAV labels; MPEG audio files'
// chapters from their ID3v2 tag (from a file: TagLib reads files); other containers through
// libsndfile.
std::vector<SoundFileCue> readCues(const std::string& path, const OpenSoundFile& file, const SF_INFO& info,
                                   const MediaObject* medium) {
    const int container = info.format & SF_FORMAT_TYPEMASK;
    if (container == SF_FORMAT_MPEG && medium == nullptr) return chapterCues(path, info);
    ChunkParser parse = nullptr;
    if (container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64) parse = readRiffCues;
    if (container == SF_FORMAT_AIFF) parse = readAiffMarkers;
    if (parse != nullptr) {
        const int fd = file.fileIo ? file.fileIo->descriptor() : -1;
        if (std::optional<std::vector<SoundFileCue>> cues = chunkCuesOf(parse, fd, medium)) return *std::move(cues);
    }
    return libsndfileCues(file.get());
}

}  // namespace

std::string cutLabel(const std::string& label, size_t limit) {
    if (label.size() <= limit) return label;
    auto continues = [&](size_t at) { return (static_cast<unsigned char>(label[at]) & 0xC0) == 0x80; };
    size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && continues(cut); ++back) --cut;
    if (continues(cut)) cut = limit;
    return label.substr(0, cut);
}

namespace {

// The samples of an open file as a byte stream, decoded a step of frames at a time as they are
// read. A sound may be longer than 4 GiB of delivered samples: host code reads it to its end
// through the 64-bit raw methods.
class SoundFileStream final : public ByteStream {
public:
    // `lengthExact`: the file states its length, so that an end before it is the file cut short
    // while it was read; libsndfile's length of an MPEG audio file is an estimate, and its end is
    // wherever the frames end.
    SoundFileStream(OpenSoundFile file, Decoding decoding, int32_t channels, int64_t frames, bool lengthExact)
        : ByteStream("sound file stream"), file_(std::move(file)), decoding_(decoding), channels_(channels),
          bytesPerFrame_(static_cast<uint32_t>(channels) * (decoding == Decoding::kShorts ? 2u : 4u)),
          length_(static_cast<uint64_t>(frames) * bytesPerFrame_), lengthExact_(lengthExact) {}

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= length_) return kVoraStatus_EndOfData;
        count = static_cast<uint32_t>(std::min<uint64_t>(count, length_ - position_));
        auto* out = static_cast<uint8_t*>(buffer);
        while (*got < count) {
            if (pendingAt_ == pendingSize_) {
                Status status = decodeStep();
                if (status != kVoraStatus_Ok) {
                    if (*got == 0) return status;
                    break;
                }
            }
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count - *got, pendingSize_ - pendingAt_));
            std::memcpy(out + *got, pending_ + pendingAt_, n);
            pendingAt_ += n;
            *got += n;
        }
        position_ += *got;
        if (progress_) progress_(position_, length_);
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint64_t position) override {
        const uint64_t frame = position / bytesPerFrame_;
        if (frame > INT64_MAX || sf_seek(file_.get(), static_cast<sf_count_t>(frame), SEEK_SET) < 0) return kHostStatus_IoError;
        pendingAt_ = pendingSize_ = 0;
        position_ = frame * bytesPerFrame_;
        // A position inside a frame: that frame is decoded and its first bytes skipped.
        const uint64_t within = position - position_;
        if (within != 0) {
            Status status = decodeStep();
            if (status != kVoraStatus_Ok) return status;
            pendingAt_ = static_cast<size_t>(std::min<uint64_t>(within, pendingSize_));
            position_ = position;
        }
        return kVoraStatus_Ok;
    }
    uint64_t positionRaw() const override { return position_; }
    void setProgressObserver(SoundFileReader::ProgressObserver observer) { progress_ = std::move(observer); }
    Status endRaw(uint64_t* end) override {
        *end = length_;
        return kVoraStatus_Ok;
    }

private:
    static constexpr sf_count_t kStepFrames = 4096;

    // Decodes the next step into the typed buffer and points the pending bytes at it: on a
    // little-endian machine the buffer's bytes are the delivered ones, on a big-endian one each
    // sample is turned around first.
    Status decodeStep() {
        const size_t samples = static_cast<size_t>(kStepFrames) * static_cast<size_t>(channels_);
        sf_count_t frames = 0;
        if (decoding_ == Decoding::kShorts) {
            shorts_.resize(samples);
            frames = sf_readf_short(file_.get(), shorts_.data(), kStepFrames);
            if (frames > 0) toLittleEndian(shorts_.data(), static_cast<size_t>(frames) * channels_);
            pending_ = reinterpret_cast<const uint8_t*>(shorts_.data());
        } else {
            ints_.resize(samples);
            if (decoding_ == Decoding::kInts) {
                frames = sf_readf_int(file_.get(), ints_.data(), kStepFrames);
            } else {
                floats_.resize(samples);
                frames = sf_readf_float(file_.get(), floats_.data(), kStepFrames);
                for (size_t i = 0; i < static_cast<size_t>(std::max<sf_count_t>(frames, 0)) * channels_; ++i)
                    ints_[i] = fullScaleToInt32(floats_[i]);
            }
            if (frames > 0) toLittleEndian(ints_.data(), static_cast<size_t>(frames) * channels_);
            pending_ = reinterpret_cast<const uint8_t*>(ints_.data());
        }
        pendingAt_ = 0;
        pendingSize_ = static_cast<size_t>(frames > 0 ? frames : 0) * bytesPerFrame_;
        if (pendingSize_ != 0) return kVoraStatus_Ok;
        if (sf_error(file_.get()) != SF_ERR_NO_ERROR) return kHostStatus_IoError;
        // The sound was announced with its length: ending short of it would leave the rest out.
        return lengthExact_ && position_ < length_ ? kHostStatus_SoundEndedEarly : kVoraStatus_EndOfData;
    }

    // 1.0 is full scale; beyond it the sample clips. A NaN (which a damaged file may hold, and
    // which has no integer value) is silence.
    static int32_t fullScaleToInt32(float x) {
        if (std::isnan(x)) return 0;
        const double v = std::nearbyint(static_cast<double>(x) * 2147483648.0);
        return static_cast<int32_t>(std::min(std::max(v, -2147483648.0), 2147483647.0));
    }

    template <class T>
    static void toLittleEndian(T* samples, size_t count) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        for (size_t i = 0; i < count; ++i) {
            auto u = static_cast<std::make_unsigned_t<T>>(samples[i]);
            std::make_unsigned_t<T> turned = 0;
            for (size_t b = 0; b < sizeof(T); ++b) turned = static_cast<std::make_unsigned_t<T>>(turned << 8 | ((u >> (8 * b)) & 0xFF));
            samples[i] = static_cast<T>(turned);
        }
#else
        (void)samples, (void)count;
#endif
    }

    OpenSoundFile file_;
    Decoding decoding_;
    int32_t channels_;
    uint32_t bytesPerFrame_;
    uint64_t length_;
    bool lengthExact_;
    SoundFileReader::ProgressObserver progress_;
    uint64_t position_ = 0;
    const uint8_t* pending_ = nullptr;
    size_t pendingSize_ = 0;
    size_t pendingAt_ = 0;
    std::vector<short> shorts_;
    std::vector<int> ints_;
    std::vector<float> floats_;
};

// The channel count and rate are libsndfile's; a frame of at most 1024 channels of 32 bits.
bool plausible(const SF_INFO& info) {
    return info.channels >= 1 && info.channels <= 1024 && info.samplerate >= 1 && info.frames >= 0;
}

}  // namespace

struct SoundFileReader::Opened {
    OpenSoundFile file;
    SF_INFO info{};
    std::vector<SoundFileCue> cues;
};

Status SoundFileReader::open(std::shared_ptr<Opened>* opened, std::string* reason) {
    if (described_) {
        *opened = std::move(described_);
        return kVoraStatus_Ok;
    }
    auto made = std::make_shared<Opened>();
    Status status = openSoundFile(path_, medium_.get(), &made->file, &made->info, reason);
    if (status == kVoraStatus_Ok) status = countUnstatedFrames(path_, medium_.get(), &made->file, &made->info, reason);
    if (status != kVoraStatus_Ok) return status;
    if (!plausible(made->info)) return kVoraStatus_Unsupported;
    made->cues = readCues(path_, made->file, made->info, medium_.get());
    *opened = std::move(made);
    return kVoraStatus_Ok;
}

Status SoundFileReader::describe(SoundFileInfo* info, std::string* reason) {
    described_.reset();
    std::shared_ptr<Opened> opened;
    Status status = open(&opened, reason);
    if (status != kVoraStatus_Ok) return status;
    const SF_INFO& sf = opened->info;
    info->frameRate = sf.samplerate;
    info->channelCount = sf.channels;
    info->bitsPerSample = deliveredBits(sf.format);
    info->frameCount = sf.frames;
    info->cues = opened->cues;
    described_ = std::move(opened);
    return kVoraStatus_Ok;
}

Status describeSoundFile(const std::string& path, SoundFileInfo* info, std::string* reason) {
    Ref<SoundFileReader> reader = makeHostObject<SoundFileReader>(path);
    return reader->describe(info, reason);
}

Status SoundFileReader::CountUnderstoodReceptors(int32_t* count) noexcept {
    Status status = instrument().enter("IVoraReader::CountUnderstoodReceptors", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    *count = 1;
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundFileReader::GetUnderstoodReceptor(int32_t index, Guid* receptorId) noexcept {
    Status status = instrument().enter("IVoraReader::GetUnderstoodReceptor", [&] { return std::to_string(index); });
    if (status != kVoraStatus_Ok) return status;
    if (index != 0) return kVoraStatus_Unsupported;
    *receptorId = IVoraReceptorSoundStream::iid;
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundFileReader::SetSource(IVoraUnknown* source) noexcept {
    Status status = instrument().enter("IVoraReader::SetSource", [&] { return label(); });
    if (status != kVoraStatus_Ok) return status;
    MediaObject* media = MediaObject::from(source);
    if (media == nullptr) return kVoraStatus_Unsupported;
    described_.reset();  // of the source before
    if (media->isFile()) {
        path_ = media->path();
        medium_ = nullptr;
    } else {
        medium_ = Ref<MediaObject>::share(media);
    }
    return instrument().answer(kVoraStatus_Ok);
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
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundFileReader::ReadToReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept {
    Status status = instrument().enter("IVoraReader::ReadToReceptor", [&] { return label() + " " + path_; });
    if (status != kVoraStatus_Ok) return status;
    if (receptor == nullptr || receptorId == nullptr) return kHostStatus_BadArgument;
    if (*receptorId != IVoraReceptorSoundStream::iid) return kVoraStatus_ReceptorNotUnderstood;
    auto* sound = static_cast<IVoraReceptorSoundStream*>(receptor);
    if (frameCopy_) return instrument().answer(readCopiedFrames(receptor));

    std::shared_ptr<Opened> opened;
    status = open(&opened, nullptr);
    if (status != kVoraStatus_Ok) return status;
    const SF_INFO& info = opened->info;
    const Decoding decoding = decodingOf(info.format);
    const int32_t bits = deliveredBits(info.format);
    const int64_t bytesPerFrame = static_cast<int64_t>(info.channels) * (bits / 8);
    // A record holds signed 32-bit lengths: a longer sound is described as far as a record can
    // say in whole frames, and its stream delivers all of it (host code reads a stream to its
    // end, which then lies past the record's length).
    const int64_t frameCount = std::min<int64_t>(info.frames, INT32_MAX / bytesPerFrame);
    const int64_t dataLength = frameCount * bytesPerFrame;

    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    record.dataLength = static_cast<int32_t>(dataLength);
    record.dataEnd = record.dataLength;
    record.frameCount = static_cast<int32_t>(frameCount);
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

    const std::vector<SoundFileCue> cues = std::move(opened->cues);
    Ref<SoundFileStream> samples = makeHostObject<SoundFileStream>(std::move(opened->file), decoding, info.channels, info.frames,
                                                                     (info.format & SF_FORMAT_TYPEMASK) != SF_FORMAT_MPEG);
    samples->setProgressObserver(progress_);
    samples->openRaw(0, 0);
    status = sound->SetStream(samples.get());
    if (status != kVoraStatus_Ok) return instrument().answer(status);
    return instrument().answer(deliverCues(receptor, cues));
}

Status SoundFileReader::readCopiedFrames(IVoraReceptor* receptor) {
    auto* sound = static_cast<IVoraReceptorSoundStream*>(receptor);
    SoundFormatRecord record = copiedFramesRecord(frameCopy_->frames);
    if (frameCopy_->frames.audioBytes > INT32_MAX || frameCopy_->frames.soundFrames > INT32_MAX)
        return kVoraStatus_Unsupported;
    const int32_t rates[] = {record.frameRate};
    const int32_t sizes[] = {16};
    Guid sampleTypes[] = {kSampleType_RUX};
    Guid compressors[] = {kCompressorId_RuxMpeg};
    Status status = sound->Negotiate(1, rates, 0, 1, sizes, 1, sampleTypes, 1, compressors);
    if (status == kVoraStatus_Ok) status = sound->SetFormat(&record);
    if (status != kVoraStatus_Ok) return status;
    Ref<ByteStream> frames = openCopiedFrames(*frameCopy_, progress_);
    if ((status = sound->SetStream(frames.get())) != kVoraStatus_Ok) return status;
    return deliverCues(receptor, frameCopy_->cues);
}

// A receptor without an anchor receptor takes the sound without its cue points.
Status SoundFileReader::deliverCues(IVoraReceptor* receptor, const std::vector<SoundFileCue>& cues) {
    Ref<IVoraReceptorAnchor> anchors;
    if (cues.empty() || queryInterface(receptor, &anchors) != kVoraStatus_Ok) return kVoraStatus_Ok;
    const int32_t zero = 0;
    Status status = anchors->Attach(receptor);
    if (status == kVoraStatus_Ok) status = anchors->BeginAnchors(&zero, &zero);
    for (size_t i = 0; i < cues.size() && status == kVoraStatus_Ok; ++i) {
        Ref<KeyedDictionary> anchor = makeHostObject<KeyedDictionary>();
        anchor->setLabel("anchor");
        anchor->putInteger(kAnchorKey_FrameStart, static_cast<int32_t>(cues[i].frame));
        anchor->putString(kAnchorKey_Label, labelLimit_ ? cutLabel(cues[i].label, labelLimit_) : cues[i].label);
        status = anchors->AddAnchor(anchor.get());
    }
    return status == kVoraStatus_Ok ? anchors->EndAnchors() : status;
}

}  // namespace vorahost
