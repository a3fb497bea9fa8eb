#include "agent/import_reader.h"

#include "frame/creators.h"

namespace rux {

// Not built yet: every operation answers E_NOTIMPL.
Status RUXAgent_IVoraReader::CountUnderstoodReceptors(int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetUnderstoodReceptor(int32_t, Guid*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::SetSource(IVoraUnknown*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::SetPreferences(IVoraKeyedDictionary*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetPreferences(IVoraKeyedDictionary**) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetDefaultPreferences(IVoraKeyedDictionary**) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetOption(int32_t, int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::SetOption(int32_t, int32_t) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetItemCount(int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetItemName(int32_t, char*, int32_t*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::SelectItem(int32_t) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::ReadToReceptor(IVoraReceptor*, const Guid*) noexcept { return E_NOTIMPL; }
Status RUXAgent_IVoraReader::GetSourceStream(IVoraUnknown*, IVoraByteStream**) noexcept { return E_NOTIMPL; }

Status Create_RUXAgent_IVoraReader(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraReader::Create(instance, object);
}

}  // namespace rux
