// SoundFileReader: the host's sound reader (IVoraReader) over an audio file, through libsndfile:
// WAV, AIFF, FLAC and whatever else libsndfile reads. A writer (the RUX agent's, in an export)
// is given it as its source and has it read into a sound-stream receptor:
//
//   1. Negotiate: the file's frame rate, the delivered sample size, and for sample type and
//      compressor only the null id (plain samples);
//   2. SetFormat: a record of the delivered samples (see below);
//   3. SetStream: a sound stream of the samples, open for reading, decoded from the file as it is
//      read (nothing is held in memory beyond a step);
//   4. when the file has cue points (WAV cue chunk with its labl texts, read from the chunks
//      themselves, however many; AIFF markers and the like through libsndfile) and the
//      receptor answers QueryInterface for IVoraReceptorAnchor: Attach(receptor),
//      BeginAnchors, one AddAnchor per cue point in the file's order with a dictionary of
//      "Anchor_FrameStart" (the cue's frame) and "Anchor_Label" (its text), EndAnchors.
//
// With a frame copy set (setFrameCopy), the reader delivers an MPEG audio file's frames as they
// are instead (host/codecs/mpeg_frame_copy.h): Negotiate offers the RUX sample type and the MPEG
// compressor, SetFormat states the copied frames, SetStream hands over their bytes, and the
// file's ID3v2 chapters are the cue points.
//
// Delivered samples are the host's uncompressed form: interleaved, signed, little-endian, at the
// file's level: 16 bits for integer files of 16 bits or fewer and for lossy codecs (Vorbis, Opus,
// MPEG audio), 32 bits for deeper integer files and for floating-point files (full scale 1.0
// becomes the 32-bit range, beyond it samples clip); sample type and compressor id null.
// Lengths are 64-bit: a sound longer than a record's signed 32-bit fields can say is announced
// with the most whole frames they hold (dataLength = frameCount x bytesPerFrame still), and its
// stream still delivers every frame; its end (GetEnd, 0xFFFFFFFF at most) then lies past
// dataLength, which is how host code tells the record's length from the sound's.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/host_object.h"
#include "host/media_object.h"
#include "platform/agent_interfaces.h"

namespace vorahost {

struct MpegFrameCopy;

struct SoundFileCue {
    uint32_t frame;
    std::string label;
};

// What a sound file holds, as the reader delivers it.
struct SoundFileInfo {
    int32_t frameRate = 0;
    int32_t channelCount = 0;
    int32_t bitsPerSample = 0;  // of the delivered samples: 16 or 32
    int64_t frameCount = 0;
    std::vector<SoundFileCue> cues;
};

// A label of more than `limit` bytes, cut to at most `limit` before the UTF-8 character that
// would not fit whole (bytes that are not UTF-8 there are cut at the limit itself).
std::string cutLabel(const std::string& label, size_t limit);

// Reads what a file holds; kHostStatus_CannotOpen with libsndfile's reason in *reason.
Status describeSoundFile(const std::string& path, SoundFileInfo* info, std::string* reason = nullptr);

class SoundFileReader final : public HostObject<SoundFileReader, IVoraReader> {
public:
    explicit SoundFileReader(std::string path) : HostObject("sound file reader"), path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // Opens the source (the path, or the medium SetSource gave) and describes what it holds,
    // keeping it open with its cue points for the next ReadToReceptor, which then reads on from
    // there instead of opening it again. kHostStatus_CannotOpen with libsndfile's reason in
    // *reason, kVoraStatus_Unsupported for a channel count or rate beyond reason.
    Status describe(SoundFileInfo* info, std::string* reason = nullptr);

    // Called as the sound stream is read: bytes delivered so far and the stream's length.
    using ProgressObserver = std::function<void(uint64_t done, uint64_t total)>;
    void setProgressObserver(ProgressObserver observer) { progress_ = std::move(observer); }
    // Labels longer than `bytes` reach the receptor cut to at most that many, before a UTF-8
    // character that would not fit whole (a RUX anchor keeps 32 bytes); 0, the default: whole.
    void setLabelLimit(size_t bytes) { labelLimit_ = bytes; }
    // Deliver these frames, copied, rather than the decoded sound of the file.
    void setFrameCopy(std::shared_ptr<const MpegFrameCopy> copy) { frameCopy_ = std::move(copy); }

    // Understands the sound-stream receptor only.
    Status CountUnderstoodReceptors(int32_t* count) noexcept override;
    Status GetUnderstoodReceptor(int32_t index, Guid* receptorId) noexcept override;
    // A file MediaObject names another file to read; a memory or stream MediaObject is read
    // through libsndfile's virtual I/O over a stream of it; anything else is refused.
    Status SetSource(IVoraUnknown* source) noexcept override;
    // The reader has no preferences and no items: kVoraStatus_Unsupported, outputs zeroed.
    Status SetPreferences(IVoraKeyedDictionary* preferences) noexcept override;
    Status GetPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetOption(int32_t key, int32_t* value) noexcept override;
    Status SetOption(int32_t key, int32_t value) noexcept override;
    Status GetItemCount(int32_t* count) noexcept override;
    Status GetItemName(int32_t index, char* name, int32_t* length) noexcept override;
    Status SelectItem(int32_t index) noexcept override;
    // kVoraStatus_ReceptorNotUnderstood for another receptor id, kHostStatus_CannotOpen for a
    // file libsndfile cannot read, kVoraStatus_Unsupported for a channel count or rate beyond
    // reason;
    // otherwise the receptor's first failing status.
    Status ReadToReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept override;
    // The file's bytes: an unopened file stream.
    Status GetSourceStream(IVoraUnknown* source, IVoraByteStream** stream) noexcept override;

    struct Opened;  // an open file, what libsndfile said of it and its cue points

private:
    // The source opened by describe, or opened now; kHostStatus_CannotOpen or
    // kVoraStatus_Unsupported as for describe.
    Status open(std::shared_ptr<Opened>* opened, std::string* reason);
    Status readCopiedFrames(IVoraReceptor* receptor);
    Status deliverCues(IVoraReceptor* receptor, const std::vector<SoundFileCue>& cues);

    std::string path_;
    Ref<MediaObject> medium_;  // a medium that is not a file, read instead of path_
    std::shared_ptr<Opened> described_;  // kept by describe for the next read
    ProgressObserver progress_;
    size_t labelLimit_ = 0;
    std::shared_ptr<const MpegFrameCopy> frameCopy_;
};

}  // namespace vorahost
