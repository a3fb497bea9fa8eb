#include "agent/agent_register.h"

#include <cstring>

#include "module/creators.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"

namespace rux {
namespace {

// Packs a list of ids into the buffer that the GuidList values are built in.
struct GuidList {
    Guid ids[3];
    uint32_t count = 0;

    void add(const Guid& id) { ids[count++] = id; }
    uint32_t size() const { return count * static_cast<uint32_t>(sizeof(Guid)); }
};

Status putText(IVoraKeyedDictionary* entry, const char* key, const char* text) {
    return entry->Put(kVoraType_String, text, 0, key);
}

}  // namespace

Status RUXAgent_IVoraRegister::Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept {
    // Every entry stays the cache's: it is lent, and the next AddEntry simply takes its place.
    IVoraKeyedDictionary* entry = nullptr;
    GuidList list;
    Status status;

    // 1. The file type itself.
    if ((status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraAgent::iid, &entry)) != 0) return status;
    if ((status = putText(entry, "Name", "RUX Sound")) != 0) return status;
    if ((status = putText(entry, "Format", kRuxDataFormatName)) != 0) return status;
    if ((status = putText(entry, "FileCreator", "nQst")) != 0) return status;
    if ((status = putText(entry, "FileTypes", "RuxT")) != 0) return status;
    if ((status = putText(entry, "MacScrapTypes", "RuxT")) != 0) return status;
    if ((status = putText(entry, "FileExts", "*.rux")) != 0) return status;

    // 2. What the reader can deliver into.
    if ((status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraReader::iid, &entry)) != 0) return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    list.add(IVoraReceptorSoundBlocks::iid);
    if ((status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "UnderstoodReceptors")) != 0) return status;

    // 3. What the stream reader connects.
    if ((status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraStreamReader::iid, &entry)) != 0)
        return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    list.add(IVoraReceptorSoundBlocks::iid);
    list.add(IVoraReceptorAnchor::iid);
    if ((status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "UnderstoodReceptors")) != 0) return status;

    // 4. What the writer provides.
    if ((status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraWriter::iid, &entry)) != 0) return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    if ((status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "ProvidedReceptors")) != 0) return status;

    // 5. The support-file enumerator, which has no IVoraRegister of its own: the entry alone.
    return registryCache->AddEntry(hostContext, &kClassId_CRuxFileEnum, &IVoraTkSupportFileEnumerator::iid, &entry);
}

Status Create_RUXAgent_IVoraRegister(InstanceHeader* instance, void** object) noexcept {
    return RUXAgent_IVoraRegister::Create(instance, object);
}

}  // namespace rux
