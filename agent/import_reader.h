// RUXAgent's IVoraReader: imports a RUX source into one of the host's sound receptors through
// the agent's stream reader.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"
#include "platform/ref.h"

namespace rux {

// Keeps one piece of state of its own, the source reference, and offers the rest as overrides of
// the host's reader interface. The order of calls matters: the import bench gives the source with
// SetSource, then starts the import with ReadToReceptor.
class RUXAgent_IVoraReader final : public InterfaceObject<RUXAgent_IVoraReader, IVoraReader> {
public:
    explicit RUXAgent_IVoraReader(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}


    Status CountUnderstoodReceptors(int32_t* count) noexcept override;
    Status GetUnderstoodReceptor(int32_t index, Guid* receptorId) noexcept override;
    Status SetSource(IVoraUnknown* source) noexcept override;
    Status SetPreferences(IVoraKeyedDictionary* preferences) noexcept override;
    Status GetPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetDefaultPreferences(IVoraKeyedDictionary** preferences) noexcept override;
    Status GetOption(int32_t key, int32_t* value) noexcept override;
    Status SetOption(int32_t key, int32_t value) noexcept override;
    Status GetItemCount(int32_t* count) noexcept override;
    Status GetItemName(int32_t index, char* name, int32_t* length) noexcept override;
    Status SelectItem(int32_t index) noexcept override;
    // The receptor comes typed as its base, so receptorId must name the interface it really has;
    // the import bench passes an IVoraReceptorSoundStream with that interface's iid.
    Status ReadToReceptor(IVoraReceptor* receptor, const Guid* receptorId) noexcept override;
    Status GetSourceStream(IVoraUnknown* source, IVoraByteStream** stream) noexcept override;

private:
    // Holding a Ref keeps a stored source alive even if the caller releases its own.
    Ref<IVoraUnknown> source_;
};

}  // namespace rux
