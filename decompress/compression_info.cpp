#include "decompress/compression_info.h"

#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "platform/ref.h"
#include "ruxfile/format_record.h"

namespace rux {
namespace {

// The double nearest to 0.001, as a factor.
constexpr double kMilli = 0.001;

int32_t wrappingSum(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrappingProduct(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The bytes value is one conversion of the whole product, not bytesPerFrame times the frames.
void setRange(SoundFormatRecord& record, double start, double end) noexcept {
    const double bytesPerFrame = record.bytesPerFrame;
    record.rangeStartBytes = convertToField((bytesPerFrame * start) * kMilli);
    record.rangeStartFrames = convertToField(start * kMilli);
    record.rangeEndBytes = convertToField((bytesPerFrame * end) * kMilli);
    record.rangeEndFrames = convertToField(end * kMilli);
}

void makeCompressed(SoundFormatRecord& record) noexcept {
    // The reader's own range arithmetic, over the compressed length, with the stored range
    // positions taken as unsigned. A frameCount of 0 makes the quotients non-finite: they give 0.
    const int32_t compressedLength = record.compressorData.rux.compressedLength;
    const DerivedRange start = deriveRange(static_cast<double>(record.compressorData.rux.storedRangeStart),
                                           compressedLength, record.frameRate, record.frameCount, record.bytesPerFrame);
    const DerivedRange end = deriveRange(static_cast<double>(record.compressorData.rux.storedRangeEnd),
                                         compressedLength, record.frameRate, record.frameCount, record.bytesPerFrame);
    record.dataLength = compressedLength;
    record.reserved = 0;
    record.auxValue = 0;
    record.rangeStartBytes = start.bytes;
    record.rangeStartFrames = start.frames;
    record.rangeEndBytes = end.bytes;
    record.rangeEndFrames = end.frames;
    record.dataEnd = wrappingSum(record.dataOffset, compressedLength);
    record.compressorId = kCompressorId_CRUXdcmp;
    record.bitsPerSample = 0;
}

void makeDecompressed(SoundFormatRecord& record) noexcept {
    const double rate = record.frameRate;
    const double ps = static_cast<double>(record.compressorData.rux.storedRangeStart) * rate;
    const double pe = static_cast<double>(record.compressorData.rux.storedRangeEnd) * rate;
    record.dataLength = wrappingProduct(record.bytesPerFrame, record.frameCount);
    record.reserved = 0;
    record.auxValue = 0;
    setRange(record, ps, pe);
    record.dataEnd = wrappingSum(record.dataOffset, record.dataLength);
    record.compressorId = kNullGuid;
    record.bitsPerSample = wrappingProduct(record.bytesPerSample, 8);
}

}  // namespace

// Both forms: make the sound services, read the record, rewrite it, write it back; the services
// are released on every way out.
template <void (*Rewrite)(SoundFormatRecord&) noexcept>
static Status rewriteFormat(IVoraHostCallback* callback, IVoraKeyedDictionary* format) noexcept {
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(callback, &services);
    if (!isOk(status)) return status;
    SoundFormatRecord record;
    status = services->GetFormatRecord(format, &record);
    if (!isOk(status)) return status;
    Rewrite(record);
    return services->SetFormatRecord(&record, &format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetCompressedFormat(IVoraKeyedDictionary* format) noexcept {
    return rewriteFormat<makeCompressed>(hostCallback(), format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetDecompressedFormat(IVoraKeyedDictionary* format) noexcept {
    return rewriteFormat<makeDecompressed>(hostCallback(), format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetFormatDetails(void*, void*, void*, void*) noexcept { return kVoraStatus_NotImplemented; }

}  // namespace rux
