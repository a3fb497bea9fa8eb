// CRuxFileEnum's IVoraTkSupportFileEnumerator: the one support file that content playing RUX
// sound needs, the file of the companion decoder class.
#pragma once

#include "module/interface_object.h"
#include "platform/compressor_interfaces.h"

namespace rux {

class CRuxFileEnum_IVoraTkSupportFileEnumerator final
    : public InterfaceObject<CRuxFileEnum_IVoraTkSupportFileEnumerator, IVoraTkSupportFileEnumerator> {
public:
    explicit CRuxFileEnum_IVoraTkSupportFileEnumerator(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    // 1 when the host's locator finds every support class's file; 0 and the locator's status
    // otherwise.
    Status GetSupportFileCount(int32_t* count) noexcept override;
    // Index 0 only: what the locator writes for the decoder class.
    Status GetSupportFile(int32_t index, char* fileName) noexcept override;
};

}  // namespace rux
