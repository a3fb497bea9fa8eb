#include "host/format_completion.h"

#include "host/host_status.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// Layers I and II: the filter bank of encoder and decoder (Layer III adds more).
constexpr uint64_t kShortestCodecDelaySamples = 481;

}  // namespace


bool isUncompressedRux(const SoundFormatRecord& record) {
    if (record.bytesPerFrame <= 0 || record.frameCount < 0) return false;
    const uint64_t bytesPerFrame = static_cast<uint64_t>(record.bytesPerFrame);
    const uint64_t pcmBytes = static_cast<uint64_t>(record.frameCount) * bytesPerFrame;
    const uint64_t length = static_cast<uint32_t>(record.dataLength);
    if (length == pcmBytes) return true;
    if (record.frameRate <= 0) return false;
    // The byte rate as the writer stores uncompressed samples' (eight times it, in 32 bits) and the
    // reader reads it back.
    const uint32_t pcmBitRate = static_cast<uint32_t>(static_cast<uint64_t>(record.frameRate) * bytesPerFrame * 8u);
    if (static_cast<uint32_t>(record.byteRate) != pcmBitRate >> 3) return false;
    return length < pcmBytes + kShortestCodecDelaySamples * bytesPerFrame;
}

Status completeFormatRecord(Host&, SoundFormatRecord* record, Guid* compressorId) {
    if (record == nullptr) return kHostStatus_BadArgument;
    Guid* id = compressorId != nullptr ? compressorId : &record->compressorId;
    if (isUncompressedRux(*record)) {
        *id = kNullGuid;
        record->bitsPerSample = static_cast<int32_t>(static_cast<uint32_t>(record->bytesPerSample) * 8u);
    } else {
        *id = kSampleType_RUX;
        record->bitsPerSample = 0;
    }
    return kVoraStatus_Ok;
}

}  // namespace vorahost
