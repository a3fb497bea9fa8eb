#include "host/format_completion.h"

#include "host/host_status.h"
#include "platform/ids.h"

namespace vorahost {

bool isUncompressedRux(const SoundFormatRecord& record) {
    if (record.bytesPerFrame <= 0 || record.frameCount < 0) return false;
    return static_cast<int64_t>(record.dataLength) ==
           static_cast<int64_t>(record.frameCount) * static_cast<int64_t>(record.bytesPerFrame);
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
