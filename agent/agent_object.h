// RUXAgent's IVoraAgent: the agent itself, with the three operations of IVoraUnknown only.
#pragma once

#include "module/interface_object.h"
#include "platform/agent_interfaces.h"

namespace rux {

class RUXAgent_IVoraAgent final : public InterfaceObject<RUXAgent_IVoraAgent, IVoraAgent> {
public:
    explicit RUXAgent_IVoraAgent(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}
};

}  // namespace rux
