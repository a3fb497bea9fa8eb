// The two receptors through which a host sound reader hands a sound to the agent during an
// export: the sound-stream receptor (format and stream) and the anchor receptor (cue points).
// They store what they are given; the export writer takes it with GetDelivery.
#pragma once

#include "module/interface_object.h"
#include "platform/receptor_interfaces.h"
#include "platform/ref.h"

namespace rux {

class RUXAgent_IVoraReceptorSoundStream final
    : public InterfaceObject<RUXAgent_IVoraReceptorSoundStream, IVoraReceptorSoundStream> {
public:
    explicit RUXAgent_IVoraReceptorSoundStream(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    // Releases the held references in field order: the stream, the format, the anchors.
    ~RUXAgent_IVoraReceptorSoundStream() {
        soundStream_.reset();
        soundFormat_.reset();
        anchorDictionary_.reset();
    }

    Status Attach(IVoraUnknown* partner) noexcept override;
    Status SetFlags(int32_t flags) noexcept override;
    Status Negotiate(int32_t frameRateCount, const int32_t* frameRates, int32_t value, int32_t sampleSizeCount,
                     const int32_t* sampleSizes, int32_t sampleTypeCount, Guid* sampleTypes, int32_t compressorCount,
                     Guid* compressors) noexcept override;
    Status SetFormat(const SoundFormatRecord* record) noexcept override;
    Status SetStream(IVoraByteStream* stream) noexcept override;
    Status SetAnchors(IVoraKeyedDictionary* anchors) noexcept override;
    Status GetDelivery(IVoraByteStream** stream, IVoraKeyedDictionary** format,
                       IVoraKeyedDictionary** anchors) noexcept override;

private:
    Ref<IVoraByteStream> soundStream_;
    Ref<IVoraKeyedDictionary> soundFormat_;
    Ref<IVoraKeyedDictionary> anchorDictionary_;
};

class RUXAgent_IVoraReceptorAnchor final : public InterfaceObject<RUXAgent_IVoraReceptorAnchor, IVoraReceptorAnchor> {
public:
    explicit RUXAgent_IVoraReceptorAnchor(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    // Releases the held references in field order: the anchors, the attached receptor.
    ~RUXAgent_IVoraReceptorAnchor() {
        anchorDictionary_.reset();
        soundReceptor_.reset();
    }

    Status Attach(IVoraUnknown* receptor) noexcept override;
    Status SetFlags(int32_t flags) noexcept override;
    Status BeginAnchors(const int32_t* first, const int32_t* second) noexcept override;
    Status AddAnchor(IVoraKeyedDictionary* anchor) noexcept override;
    Status EndAnchors() noexcept override;

private:
    Ref<IVoraKeyedDictionary> anchorDictionary_;
    // The receptor the anchors belong to; a reader attaches the sound-stream receptor (in an
    // export the agent's own), held as that kind.
    Ref<IVoraReceptorSoundStream> soundReceptor_;
};

}  // namespace rux
