// SoundFileWriter: sample bytes as the host delivers them, written into a sound file through
// libsndfile, the counterpart of SoundFileReader. The caller names the type of file (by name, as
// `-t wav` does, or by an output name's extension), the shape of the sound and its cue points;
// the writer then
//
//   - checks before anything is written that the file can hold the sound (an AIFF or AU file
//     describes at most 4 GiB of samples; an Opus file cannot be empty), and makes a WAV file
//     that would pass 4 GiB an RF64 file;
//   - writes the samples as they arrive, in pieces of any size;
//   - keeps the cue points where the type of file can (WAV and RF64 cue and labl chunks, AIFF
//     markers, written by the host itself: see cue_chunks.h) and says how many it kept;
//   - leaves a valid file of its type also for an empty sound.
//
// The samples libsndfile is given: 16-bit samples as they are (straight from the delivered bytes
// when they are little-endian on a little-endian machine), the other sizes widened to 32 bits.
// libsndfile writes the file through a WriteBehindFile, so that the kernel's share of writing it
// runs beside the decoding that delivers the samples.
#pragma once

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/status.h"
#include "host/codecs/headed_sound_file.h"
#include "host/codecs/sound_file_reader.h"
#include "host/sample_layout.h"
#include "host/write_behind_file.h"

namespace vorahost {

// How a type of file keeps cue points (host/codecs/cue_chunks.h).
enum class CueKeeping { None, RiffChunks, AiffMarkers, Id3Chapters };

struct SoundFileType {
    const char* name;        // as -t/--type names it
    const char* aFile;       // for messages: "a WAV file", "an MP3 file"
    const char* extensions;  // those that select it, the first the one an output name gets
    int majorFormat;         // libsndfile's SF_FORMAT_*
    int codec;               // libsndfile's subtype of a lossy codec, else 0 (by the sample size)
    CueKeeping cues;
    uint64_t maxBytes;       // the most bytes the format's sizes can describe, 0: no limit
    bool holdsEmptySound;    // whether libsndfile can make a valid file of no frames
};

// Every type the writer makes, in the order help texts list them.
const std::vector<SoundFileType>& soundFileTypes();
// The type named `name` ("wav", "aiff"...), case-insensitive; null for none.
const SoundFileType* soundFileTypeNamed(const std::string& name);
// The type an output name's extension selects; null for none.
const SoundFileType* soundFileTypeForPath(const std::string& path);
// The extension an output name of the type gets: "wav", "aiff"...
std::string extensionOf(const SoundFileType& type);
// "wav, rf64, w64, ...": the names, for messages.
std::string soundFileTypeNames();

// The frame rate nearest `rate` that files of the type hold (the higher of two as near): Opus
// has five rates, MP3 the nine of MPEG audio, Vorbis goes up to 192 kHz and FLAC to 655350 Hz.
int32_t nearestRateOf(const SoundFileType& type, int32_t rate);
// "8000, 12000, 16000, 24000 or 48000 Hz", "up to 192000 Hz": what the type holds, for messages;
// empty for a type that holds any rate.
std::string ratesOf(const SoundFileType& type);

// The most bytes a RIFF WAVE file describes: its sizes are 32-bit.
inline constexpr uint64_t kRiffMaxBytes = UINT32_MAX;
// Bytes of a WAV file around its samples and cue chunks that libsndfile writes (header, fmt
// chunk, data chunk header, pad), with room to spare.
inline constexpr uint64_t kWavHeaderAllowance = 1024;
// Whether a WAV file of `sampleBytes` of samples and `cueBytes` of cue chunks would pass what its
// sizes describe, so that it must be RF64.
bool wavNeedsRf64(uint64_t sampleBytes, uint64_t cueBytes);

// Whether a file of `type` holds samples of `layout` as they are delivered, one frame after
// another in a single run after its header: 16-bit little-endian samples in a WAV (also one that
// becomes RF64), RF64 or W64 file, on a little-endian machine.
bool holdsDeliveredBytes(const SoundFileType& type, const SampleLayout& samples);

// The sound to write: its format, and the frames it will have.
struct SoundFileShape {
    int32_t frameRate = 0;
    int32_t channelCount = 0;
    SampleLayout samples;
    uint64_t frameCount = 0;
};

class SoundFileWriter {
public:
    // Writes to `path` (created or replaced when the first bytes or finish() come).
    SoundFileWriter(std::string path, const SoundFileType& type, SoundFileShape shape, std::vector<SoundFileCue> cues);
    ~SoundFileWriter();  // closes the file, finished or not
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Whether the file can hold the sound; false with the reason. Nothing is written.
    bool check(std::string* why) const;

