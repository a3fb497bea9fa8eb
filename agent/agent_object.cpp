#include "agent/agent_object.h"

#include "frame/creators.h"

namespace rux {

Status Create_RUXAgent_IVoraAgent(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraAgent::Create(instance, object);
}

}  // namespace rux
