// RegistryCache: the host's IVoraRegistryCache. Each (class id, interface id) pair has one entry
// dictionary; a second AddEntry for a pair starts that entry afresh, as a new registration does.
// The cache owns the entries and lends them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/dictionary.h"
#include "host/host_object.h"
#include "platform/host_objects.h"

namespace vorahost {

class RegistryCache final : public HostObject<RegistryCache, IVoraRegistryCache> {
public:
    RegistryCache() : HostObject("registry cache") {}

    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved1() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved2() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved3() noexcept override { return kVoraStatus_NotImplemented; }
    Status AddEntry(void* hostContext, const Guid* classId, const Guid* interfaceId,
                    IVoraKeyedDictionary** entry) noexcept override;

    struct Entry {
        Guid classId;
        Guid interfaceId;
        Ref<KeyedDictionary> values;
    };
    // In the order in which they were first made.
    const std::vector<Entry>& entries() const { return entries_; }
    // The entry of a pair, or null.
    KeyedDictionary* find(const Guid& classId, const Guid& interfaceId) const;
    // The class whose entry holds `key` with a Guid value equal to `value` ("CompressorFormat").
    const Entry* findByGuidValue(const char* key, const Guid& value) const;

private:
    std::vector<Entry> entries_;
};

}  // namespace vorahost
