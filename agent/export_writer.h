// RUXAgent's IVoraWriter: exports the sound of a host sound reader as a RUX file, through the
// agent's own sound-stream receptor and the file writer.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"
#include "platform/ref.h"

namespace rux {

class RUXAgent_IVoraWriter final : public InterfaceObject<RUXAgent_IVoraWriter, IVoraWriter> {
public:
    explicit RUXAgent_IVoraWriter(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    // A living writer always holds preferences: they are built while the object is made.
    Status construct() noexcept { return self()->GetDefaultPreferences(preferences_.put()); }
    // Releases the held references in field order: the source, the preferences.
    ~RUXAgent_IVoraWriter() {
        source_.reset();
        preferences_.reset();
    }

    Status CountProvidedReceptors(int32_t* count) noexcept override;
    Status GetProvidedReceptor(int32_t index, Guid* receptorId) noexcept override;
    Status SetSource(IVoraReader* reader) noexcept override;
    Status SetPreferences(IVoraKeyedDictionary* preferences) noexcept override;
    Status GetPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetOption(int32_t key, int32_t* value) noexcept override;
    Status GetSourceLength(int32_t* length) noexcept override;
    Status WriteToTarget(IVoraUnknown* target) noexcept override;
    Status WriteToStream(IVoraByteStream* stream) noexcept override;
    Status WriteRuxFile(IVoraByteStream* sound, IVoraKeyedDictionary* format, IVoraKeyedDictionary* anchors,
                        IVoraByteStream* output) noexcept override;

private:
    Ref<IVoraReader> source_;
    Ref<IVoraKeyedDictionary> preferences_;
};

}  // namespace rux
