/*
 * Decides whether a record read from a RUX file describes plain samples or MPEG data, and fills in
 * the compressor id and sample size to match. The record's numbers are tried first; the medium
 * itself is read only when they point to plain samples without matching the length exactly.
 */
#include "host/format_completion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host.h"
#include "host/host_status.h"
#include "host/mpeg/sound_extent.h"
#include "host/mpeg/frame_index.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// Whether the data of the medium at `dataOffset` begins with a chain of MPEG audio frames (the
// first 16 KiB walked).
bool dataStartsWithFrames(const Host::SourceMedium& medium, int32_t dataOffset) {
    // Without a path or bytes there is nothing to look at, and the answer is no, which leaves the
    // record's numbers to decide.
    if (dataOffset < 0 || (medium.path.empty() && !medium.bytes)) return false;
    std::vector<uint8_t> head(16384);
    size_t got = 0;
    if (medium.bytes) {
        if (static_cast<size_t>(dataOffset) < medium.bytes->size()) {
            got = std::min(head.size(), medium.bytes->size() - static_cast<size_t>(dataOffset));
            std::memcpy(head.data(), medium.bytes->data() + dataOffset, got);
        }
    } else if (std::FILE* file = std::fopen(medium.path.c_str(), "rb")) {
        if (std::fseek(file, dataOffset, SEEK_SET) == 0) got = std::fread(head.data(), 1, head.size(), file);
        std::fclose(file);
    }
    // A chain that starts later does not count: the first frame must lie at the very start of the
    // data. An offset past the end or a failed seek leaves got at 0.
    MpegFrameIndex index = MpegFrameIndex::build(head.data(), got);
    return !index.empty() && index.frame(0).position == 0;
}

}  // namespace


bool isUncompressedRux(const SoundFormatRecord& record) {
    if (record.bytesPerFrame <= 0 || record.frameCount < 0) return false;
    const uint64_t bytesPerFrame = static_cast<uint64_t>(record.bytesPerFrame);
    const uint64_t pcmBytes = static_cast<uint64_t>(record.frameCount) * bytesPerFrame;
    // Through 32 bits first, so that a negative dataLength becomes a length of 2 GiB or more
    // instead of a huge 64-bit number.
    const uint64_t length = static_cast<uint32_t>(record.dataLength);
    if (length == pcmBytes) return true;
    if (record.frameRate <= 0) return false;
    // The byte rate as the writer stores uncompressed samples' (eight times it, in 32 bits) and the
    // reader reads it back.
    const uint32_t pcmBitRate = static_cast<uint32_t>(static_cast<uint64_t>(record.frameRate) * bytesPerFrame * 8u);
    if (static_cast<uint32_t>(record.byteRate) != pcmBitRate >> 3) return false;
    // With 1000 frames of 2 bytes, pcmBytes is 2000 and the limit 2000 + 481 x 2 = 2962: 2961
    // bytes still count as samples, 2962 as MPEG data.
    return length < pcmBytes + kShortestCodecDelaySamples * bytesPerFrame;
}

Status completeFormatRecord(Host& host, SoundFormatRecord* record, Guid* compressorId) {
    if (record == nullptr) return kHostStatus_BadArgument;
    Guid* id = compressorId != nullptr ? compressorId : &record->compressorId;
    // Worked out again because isUncompressedRux does not say which of its two tests held. An
    // exact length settles the matter without opening the medium.
    const bool exact = record->bytesPerFrame > 0 && record->frameCount >= 0 &&
                       static_cast<uint32_t>(record->dataLength) ==
                           static_cast<uint64_t>(record->frameCount) * static_cast<uint64_t>(record->bytesPerFrame);
    if (isUncompressedRux(*record) && (exact || !dataStartsWithFrames(host.lastSource(), record->dataOffset))) {
        *id = kNullGuid;
        record->bitsPerSample = static_cast<int32_t>(static_cast<uint32_t>(record->bytesPerSample) * 8u);
    } else {
        *id = kSampleType_RUX;
        record->bitsPerSample = 0;
    }
    return kVoraStatus_Ok;
}

}  // namespace vorahost
