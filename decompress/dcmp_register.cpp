/*
 * Adds one cache entry for the class under its decompressor interface, then stores the format's
 * GUID and name in it, stopping at the first failure.
 */
#include "decompress/dcmp_register.h"

#include "platform/compressor_interfaces.h"
#include "platform/ids.h"

namespace rux {

Status CRUXdcmp_IVoraRegister::Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept {
    IVoraKeyedDictionary* entry = nullptr;  // lent by the cache, never released
    Status status = registryCache->AddEntry(hostContext, &kClassId_CRUXdcmp, &IVoraSoundDecompress::iid, &entry);
    if (failed(status)) return status;
    status = entry->Put(kVoraType_Guid, &kSampleType_RUX, sizeof(Guid), "CompressorFormat");
    if (failed(status)) return status;
    // A failure here leaves the entry and its GUID in place; nothing is rolled back.
    status = entry->Put(kVoraType_String, "RUX", kVoraTextPutSize, "CompressorName");
    if (failed(status)) return status;
    // Any non-failing status from the calls above is reported as plain kVoraStatus_Ok.
    return kVoraStatus_Ok;
}

}  // namespace rux
