/*
 * Walks an MPEG audio file and gathers what a copy of its frames needs. walkMpegFile skips leading
 * ID3v2 tags, scans the rest through a window into the frame index and sets a tag frame aside.
 * Then measureAudio totals the audio frames, and placeSound, which needs that total, works out the
 * sound's length. Index positions count from walkStart, while the runs hold file offsets.
 * copyObstacle judges the finished result without touching the file.
 */
#include "host/mpeg/mpeg_file_frames.h"

#include <cstring>

#include "host/byte_streams.h"
#include "host/host_status.h"
#include "host/mpeg/sound_extent.h"

namespace vorahost {
namespace {

// Bytes of the ID3v2 tags at `at` and after it: header (10), its syncsafe size, a footer (10)
// when the flags say so. 0 when none begins there.
uint64_t id3v2Length(ByteStream& file, uint64_t at) {
    // Tags may stand one after another: each pass looks for a header where the last tag ended, and
    // the first ten bytes that are none, or cannot be read, end the sum.
    uint64_t total = 0;
    for (;;) {
        uint8_t head[10];
        uint32_t got = 0;
        if (file.seekRaw(static_cast<uint32_t>(at + total)) != kVoraStatus_Ok ||
            file.readRaw(head, sizeof head, &got) != kVoraStatus_Ok || got != sizeof head)
            return total;
        if (std::memcmp(head, "ID3", 3) != 0 || head[3] == 0xFF || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
            return total;
        // Each size byte carries 7 bits: 00 00 02 01 is 2 * 128 + 1 = 257, so that tag takes 267
        // bytes, or 277 with a footer.
        const uint64_t size = static_cast<uint64_t>(head[6]) << 21 | static_cast<uint64_t>(head[7]) << 14 |
                              static_cast<uint64_t>(head[8]) << 7 | head[9];
        total += 10 + size + ((head[5] & 0x10) ? 10 : 0);
    }
}

// Whether frame 0 of the walk is a VBRI frame (Fraunhofer's tag frame): the tag sits 32 bytes
// after the header, whatever the channel mode.
bool isVbriFrame(ByteStream& window, const MpegFrameEntry& frame) {
    uint8_t tag[4];
    uint32_t got = 0;
    // The tag ends at 4 + 32 + 4 = 40 bytes, so a shorter frame cannot hold it and the read would
    // run into the next one.
    if (frame.length < 40 || window.seekRaw(frame.position + 36) != kVoraStatus_Ok ||
        window.readRaw(tag, sizeof tag, &got) != kVoraStatus_Ok || got != sizeof tag)
        return false;
    return std::memcmp(tag, "VBRI", 4) == 0;
}

void measureAudio(MpegFileFrames* frames) {
    const MpegFrameIndex& index = frames->index;
    const uint32_t firstRateBits = index.frame(frames->firstAudioFrame).header >> 12 & 15;
    frames->kbps = describeMpegHeader(index.frame(frames->firstAudioFrame).header).bitrateKbps;
    for (size_t i = frames->firstAudioFrame; i < index.frameCount(); ++i) {
        const MpegFrameEntry& frame = index.frame(i);
        const uint64_t at = frames->walkStart + frame.position;
        // Frames that touch are merged: 417 bytes at 1000 and 417 at 1417 become one run (1000,
        // 834). Skipped bytes between frames start a new run.
        if (!frames->runs.empty() && frames->runs.back().first + frames->runs.back().second == at)
            frames->runs.back().second += frame.length;
        else
            frames->runs.emplace_back(at, frame.length);
        frames->audioBytes += frame.length;
        if ((frame.header >> 12 & 15) != firstRateBits) frames->constantBitRate = false;
    }
    frames->audioFrames = index.frameCount() - frames->firstAudioFrame;
}

// Where the sound lies in the decoded frames: by the layer's rule, and by the tag if it says.
void placeSound(MpegFileFrames* frames) {
    const MpegFrameIndex& index = frames->index;
    const bool layer3 = index.layer() == 3;
    frames->assumedStart = layer3 ? kRuxCodecDelaySamples : kPolyphaseDelaySamples;
    const uint64_t decoded = frames->audioFrames * index.samplesPerFrame();
    const MpegEncoderTag& tag = index.encoderTag();
    // Without an encoder tag only the assumed start is taken off, so any padding at the end counts
    // as sound. With one, its delay and padding replace that: 100 frames of 1152 samples, delay
    // 576 and padding 1104 leave 115200 - 1680 = 113520.
    uint64_t trimmed = frames->assumedStart;
    if (tag.present) {
        frames->tagStatesDelay = true;
        frames->statedStart = tag.delay + kLayer3DecoderDelaySamples;
        trimmed = static_cast<uint64_t>(tag.delay) + tag.padding;
    }
    // The subtraction is unsigned and would wrap for a very short stream; the 0 given instead
    // makes copyObstacle answer kNoFrames.
    frames->soundFrames = decoded > trimmed ? decoded - trimmed : 0;
}

}  // namespace

Status walkMpegFile(const std::string& path, MpegFileFrames* frames) {
    *frames = MpegFileFrames{};
    Ref<FileStream> file = makeHostObject<FileStream>(path);
    Status status = file->openRaw(0, 0);
    uint64_t end = 0;
    if (status == kVoraStatus_Ok) status = file->endRaw(&end);
    if (status != kVoraStatus_Ok) return status;
    // The frame index holds 32-bit positions.
    if (end > UINT32_MAX) return kHostStatus_PastFourGiB;
    frames->walkStart = id3v2Length(*file.get(), 0);
    // A tag's stated size can reach past the end of the file. Stopping here keeps end - walkStart
    // below from wrapping and reports a file without frames, not a failure.
    if (frames->walkStart >= end) return kVoraStatus_Ok;
    Ref<WindowStream> window = makeHostObject<WindowStream>(Ref<IVoraByteStream>::share(file.get()),
                                                            static_cast<uint32_t>(frames->walkStart),
                                                            static_cast<uint32_t>(end - frames->walkStart));
    window->openRaw(0, 0);
    if ((status = MpegFrameIndex::scan(window.get(), &frames->index)) != kVoraStatus_Ok) return status;
    const MpegFrameIndex& index = frames->index;
    if (index.empty()) return kVoraStatus_Ok;
    if (index.firstIsInfoFrame()) frames->tagFrame = MpegTagFrame::kXingInfo;
    else if (isVbriFrame(*window.get(), index.frame(0))) frames->tagFrame = MpegTagFrame::kVbri;
    frames->firstAudioFrame = frames->tagFrame == MpegTagFrame::kNone ? 0 : 1;
    // A lone tag frame leaves no audio, and measureAudio reads the first audio frame without
    // checking that it exists.
    if (index.frameCount() <= frames->firstAudioFrame) return kVoraStatus_Ok;
    measureAudio(frames);
    placeSound(frames);
    return kVoraStatus_Ok;
}

MpegCopyObstacle copyObstacle(const MpegFileFrames& frames) {
    const MpegFrameIndex& index = frames.index;
    // The first obstacle that applies is the one reported. The empty case leads, so the later
    // tests only judge an index that holds audio.
    if (frames.audioFrames == 0 || frames.soundFrames == 0) return MpegCopyObstacle::kNoFrames;
    if (index.layer() == 1) return MpegCopyObstacle::kLayerOne;
    if (index.freeFormat()) return MpegCopyObstacle::kFreeFormat;
    if (index.streamEnd().early) return MpegCopyObstacle::kStreamChanges;
    if (frames.tagStatesDelay && frames.statedStart != frames.assumedStart) return MpegCopyObstacle::kDelayDiffers;
    return MpegCopyObstacle::kNone;
}

}  // namespace vorahost
