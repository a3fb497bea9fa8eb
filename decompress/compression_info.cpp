#include "decompress/compression_info.h"

#include "frame/creators.h"

namespace rux {

// Not built yet: every operation answers E_NOTIMPL.
Status CRUXdcmp_IVoraCompressionInfo::GetCompressedFormat(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraCompressionInfo::GetDecompressedFormat(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraCompressionInfo::GetFormatDetails(void*, void*, void*, void*) noexcept { return E_NOTIMPL; }

Status Create_CRUXdcmp_IVoraCompressionInfo(InstanceHeader* instance, void** object) noexcept {
    return CRUXdcmp_IVoraCompressionInfo::Create(instance, object);
}

}  // namespace rux
