#include "decompress/sound_decompress.h"

#include "frame/creators.h"

namespace rux {

// Not built yet: every operation answers E_NOTIMPL.
Status CRUXdcmp_IVoraSoundDecompress::CheckFormat(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraSoundDecompress::Start(IVoraKeyedDictionary*, IVoraByteStream*, IVoraKeyedDictionary*,
                                            void*) noexcept {
    return E_NOTIMPL;
}
Status CRUXdcmp_IVoraSoundDecompress::Seek(uint32_t, IVoraByteStream*, void*, uint32_t*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraSoundDecompress::Process(void*, uint32_t*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraSoundDecompress::Stop(IVoraByteStream*, void*) noexcept { return E_NOTIMPL; }
Status CRUXdcmp_IVoraSoundDecompress::Idle() noexcept { return E_NOTIMPL; }

Status Create_CRUXdcmp_IVoraSoundDecompress(InstanceHeader* instance, void** object) noexcept {
    return CRUXdcmp_IVoraSoundDecompress::Create(instance, object);
}

}  // namespace rux
