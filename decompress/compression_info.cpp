#include "decompress/compression_info.h"

#include <cmath>

#include "frame/creators.h"
#include "frame/host_sound.h"
#include "frame/ids.h"
#include "frame/ref.h"

namespace rux {
namespace {

// convert(v) of Part 3.2: v truncated toward zero to 64 bits, its low 32 bits kept; a v that is
// not finite, or whose magnitude is 2^63 or more, gives 0.
int32_t convert(double v) noexcept {
    constexpr double kTwoTo63 = 9223372036854775808.0;
    if (!std::isfinite(v) || std::fabs(v) >= kTwoTo63) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(v))));
}

// The double nearest to 0.001, as a factor.
constexpr double kMilli = 0.001;

int32_t wrappingSum(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
int32_t wrappingProduct(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

void setRange(SoundFormatRecord& record, double start, double end) noexcept {
    const double bytesPerFrame = record.bytesPerFrame;
    record.rangeStartBytes = convert((bytesPerFrame * start) * kMilli);
    record.rangeStartFrames = convert(start * kMilli);
    record.rangeEndBytes = convert((bytesPerFrame * end) * kMilli);
    record.rangeEndFrames = convert(end * kMilli);
}

void makeCompressed(SoundFormatRecord& record) noexcept {
    const int32_t compressedLength = record.compressorData.rux.compressedLength;
    const double length = compressedLength;
    const double rate = record.frameRate;
    const double frames = record.frameCount;  // 0 makes Xs and Xe non-finite: convert gives 0
    const double xs = ((static_cast<double>(record.compressorData.rux.storedRangeStart) * length) * rate) / frames;
    const double xe = ((static_cast<double>(record.compressorData.rux.storedRangeEnd) * length) * rate) / frames;
    record.dataLength = compressedLength;
    record.reserved = 0;
    record.auxValue = 0;
    setRange(record, xs, xe);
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
    Status status = callback->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid, services.putVoid());
    if (status != kVoraStatus_Ok) return status;
    SoundFormatRecord record;
    status = services->GetFormatRecord(format, &record);
    if (status != kVoraStatus_Ok) return status;
    Rewrite(record);
    return services->SetFormatRecord(&record, &format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetCompressedFormat(IVoraKeyedDictionary* format) noexcept {
    return rewriteFormat<makeCompressed>(hostCallback(), format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetDecompressedFormat(IVoraKeyedDictionary* format) noexcept {
    return rewriteFormat<makeDecompressed>(hostCallback(), format);
}

Status CRUXdcmp_IVoraCompressionInfo::GetFormatDetails(void*, void*, void*, void*) noexcept { return E_NOTIMPL; }

Status Create_CRUXdcmp_IVoraCompressionInfo(InstanceHeader* instance, void** object) noexcept {
    return CRUXdcmp_IVoraCompressionInfo::Create(instance, object);
}

}  // namespace rux
