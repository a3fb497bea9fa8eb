/*
 * Forwards creation to the agent class's inherited Create, returning its status unchanged.
 */
#include "agent/agent_object.h"

#include "module/creators.h"

namespace rux {

Status Create_RUXAgent_IVoraAgent(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraAgent::Create(instance, object);
}

}  // namespace rux
