#include "agent/import_reader.h"

#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"

namespace rux {

Status RUXAgent_IVoraReader::CountUnderstoodReceptors(int32_t* count) noexcept {
    *count = 2;
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReader::GetUnderstoodReceptor(int32_t index, Guid* receptorId) noexcept {
    switch (index) {
    case 0: *receptorId = IVoraReceptorSoundStream::iid; return kVoraStatus_Ok;
    case 1: *receptorId = IVoraReceptorSoundBlocks::iid; return kVoraStatus_Ok;
    default: return kVoraStatus_Unsupported;
    }
}

Status RUXAgent_IVoraReader::SetSource(IVoraUnknown* source) noexcept {
    source_ = Ref<IVoraUnknown>::share(source);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReader::SetPreferences(IVoraKeyedDictionary*) noexcept { return kVoraStatus_Ok; }

Status RUXAgent_IVoraReader::GetPreferences(IVoraKeyedDictionary** preferences) noexcept {
    return self()->GetDefaultPreferences(preferences);
}

Status RUXAgent_IVoraReader::GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept {
    *preferences = nullptr;
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;
    // The reader has no preferences of its own: every caller gets a fresh, empty dictionary.
    Ref<IVoraKeyedDictionary> dictionary;
    status = services->NewDictionary(dictionary.put());
    if (!failed(status)) *preferences = dictionary.detach();
    return status;
}

Status RUXAgent_IVoraReader::GetOption(int32_t, int32_t* value) noexcept {
    *value = 0;
    return kVoraStatus_Unsupported;
}

Status RUXAgent_IVoraReader::SetOption(int32_t, int32_t) noexcept { return kVoraStatus_ReaderFixedAnswer; }

Status RUXAgent_IVoraReader::GetItemCount(int32_t* count) noexcept {
    *count = 0;
    return kVoraStatus_Unsupported;
}

Status RUXAgent_IVoraReader::GetItemName(int32_t, char* name, int32_t* length) noexcept {
    *length = 0;
    name[0] = 0;
    return kVoraStatus_Unsupported;
}

Status RUXAgent_IVoraReader::SelectItem(int32_t) noexcept { return kVoraStatus_Unsupported; }

Status RUXAgent_IVoraReader::ReadToReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept {
    // Released on every way out in the reverse order of these declarations: the stream (closed
    // first unless it came open), the anchor receptor, the stream reader.
    Ref<IVoraStreamReader> streamReader;
    Ref<IVoraReceptorAnchor> anchorReceptor;
    Ref<IVoraByteStream> stream;
    bool closeAtEnd = true;

    // A receptor that answers NoInterface takes no anchors; the read goes on without them.
    Status status = queryInterface(receptor, &anchorReceptor);
    if (status == kVoraStatus_NoInterface) {
        anchorReceptor.reset();
        status = kVoraStatus_Ok;
    }
    if (!failed(status) && anchorReceptor) status = anchorReceptor->Attach(receptor);
    if (!failed(status)) status = self()->GetSourceStream(source_.get(), stream.put());
    if (!failed(status)) {
        status = stream->Open(kOpenMode_Read, kOpenFlags_Source);
        // Somebody else opened the stream: it is read, and left open for them.
        if (status == kVoraStatus_AlreadyOpen) {
            closeAtEnd = false;
            status = kVoraStatus_Ok;
        }
    }
    if (!failed(status)) status = queryInterface(self(), &streamReader);
    if (!failed(status)) status = streamReader->ConnectReceptor(receptor, receptorId);
    if (!failed(status) && anchorReceptor)
        status = streamReader->ConnectReceptor(anchorReceptor.get(), &IVoraReceptorAnchor::iid);
    if (!failed(status)) status = streamReader->Deliver(stream.get());

    // A failing Close changes nothing of the result.
    if (stream && closeAtEnd) stream->Close();
    return status;
}

Status RUXAgent_IVoraReader::GetSourceStream(IVoraUnknown* source, IVoraByteStream** stream) noexcept {
    // Released in the reverse order of these declarations: the data formats, then the streams.
    Ref<IVoraStreamServices> streamServices;
    Ref<IVoraDataFormats> dataFormats;
    Status status = newStreamServices(hostCallback(), &streamServices);
    if (!failed(status)) status = newStreamServices(hostCallback(), &dataFormats);
    if (!failed(status)) {
        FormatDescriptor descriptor{};
        descriptor.formatCode = 0;
        descriptor.targetDevice = nullptr;
        descriptor.aspect = 1;          // the content itself
        descriptor.index = -1;          // all of it
        descriptor.media = 0x7FFFFFFF;  // any medium
        status = dataFormats->GetFormatCode(kRuxDataFormatName, &descriptor);
        // The caller's out-parameter is written by the host alone.
        if (!failed(status)) status = streamServices->NewSourceStream(source, &descriptor, stream);
    }
    return status;
}

}  // namespace rux
