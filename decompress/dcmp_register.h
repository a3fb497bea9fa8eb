// CRUXdcmp's IVoraRegister: names CRUXdcmp as the decompressor of the RUX compressor format.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"

namespace rux {

class CRUXdcmp_IVoraRegister final : public InterfaceObject<CRUXdcmp_IVoraRegister, IVoraRegister> {
public:
    explicit CRUXdcmp_IVoraRegister(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    Status Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept override;
};

}  // namespace rux
