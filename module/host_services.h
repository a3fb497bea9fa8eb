// The host's service objects that operations make afresh from the owner's host callback and
// release on every way out: the one way the module asks for them.
#pragma once

#include "platform/host_sound.h"
#include "platform/ids.h"
#include "platform/ref.h"

namespace rux {

// CreateInstance of the host's sound services into `services`.
inline Status newSoundServices(IVoraHostCallback* callback, Ref<IVoraSoundServices>* services) {
    return callback->CreateInstance(&kClassId_HostSoundServices, &IVoraSoundServices::iid, services->putVoid());
}

// CreateInstance of the host's stream services, seen as `T` (IVoraStreamServices or
// IVoraDataFormats), into `services`.
template <class T>
Status newStreamServices(IVoraHostCallback* callback, Ref<T>* services) {
    return callback->CreateInstance(&kClassId_HostStreamServices, &iidOf<T>(), services->putVoid());
}

}  // namespace rux
