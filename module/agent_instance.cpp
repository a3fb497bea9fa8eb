/*
 * Init and free functions for the class table's rows; only the agent's instances have state to
 * clear.
 */
#include "module/agent_instance.h"

#include <cstring>

namespace rux {

Status InitAgentInstance(InstanceHeader* instance) {
    std::memset(agentState(instance), 0, sizeof(AgentState));
    return kVoraStatus_Ok;
}

Status InitPlainInstance(InstanceHeader*) { return kVoraStatus_Ok; }

void FreeInstance(InstanceHeader*) {}

}  // namespace rux
