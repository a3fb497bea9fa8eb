#include "host/sound_services.h"

#include "host/byte_streams.h"
#include "host/decompress_stream.h"
#include "host/dictionary.h"
#include "host/format_completion.h"
#include "host/format_object.h"
#include "host/host.h"
#include "host/host_status.h"
#include "platform/ids.h"
#if VORAHOST_WITH_CODECS
#include "host/codecs/convert_stream.h"
#endif

namespace vorahost {

Status SoundServices::NewDictionary(IVoraKeyedDictionary** dictionary) noexcept {
    *dictionary = nullptr;
    Status status = instrument().enter("IVoraSoundServices::NewDictionary");
    if (status != kVoraStatus_Ok) return status;
    *dictionary = makeHostObject<KeyedDictionary>().detach();
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundServices::NewFormatFromRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept {
    *format = nullptr;
    Status status = instrument().enter("IVoraSoundServices::NewFormatFromRecord");
    if (status != kVoraStatus_Ok) return status;
    if (record == nullptr) return kHostStatus_BadArgument;
    *format = makeFormatObject(*record).detach();
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundServices::SetFormatRecord(const SoundFormatRecord* record, IVoraKeyedDictionary** format) noexcept {
    Status status = instrument().enter("IVoraSoundServices::SetFormatRecord");
    if (status != kVoraStatus_Ok) return status;
    FormatObject* object = format ? FormatObject::from(*format) : nullptr;
    if (record == nullptr || object == nullptr) return kHostStatus_BadArgument;
    object->setRecord(*record);
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundServices::GetFormatRecord(IVoraKeyedDictionary* format, SoundFormatRecord* record) noexcept {
    Status status = instrument().enter("IVoraSoundServices::GetFormatRecord");
    if (status != kVoraStatus_Ok) return status;
    FormatObject* object = FormatObject::from(format);
    if (record == nullptr || object == nullptr) return kHostStatus_BadArgument;
    *record = object->record();
    return instrument().answer(kVoraStatus_Ok);
}

Status SoundServices::CheckCompressor(const Guid* compressorId, const Guid* sampleType, int32_t, int32_t,
                                      int32_t* value) noexcept {
    Status status = instrument().enter("IVoraSoundServices::CheckCompressor",
                                       [&] { return compressorId->toString() + " " + sampleType->toString(); });
    if (status != kVoraStatus_Ok) return status;
    if (value != nullptr) *value = 0;
#if VORAHOST_WITH_CODECS
    return instrument().answer(checkCompressor(compressorId, sampleType));
#else
    return kVoraStatus_Unsupported;
#endif
}

Status SoundServices::CompleteFormatRecord(int32_t zero, int32_t three, SoundFormatRecord* record,
                                           Guid* compressorId) noexcept {
    Status status = instrument().enter("IVoraSoundServices::CompleteFormatRecord",
                                       [&] { return std::to_string(zero) + " " + std::to_string(three); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(completeFormatRecord(host_, record, compressorId));
}

Status SoundServices::NewDecompressStream(const Guid* compressorId, const SoundFormatRecord* source,
                                          IVoraByteStream* sourceStream, int32_t, SoundFormatRecord* target,
                                          IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraSoundServices::NewDecompressStream",
                                       [&] { return compressorId->toString(); });
    if (status != kVoraStatus_Ok) return status;
    return instrument().answer(newDecompressStream(host_, compressorId, source, sourceStream, target, stream));
}

Status SoundServices::NewConvertStream(const SoundFormatRecord* source, IVoraByteStream* sourceStream,
                                       const Guid* targetSampleType, IVoraKeyedDictionary* options,
                                       SoundFormatRecord* target, IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraSoundServices::NewConvertStream",
                                       [&] { return targetSampleType->toString(); });
    if (status != kVoraStatus_Ok) return status;
#if VORAHOST_WITH_CODECS
    return instrument().answer(newConvertStream(host_, source, sourceStream, targetSampleType, options, target, stream));
#else
    (void)source, (void)sourceStream, (void)options, (void)target;
    return kVoraStatus_Unsupported;
#endif
}

Status SoundServices::NewSoundStream(const SoundFormatRecord* record, IVoraByteStream* byteStream, int32_t one,
                                     int32_t zero, IVoraByteStream** stream) noexcept {
    *stream = nullptr;
    Status status = instrument().enter("IVoraSoundServices::NewSoundStream", [&] {
        if (record == nullptr) return std::string("(no record)");
        return std::to_string(record->dataOffset) + " " + std::to_string(record->dataLength) + " " +
               std::to_string(one) + " " + std::to_string(zero);
    });
    if (status != kVoraStatus_Ok) return status;
    if (record == nullptr || byteStream == nullptr) return kHostStatus_BadArgument;
    // The record's offset and length are 32-bit: its signed length, the stream's end minus the
    // data offset, is taken as unsigned (the data of a 2 to 4 GiB file), and as empty when the
    // stream ends before the offset (shorter than its header says).
    const uint32_t offset = static_cast<uint32_t>(record->dataOffset);
    uint64_t end = 0;
    uint32_t interfaceEnd = 0;
    ByteStream* own = ByteStream::from(byteStream);
    Status ended = own ? own->endRaw(&end) : byteStream->GetEnd(&interfaceEnd);
    if (!own) end = interfaceEnd;
    uint32_t length = static_cast<uint32_t>(record->dataLength);
    if (ended == kVoraStatus_Ok ? end < offset : record->dataLength < 0) length = 0;
    Ref<WindowStream> made = makeHostObject<WindowStream>(Ref<IVoraByteStream>::share(byteStream),
                                                          static_cast<uint32_t>(record->dataOffset), length);
    *stream = made.detach();
    return instrument().answer(kVoraStatus_Ok);
}

void registerSoundServicesClass(Host& host) {
    host.registerClass(kClassId_HostSoundServices, [](Host& owner, const Guid& interfaceId, void** object) -> Status {
        if (interfaceId != IVoraSoundServices::iid) return kVoraStatus_NoInterface;
        *object = makeHostObject<SoundServices>(owner).detach()->as<IVoraSoundServices>();
        return kVoraStatus_Ok;
    });
}

}  // namespace vorahost
