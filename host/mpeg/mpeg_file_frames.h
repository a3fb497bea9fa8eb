// The audio frames of an MPEG audio file as a lossless copy takes them: where each lies, which
// frame is a tag frame rather than sound (a Xing/Info frame, with or without LAME's extension,
// or a VBRI frame), and what the frames hold. ID3v2 tags before the frames, ID3v1 and APE tags
// after them and bytes between them that are no frames are left out.
//
// What a copy may not take, as facts for the caller to word (copyObstacle): no frames at all,
// Layer I, free-format frames (whose length the plug-in's frame scanner cannot find), a stream
// whose layer, version or rate changes, and a LAME tag whose delay differs from the one that an
// import of the copied frames assumes (the copy would play shifted by the difference).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/mpeg/frame_index.h"

namespace vorahost {

enum class MpegTagFrame { kNone, kXingInfo, kVbri };

struct MpegFileFrames {
    MpegFrameIndex index;         // every frame of the file, a tag frame included
    uint64_t walkStart = 0;       // the file offset of index position 0 (after an ID3v2 tag)
    MpegTagFrame tagFrame = MpegTagFrame::kNone;
    size_t firstAudioFrame = 0;   // 1 after a tag frame
    uint64_t audioFrames = 0;
    uint64_t audioBytes = 0;
    bool constantBitRate = true;  // every audio frame of one bit rate
    int32_t kbps = 0;             // of the first audio frame
    // The audio frames in the file, each run of adjoining frames as (offset, length).
    std::vector<std::pair<uint64_t, uint64_t>> runs;
    // The decoded samples (per channel) before the sound that an import of the copied frames
    // drops (the layer's rule for frames without a tag), and what the file's tag states instead.
    uint32_t assumedStart = 0;
    bool tagStatesDelay = false;
    uint32_t statedStart = 0;     // the tag's delay plus the decoder's
    // Sample frames of sound the copied frames hold after assumedStart: the tag's length where it
    // has one, otherwise all the frames decode to after the assumed delay.
    uint64_t soundFrames = 0;
};

// kVoraStatus_Ok with the frames (possibly none), or the file's failure to open or read.
Status walkMpegFile(const std::string& path, MpegFileFrames* frames);

enum class MpegCopyObstacle { kNone, kNoFrames, kLayerOne, kFreeFormat, kStreamChanges, kDelayDiffers };
MpegCopyObstacle copyObstacle(const MpegFileFrames& frames);

}  // namespace vorahost
