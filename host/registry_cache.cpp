#include "host/registry_cache.h"

namespace vorahost {

Status RegistryCache::AddEntry(void*, const Guid* classId, const Guid* interfaceId,
                               IVoraKeyedDictionary** entry) noexcept {
    Status status = instrument().enter("IVoraRegistryCache::AddEntry",
                                       [&] { return classId->toString() + " " + interfaceId->toString(); });
    if (status != kVoraStatus_Ok) return status;
    Ref<KeyedDictionary> values = makeHostObject<KeyedDictionary>();
    values->setLabel("registry entry");
    *entry = values.get();
    for (Entry& existing : entries_) {
        if (existing.classId == *classId && existing.interfaceId == *interfaceId) {
            existing.values = std::move(values);
            return instrument().answer(kVoraStatus_Ok);
        }
    }
    entries_.push_back({*classId, *interfaceId, std::move(values)});
    return instrument().answer(kVoraStatus_Ok);
}

KeyedDictionary* RegistryCache::find(const Guid& classId, const Guid& interfaceId) const {
    for (const Entry& entry : entries_)
        if (entry.classId == classId && entry.interfaceId == interfaceId) return entry.values.get();
    return nullptr;
}

const RegistryCache::Entry* RegistryCache::findByGuidValue(const char* key, const Guid& value) const {
    for (const Entry& entry : entries_) {
        std::optional<Guid> held = entry.values->guid(key);
        if (held && *held == value) return &entry;
    }
    return nullptr;
}

}  // namespace vorahost
