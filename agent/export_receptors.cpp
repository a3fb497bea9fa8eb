#include "agent/export_receptors.h"

#include <cstdio>

#include "module/host_services.h"
#include "platform/host_sound.h"
#include "platform/ids.h"

namespace rux {
namespace {

// Element 0 becomes the first null id of the list, copied over it; the other elements stay as they
// are. The null pick tells the reader: no particular sample type, no compressor, the data as it is.
void pickNull(int32_t count, Guid* list) {
    for (int32_t i = 0; i < count; ++i) {
        if (list[i].isNull()) {
            list[0] = list[i];
            return;
        }
    }
}

}  // namespace

// --- the sound-stream receptor

// The partner (the export writer) is not held: the writer holds this receptor while it reads.
Status RUXAgent_IVoraReceptorSoundStream::Attach(IVoraUnknown*) noexcept { return kVoraStatus_Ok; }

Status RUXAgent_IVoraReceptorSoundStream::SetFlags(int32_t) noexcept { return kVoraStatus_Ok; }

Status RUXAgent_IVoraReceptorSoundStream::Negotiate(int32_t, const int32_t*, int32_t, int32_t, const int32_t*,
                                                    int32_t sampleTypeCount, Guid* sampleTypes,
                                                    int32_t compressorCount, Guid* compressors) noexcept {
    pickNull(sampleTypeCount, sampleTypes);
    pickNull(compressorCount, compressors);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReceptorSoundStream::SetFormat(const SoundFormatRecord* record) noexcept {
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;
    // The earlier format goes before the new one is made; the new one lands in the field itself.
    soundFormat_.reset();
    return services->NewFormatFromRecord(record, soundFormat_.put());
}

Status RUXAgent_IVoraReceptorSoundStream::SetStream(IVoraByteStream* stream) noexcept {
    soundStream_ = Ref<IVoraByteStream>::share(stream);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReceptorSoundStream::SetAnchors(IVoraKeyedDictionary* anchors) noexcept {
    anchorDictionary_ = Ref<IVoraKeyedDictionary>::share(anchors);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReceptorSoundStream::GetDelivery(IVoraByteStream** stream, IVoraKeyedDictionary** format,
                                                      IVoraKeyedDictionary** anchors) noexcept {
    // The fields stay as they are: the writer may ask again, and they go with the receptor.
    if (stream != nullptr) *stream = soundStream_.copyOut();
    if (format != nullptr) *format = soundFormat_.copyOut();
    if (anchors != nullptr) *anchors = anchorDictionary_.copyOut();
    return kVoraStatus_Ok;
}

// --- the anchor receptor

Status RUXAgent_IVoraReceptorAnchor::Attach(IVoraUnknown* receptor) noexcept {
    soundReceptor_ = Ref<IVoraReceptorSoundStream>::share(static_cast<IVoraReceptorSoundStream*>(receptor));
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReceptorAnchor::SetFlags(int32_t) noexcept { return kVoraStatus_Ok; }

Status RUXAgent_IVoraReceptorAnchor::BeginAnchors(const int32_t*, const int32_t*) noexcept {
    Ref<IVoraSoundServices> services;
    Status status = newSoundServices(hostCallback(), &services);
    if (failed(status)) return status;
    Ref<IVoraKeyedDictionary> dictionary;
    status = services->NewDictionary(dictionary.put());
    if (failed(status)) return status;
    if (soundReceptor_) {
        // The attached receptor's table has SetAnchors right after SetStream.
        status = soundReceptor_->SetAnchors(dictionary.get());
        if (failed(status)) return status;
    }
    anchorDictionary_ = std::move(dictionary);
    return kVoraStatus_Ok;
}

Status RUXAgent_IVoraReceptorAnchor::AddAnchor(IVoraKeyedDictionary* anchor) noexcept {
    if (anchor == nullptr) return kVoraStatus_Unsupported;
    if (!anchorDictionary_) return kVoraStatus_NoAnchorDictionary;
    uint32_t count = 0;
    Status status = anchorDictionary_->GetCount(&count);
    if (failed(status)) return status;
    // Keys "1", "2", ...: the count before this anchor plus one, in unsigned 32-bit arithmetic.
    char key[11];
    std::snprintf(key, sizeof key, "%u", static_cast<unsigned>(count + 1u));
    IVoraUnknown* value = anchor;
    return anchorDictionary_->Put(kVoraType_Object, &value, kVoraObjectValueSize, key);
}

Status RUXAgent_IVoraReceptorAnchor::EndAnchors() noexcept { return kVoraStatus_Ok; }

}  // namespace rux
