/*
 * Copies MPEG audio frames out of a file without decoding them. The walk in prepareMpegFrameCopy
 * comes first, since both the record and the stream are built from its result, and it also turns
 * the file's chapters into cues. The stream joins the runs of frames end to end and leaves out the
 * bytes between them. A conversion then hands that same stream on, unless an option asks for
 * something that needs encoding.
 */
#include "host/codecs/mpeg_frame_copy.h"

#include <algorithm>
#include <cstring>

#include "host/codecs/convert_stream.h"
#include "host/codecs/id3_chapters.h"
#include "host/dictionary.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// The runs of frames of a file, read through one file stream, as one stream.
class FrameRunStream final : public ByteStream {
public:
    FrameRunStream(const MpegFrameCopy& copy, std::function<void(uint64_t, uint64_t)> progress)
        : ByteStream("copied frames"), file_(makeHostObject<FileStream>(copy.path)), runs_(copy.frames.runs),
          length_(copy.frames.audioBytes), progress_(std::move(progress)) {
        // A run is a file offset and a length; its start is the sum of the lengths before it. Runs
        // {100, 50} and {400, 30} start at 0 and 50.
        uint64_t at = 0;
        for (const auto& run : runs_) {
            starts_.push_back(at);
            at += run.second;
        }
    }

    Status readRaw(void* buffer, uint32_t count, uint32_t* got) override {
        *got = 0;
        if (position_ >= length_) return kVoraStatus_EndOfData;
        // The file is opened at the first read, so a failure to open it comes back as that read's
        // status.
        if (!file_->isOpen()) {
            if (Status status = file_->openRaw(0, 0); status != kVoraStatus_Ok) return status;
        }
        // The run that holds the position, and as much of it as is asked for.
        const size_t run = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), position_) - starts_.begin()) - 1;
        // With runs {100, 50} and {400, 30}, position 60 lies 10 bytes into the second run: the
        // read starts at file offset 410 and gives at most 20 bytes. A read stops at its run's
        // end, so a caller may get fewer bytes than it asked for and must read again.
        const uint64_t inRun = position_ - starts_[run];
        const auto wanted = static_cast<uint32_t>(std::min<uint64_t>(count, runs_[run].second - inRun));
        Status status = file_->seekRaw(runs_[run].first + inRun);
        if (status == kVoraStatus_Ok) status = file_->readRaw(buffer, wanted, got);
        // The file is shorter than it was when it was walked.
        if (status == kVoraStatus_EndOfData) return kVoraStatus_EndOfData;
        if (status != kVoraStatus_Ok) return status;
        // Advances by what was delivered, not by what was wanted, so that the next read resumes at
        // the right byte after a short one.
        position_ += *got;
        if (progress_) progress_(position_, length_);
        return kVoraStatus_Ok;
    }
    Status seekRaw(uint64_t position) override {
        // Takes any position; one at or past the end shows as EndOfData at the next read.
        position_ = position;
        return kVoraStatus_Ok;
    }
    uint64_t positionRaw() const override { return position_; }
    Status endRaw(uint64_t* end) override {
        *end = length_;
        return kVoraStatus_Ok;
    }

private:
    Ref<FileStream> file_;
    std::vector<std::pair<uint64_t, uint64_t>> runs_;
    std::vector<uint64_t> starts_;  // of each run in the stream
    uint64_t length_;
    std::function<void(uint64_t, uint64_t)> progress_;
    uint64_t position_ = 0;
};

}  // namespace

Status prepareMpegFrameCopy(const std::string& path, MpegFrameCopy* copy) {
    copy->path = path;
    copy->cues.clear();
    Status status = walkMpegFile(path, &copy->frames);
    // A file without audio frames returns here with the walk's Ok status and no cues.
    if (status != kVoraStatus_Ok || copy->frames.audioFrames == 0) return status;
    // Chapter times are on the sound's own time line, which the copied frames keep.
    const auto rate = static_cast<uint64_t>(copy->frames.index.sampleRate());
    for (const Id3Chapter& chapter : readId3Chapters(path)) {
        // Rounds down: 1500 ms at 44100 is frame 66150. A chapter that starts at or after the
        // sound's end is dropped below.
        const uint64_t frame = chapter.startMs * rate / 1000;
        if (frame < copy->frames.soundFrames) copy->cues.push_back({static_cast<uint32_t>(frame), chapter.title});
    }
    return kVoraStatus_Ok;
}

bool isCopiedMpegFrames(const SoundFormatRecord& record) {
    return record.compressorId == kCompressorId_RuxMpeg && record.sampleType == kSampleType_RUX;
}

SoundFormatRecord copiedFramesRecord(const MpegFileFrames& frames) {
    SoundFormatRecord record;
    std::memset(&record, 0, sizeof record);
    const MpegFrameIndex& index = frames.index;
    // Larger sizes are capped at INT32_MAX, as a plain cast could turn them negative.
    const auto bytes = static_cast<int32_t>(std::min<uint64_t>(frames.audioBytes, INT32_MAX));
    const auto length = static_cast<int32_t>(std::min<uint64_t>(frames.soundFrames, INT32_MAX));
    record.dataLength = bytes;
    record.dataEnd = bytes;
    record.frameCount = length;
    record.frameEnd = length;
    record.frameRate = index.sampleRate();
    record.channelCount = index.channelsChange() ? 2 : index.channels();
    record.compressorId = kCompressorId_RuxMpeg;
    record.sampleType = kSampleType_RUX;
    record.bitsPerSample = 0;
    record.bytesPerSample = 2;
    record.bytesPerFrame = 2 * record.channelCount;
    // One kbps is 125 bytes a second, so 128 kbps gives 16000. The mean of 1000000 bytes over
    // 441000 frames at 44100 is 100000; its product needs 64 bits. A length of 0 takes the first
    // branch, which keeps it out of the division.
    record.byteRate = frames.constantBitRate || length == 0
                          ? frames.kbps * 125
                          : static_cast<int32_t>(static_cast<uint64_t>(bytes) * static_cast<uint64_t>(record.frameRate) /
                                                 static_cast<uint64_t>(length));
    record.compressorData.rux.compressedLength = bytes;
    return record;
}

Status passCopiedFrames(const SoundFormatRecord& source, IVoraByteStream* sourceStream, IVoraKeyedDictionary* options,
                        SoundFormatRecord* target, IVoraByteStream** stream) {
    auto option = [&](const char* key) { return options ? readInteger(options, key).value_or(0) : 0; };
    const int32_t rate = option(kPrefKey_PrefFrameRate), channels = option(kOptionKey_ChannelCount);
    // A rate, channel count or bit rate of 0 counts as not asked for, but a stated VBR quality is
    // refused even when it is 0. On refusal, target and stream are left untouched.
    if ((rate != 0 && rate != source.frameRate) || (channels != 0 && channels != source.channelCount) ||
        option(kOptionKey_MpegBitRate) != 0 || (options && readInteger(options, kOptionKey_MpegVbrQuality)))
        return kVoraStatus_Unsupported;
    *target = source;
    target->dataOffset = 0;
    // The caller gets a reference of its own to release, apart from the one held on sourceStream.
    sourceStream->AddRef();
    *stream = sourceStream;
    return kVoraStatus_Ok;
}

Ref<ByteStream> openCopiedFrames(const MpegFrameCopy& copy, std::function<void(uint64_t, uint64_t)> progress) {
    Ref<FrameRunStream> stream = makeHostObject<FrameRunStream>(copy, std::move(progress));
    stream->openRaw(0, 0);
    return Ref<ByteStream>(std::move(stream));
}

}  // namespace vorahost