    // Writes delivered bytes, whole frames or not; kHostStatus_CannotOpen when libsndfile cannot
    // make the file (reason()), kHostStatus_IoError when it fails to write or the samples would
    // pass what the file describes.
    Status write(const uint8_t* bytes, uint32_t count);
    // Closes the file and adds the cue points; false with the reason.
    bool finish(std::string* why);

    // Whether the writer writes a file of `type` holding `shape` ahead, every byte in order as
    // the samples come (headed_sound_file.h), so that it can go into a pipe as it is made; and
    // whether it does so for some shapes of `type`.
    static bool writesAhead(const SoundFileType& type, const SoundFileShape& shape);
    static bool mayWriteAhead(const SoundFileType& type);
    // Writes into the open descriptor `fd` (a pipe, a device; kept open by the caller) instead of
    // the path, in order; before anything is written, for a type that writesAhead().
    void streamTo(int fd);

    // Whether the file holds the delivered bytes as they are (see holdsDeliveredBytes() below),
    // in a file that others can write into in place.
    bool holdsDeliveredBytes() const;
    // For such a file, before anything is written: writes the file around all of its frames,
    // counted as written but their bytes left to others, and gives it its whole length (a
    // file-size limit shows here). Others then write the delivered bytes in place, frame f at the
    // offset returned + f x bytes per frame, before finish(). nullopt with reason() when the file
    // cannot be made, or holds the samples otherwise.
    std::optional<uint64_t> leaveSamplesInPlace();

    // What is written: the type (RF64 for a WAV that needed it), the sample format, the frames
    // and how many of the cue points the file keeps.
    const SoundFileType& writtenType() const { return *written_; }
    int sampleFormat() const;  // libsndfile's subtype
    // The samples as the file holds them: "16-bit samples", "Vorbis"...
    std::string encoding() const;
    uint64_t framesWritten() const { return framesWritten_; }
    size_t cuesKept() const;
    size_t cuesGiven() const { return cues_.size(); }
    const std::string& reason() const { return reason_; }

private:
    class LibsndfileIo;

    bool open();
    bool openOutput();
    bool close(std::string* why);
    int majorFormat() const;  // libsndfile's container: the type's, or WAVEX for a WAV with a layout
    bool finishHeaded(std::string* why);
    Status writeFrames(const uint8_t* bytes, size_t frames);
    // A type the host writes itself: `samples` delivered samples, as the file stores them.
    Status writeStored(const uint8_t* bytes, size_t samples);

    std::string path_;
    const SoundFileType* written_;
    SoundFileShape shape_;
    std::vector<SoundFileCue> cues_;
    std::optional<HeadedLayout> headed_;  // for a type the host writes itself, else libsndfile writes
    int streamFd_ = -1;
    WriteBehindFile output_;
    std::unique_ptr<LibsndfileIo> io_;  // libsndfile's way into output_
    SNDFILE* file_ = nullptr;  // writing into output_
    std::string reason_;
    std::vector<uint8_t> pending_;  // the start of a frame split between deliveries
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
    std::vector<uint8_t> stored_;  // samples as a headed file stores them
    uint64_t framesWritten_ = 0;
};

}  // namespace vorahost
