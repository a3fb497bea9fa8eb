#include "agent/export_writer.h"

#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"
#include "agent/file_writer.h"

namespace rux {

Status RUXAgent_IVoraWriter::GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = nullptr;
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;

    Ref<IVoraKeyedDictionary> dictionary;
    status = services->NewDictionary(dictionary.put());
    const int32_t compressorCount = 1;
    const int32_t frameRate = 22050;
    const int32_t bitsPerSample = 16;
    if (!failed(status)) status = dictionary->Put(kVoraType_Integer, &compressorCount, 4, kPrefKey_NumCompressors);
    if (!failed(status)) status = dictionary->Put(kVoraType_GuidList, &kCompressorId_RuxMpeg, sizeof(Guid), kPrefKey_ListCompressors);
    if (!failed(status)) status = dictionary->Put(kVoraType_Guid, &kCompressorId_RuxMpeg, sizeof(Guid), kPrefKey_PrefCompressor);
    if (!failed(status)) status = dictionary->Put(kVoraType_Integer, &frameRate, 4, kPrefKey_PrefFrameRate);
    if (!failed(status)) status = dictionary->Put(kVoraType_Integer, &bitsPerSample, 4, kPrefKey_PrefBitsSample);
    // A half-filled dictionary is released with the holder.
    if (!failed(status)) *preferences = dictionary.detach();
    return status;
}

Status RUXAgent_IVoraWriter::CountProvidedReceptors(int32_t* count) noexcept {
    *count = 1;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::GetProvidedReceptor(int32_t index, Guid* receptorId) noexcept {
    if (index != 0) return kVoraStatus_Unsupported;
    *receptorId = IVoraReceptorSoundStream::iid;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::SetSource(IVoraReader* reader) noexcept {
    if (reader == nullptr) return kVoraStatus_Unsupported;
    int32_t count = 0;
    Status status = reader->CountUnderstoodReceptors(&count);
    if (failed(status)) return status;
    for (int32_t index = 0; index < count; ++index) {
        Guid receptorId{};
        status = reader->GetUnderstoodReceptor(index, &receptorId);
        if (failed(status)) return status;
        if (receptorId == IVoraReceptorSoundStream::iid) {
            source_ = Ref<IVoraReader>::share(reader);
            return kVoraStatus_Ok;
        }
    }
    return kVoraStatus_NoSoundStreamReceptor;
}

// A writer always holds preferences: a null dictionary is refused and the held one kept.
Status RUXAgent_IVoraWriter::SetPreferences(IVoraKeyedDictionary* preferences) noexcept {
    if (preferences == nullptr) return kVoraStatus_Unsupported;
    preferences_ = Ref<IVoraKeyedDictionary>::share(preferences);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::GetPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = preferences_.copyOut();
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::GetOption(int32_t, int32_t* value) noexcept {
    *value = 0;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::GetSourceLength(int32_t* length) noexcept {
    if (!source_) return kVoraStatus_Unsupported;
    *length = -1;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraWriter::WriteToTarget(IVoraUnknown* target) noexcept {
    // Without a source there is nothing to export: refused before any target stream is made, so
    // that an existing target is left as it was.
    if (!source_) return kVoraStatus_Unsupported;
    Ref<IVoraStreamServices> streams;
    Status status = newStreamServices(hostCallback(), &streams);
    if (failed(status)) return status;
    Ref<IVoraByteStream> stream;
    status = streams->NewTargetStream(target, stream.put());
    if (!failed(status)) {
        status = stream->Open(kOpenMode_Write, kOpenFlags_None);
        if (!failed(status)) status = self()->WriteToStream(stream.get());
    }
    // Whatever happened, a stream that was made is flushed and closed before it goes. Once the
    // whole file was written, a failing Flush or Close is the export's result: the file may not
    // have reached the target. After an earlier failure their results change nothing.
    if (stream) {
        const Status flushed = stream->Flush();
        const Status closed = stream->Close();
        if (!failed(status)) status = failed(flushed) ? flushed : failed(closed) ? closed : status;
    }
    return status;
}

Status RUXAgent_IVoraWriter::WriteToStream(IVoraByteStream* stream) noexcept {
    if (!source_) return kVoraStatus_Unsupported;
    // Released in the reverse order of these declarations: the receptor first, then what it
    // handed out.
    Ref<IVoraKeyedDictionary> anchors;
    Ref<IVoraKeyedDictionary> format;
    Ref<IVoraByteStream> sound;
    Ref<IVoraReceptorSoundStream> receptor;
    Status status = queryInterface(self(), &receptor);
    if (!failed(status)) status = receptor->Attach(self());
    if (!failed(status)) status = source_->ReadToReceptor(receptor.get(), &IVoraReceptorSoundStream::iid);
    if (!failed(status)) status = receptor->GetDelivery(sound.put(), format.put(), anchors.put());
    if (!failed(status)) status = self()->WriteRuxFile(sound.get(), format.get(), anchors.get(), stream);
    return status;
}

Status RUXAgent_IVoraWriter::WriteRuxFile(IVoraByteStream* sound, IVoraKeyedDictionary* format,
                                          IVoraKeyedDictionary* anchors, IVoraByteStream* output) noexcept {
    return writeRuxFile(hostCallback(), self(), sound, format, anchors, output);
}

}  // namespace rux
