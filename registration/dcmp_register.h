// CRUXdcmp's IVoraRegister: names CRUXdcmp as the decompressor of the RUX compressor format.
#pragma once

#include "frame/agent_interfaces.h"
#include "frame/interface_object.h"

namespace rux {

class CRUXdcmp_IVoraRegister final : public InterfaceObject<CRUXdcmp_IVoraRegister, IVoraRegister> {
public:
    explicit CRUXdcmp_IVoraRegister(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    Status Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept override;
};

}  // namespace rux
