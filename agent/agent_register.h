// RUXAgent's IVoraRegister: the RUX file type, the receptors that the reader and the stream
// reader take and the writer provides, and the entry of the support-file enumerator class.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"

namespace rux {

class RUXAgent_IVoraRegister final : public InterfaceObject<RUXAgent_IVoraRegister, IVoraRegister> {
public:
    explicit RUXAgent_IVoraRegister(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    Status Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept override;
};

}  // namespace rux
