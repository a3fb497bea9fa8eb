// RUXAgent's IVoraAgent: the agent itself, with the three operations of IVoraUnknown only.
#pragma once

#include "frame/agent_interfaces.h"
#include "frame/interface_object.h"

namespace rux {

class RUXAgent_IVoraAgent final : public InterfaceObject<RUXAgent_IVoraAgent, IVoraAgent> {
public:
    explicit RUXAgent_IVoraAgent(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}
};

}  // namespace rux
