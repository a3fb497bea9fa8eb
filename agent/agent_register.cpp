#include "agent/agent_register.h"

#include <cstring>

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
    return entry->Put(kVoraType_String, text, kVoraTextPutSize, key);
}

// The texts of the file type's entry, stored in this order.
struct TextValue {
    const char* key;
    const char* text;
};
constexpr TextValue kFileTypeTexts[] = {
    {"Name", "RUX Sound"}, {"Format", kRuxDataFormatName}, {"FileCreator", "nQst"},
    {"FileTypes", "RuxT"}, {"MacScrapTypes", "RuxT"},      {"FileExts", "*.rux"},
};

}  // namespace

Status RUXAgent_IVoraRegister::Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept {
    // Every entry stays the cache's: it is lent, and the next AddEntry simply takes its place.
    IVoraKeyedDictionary* entry = nullptr;
    GuidList list;

    // 1. The file type itself.
    Status status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraAgent::iid, &entry);
    if (failed(status)) return status;
    for (const TextValue& value : kFileTypeTexts) {
        status = putText(entry, value.key, value.text);
        if (failed(status)) return status;
    }

    // 2. What the reader can deliver into.
    status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraReader::iid, &entry);
    if (failed(status)) return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    list.add(IVoraReceptorSoundBlocks::iid);
    status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "UnderstoodReceptors");
    if (failed(status)) return status;

    // 3. What the stream reader connects.
    status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraStreamReader::iid, &entry);
    if (failed(status)) return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    list.add(IVoraReceptorSoundBlocks::iid);
    list.add(IVoraReceptorAnchor::iid);
    status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "UnderstoodReceptors");
    if (failed(status)) return status;

    // 4. What the writer provides.
    status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraWriter::iid, &entry);
    if (failed(status)) return status;
    list = GuidList{};
    list.add(IVoraReceptorSoundStream::iid);
    status = entry->Put(kVoraType_GuidList, list.ids, list.size(), "ProvidedReceptors");
    if (failed(status)) return status;

    // 5. The support-file enumerator, which has no IVoraRegister of its own: the entry alone.
    return registryCache->AddEntry(hostContext, &kClassId_CRuxFileEnum, &IVoraTkSupportFileEnumerator::iid, &entry);
}

}  // namespace rux
