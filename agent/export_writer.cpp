#include "agent/export_writer.h"

#include "frame/creators.h"
#include "frame/host_sound.h"
#include "frame/ids.h"

namespace rux {

Status RUXAgent_IVoraWriter::GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = nullptr;
    Ref<IVoraSoundServices> services;
    Status status = hostCallback()->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid,
                                                   services.putVoid());
    if (status != 0) return status;

    Ref<IVoraKeyedDictionary> dictionary;
    status = services->NewDictionary(dictionary.put());
    const int32_t compressorCount = 1;
    const int32_t frameRate = 22050;
    const int32_t bitsPerSample = 16;
    if (status == 0) status = dictionary->Put(kVoraType_Integer, &compressorCount, 4, "NumCompressors");
    if (status == 0) status = dictionary->Put(kVoraType_GuidList, &kCompressorId_RuxMpeg, sizeof(Guid), "ListCompressors");
    if (status == 0) status = dictionary->Put(kVoraType_Guid, &kCompressorId_RuxMpeg, sizeof(Guid), "PrefCompressor");
    if (status == 0) status = dictionary->Put(kVoraType_Integer, &frameRate, 4, "PrefFrameRate");
    if (status == 0) status = dictionary->Put(kVoraType_Integer, &bitsPerSample, 4, "PrefBitsSample");
    // A half-filled dictionary is released with the holder.
    if (status == 0) *preferences = dictionary.detach();
    return status;
}

// Not built yet: the other operations answer E_NOTIMPL.
Status RUXAgent_IVoraWriter::CountProvidedReceptors(int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::GetProvidedReceptor(int32_t, Guid*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::SetSource(IVoraReader*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::SetPreferences(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::GetPreferences(IVoraKeyedDictionary**) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::GetOption(int32_t, int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::GetSourceLength(int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::WriteToTarget(IVoraUnknown*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::WriteToStream(IVoraByteStream*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraWriter::WriteRuxFile(IVoraByteStream*, IVoraKeyedDictionary*, IVoraKeyedDictionary*,
                                          IVoraByteStream*) noexcept {
    return E_NOTIMPL;
}

Status Create_RUXAgent_IVoraWriter(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraWriter::Create(instance, object);
}

}  // namespace rux
