// The state that a RUXAgent instance carries after its header, shared by all of the instance's
// interface objects: the agent's format record, which the stream reader fills, and one word that
// no operation uses.
#pragma once

#include <cstdint>

#include "platform/records.h"

namespace rux {

struct AgentState {
    SoundFormatRecord format;
    uint32_t unused;
};

// What DllGetClassForm reports: the header and the agent state, without trailing padding.
inline constexpr uint32_t kAgentInstanceSize = sizeof(InstanceHeader) + sizeof(AgentState);
inline constexpr uint32_t kPlainInstanceSize = sizeof(InstanceHeader);

#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(kAgentInstanceSize == 380, "RUXAgent instance: 24 + 352 + 4");
#else
static_assert(kAgentInstanceSize == 404, "RUXAgent instance: 48 + 352 + 4");
#endif

inline AgentState* agentState(InstanceHeader* instance) {
    return reinterpret_cast<AgentState*>(reinterpret_cast<char*>(instance) + sizeof(InstanceHeader));
}

// The agent's format record of the instance.
inline SoundFormatRecord* agentFormat(InstanceHeader* instance) { return &agentState(instance)->format; }

// Zero-fills everything after the header.
Status InitAgentInstance(InstanceHeader* instance);
// Returns 0 and does nothing: the instances of CRUXdcmp and CRuxFileEnum have no state.
Status InitPlainInstance(InstanceHeader* instance);
// Does nothing, for all three classes.
void FreeInstance(InstanceHeader* instance);

}  // namespace rux
