#include "agent/agent_register.h"

#include "platform/compressor_interfaces.h"
#include "platform/ids.h"

namespace rux {
namespace {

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

// The entries that list receptors, in this order: an entry of the agent under the interface, and
// in it one GuidList value under the key.
struct ReceptorEntry {
    const Guid* interfaceId;
    const char* key;
    Guid receptors[3];
    uint32_t count;
};
const ReceptorEntry kReceptorEntries[] = {
    // What the reader can deliver into.
    {&IVoraReader::iid, "UnderstoodReceptors", {IVoraReceptorSoundStream::iid, IVoraReceptorSoundBlocks::iid}, 2},
    // What the stream reader connects.
    {&IVoraStreamReader::iid,
     "UnderstoodReceptors",
     {IVoraReceptorSoundStream::iid, IVoraReceptorSoundBlocks::iid, IVoraReceptorAnchor::iid},
     3},
    // What the writer provides.
    {&IVoraWriter::iid, "ProvidedReceptors", {IVoraReceptorSoundStream::iid}, 1},
};

}  // namespace

Status RUXAgent_IVoraRegister::Register(IVoraRegistryCache* registryCache, void* hostContext) noexcept {
    // Every entry stays the cache's: it is lent, and the next AddEntry simply takes its place.
    IVoraKeyedDictionary* entry = nullptr;

    // The file type itself.
    Status status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, &IVoraAgent::iid, &entry);
    if (failed(status)) return status;
    for (const TextValue& value : kFileTypeTexts) {
        status = putText(entry, value.key, value.text);
        if (failed(status)) return status;
    }

    // The receptors of the reader, the stream reader and the writer.
    for (const ReceptorEntry& receptors : kReceptorEntries) {
        status = registryCache->AddEntry(hostContext, &kClassId_RUXAgent, receptors.interfaceId, &entry);
        if (failed(status)) return status;
        status = entry->Put(kVoraType_GuidList, receptors.receptors,
                            receptors.count * static_cast<uint32_t>(sizeof(Guid)), receptors.key);
        if (failed(status)) return status;
    }

    // The support-file enumerator, which has no IVoraRegister of its own: the entry alone.
    return registryCache->AddEntry(hostContext, &kClassId_CRuxFileEnum, &IVoraTkSupportFileEnumerator::iid, &entry);
}

}  // namespace rux
