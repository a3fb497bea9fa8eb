// The creators of the eleven interface objects, as the class table names them. Each is defined
// beside its implementation as that implementation's InterfaceObject::Create.
#pragma once

#include "platform/records.h"

namespace rux {

Status Create_RUXAgent_IVoraRegister(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraAgent(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraReader(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraStreamReader(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraWriter(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraReceptorSoundStream(InstanceHeader* instance, void** object) noexcept;
Status Create_RUXAgent_IVoraReceptorAnchor(InstanceHeader* instance, void** object) noexcept;
Status Create_CRUXdcmp_IVoraRegister(InstanceHeader* instance, void** object) noexcept;
Status Create_CRUXdcmp_IVoraCompressionInfo(InstanceHeader* instance, void** object) noexcept;
Status Create_CRUXdcmp_IVoraSoundDecompress(InstanceHeader* instance, void** object) noexcept;
Status Create_CRuxFileEnum_IVoraTkSupportFileEnumerator(InstanceHeader* instance, void** object) noexcept;

}  // namespace rux
