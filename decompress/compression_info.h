// CRUXdcmp's IVoraCompressionInfo: rewrites a RUX format object as its compressed (stored) or
// its decompressed form, for the sound engine's size and duration arithmetic.
#pragma once

#include "module/interface_object.h"
#include "platform/compressor_interfaces.h"

namespace rux {

class CRUXdcmp_IVoraCompressionInfo final
    : public InterfaceObject<CRUXdcmp_IVoraCompressionInfo, IVoraCompressionInfo> {
public:
    explicit CRUXdcmp_IVoraCompressionInfo(InstanceHeader* owner) noexcept : InterfaceObject(owner) {}

    Status GetCompressedFormat(IVoraKeyedDictionary* format) noexcept override;
    Status GetDecompressedFormat(IVoraKeyedDictionary* format) noexcept override;
    Status GetFormatDetails(void* first, void* second, void* third, void* fourth) noexcept override;
};

}  // namespace rux
