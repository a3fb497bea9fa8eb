/*
 * Turns a class or interface id into readable text by a linear search of two constant tables, one
 * for interfaces and one for classes. The name functions pass on the table's string, or nullptr
 * for an id without a row. The label functions build on them and fall back on the id's own text,
 * so an unknown id still prints as something.
 */
#include "host/names.h"

#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/host_sound.h"
#include "platform/ids.h"

namespace vorahost {
namespace {

// Points at the id instead of copying it, so the id must outlive the table.
struct Named {
    const Guid* id;
    const char* name;
};

const Named kInterfaces[] = {
    {&IVoraUnknown::iid, "IVoraUnknown"},
    {&IVoraRegister::iid, "IVoraRegister"},
    {&IVoraAgent::iid, "IVoraAgent"},
    {&IVoraReader::iid, "IVoraReader"},
    {&IVoraWriter::iid, "IVoraWriter"},
    {&IVoraStreamReader::iid, "IVoraStreamReader"},
    {&IVoraReceptor::iid, "IVoraReceptor"},
    {&IVoraReceptorSound::iid, "IVoraReceptorSound"},
    {&IVoraReceptorSoundStream::iid, "IVoraReceptorSoundStream"},
    {&IVoraReceptorSoundBlocks::iid, "IVoraReceptorSoundBlocks"},
    {&IVoraReceptorAnchor::iid, "IVoraReceptorAnchor"},
    {&IVoraSoundFilter::iid, "IVoraSoundFilter"},
    {&IVoraSoundDecompress::iid, "IVoraSoundDecompress"},
    {&IVoraCompressionInfo::iid, "IVoraCompressionInfo"},
    {&IVoraTkSupportFileEnumerator::iid, "IVoraTkSupportFileEnumerator"},
    {&IVoraHostCallback::iid, "IVoraHostCallback"},
    {&IVoraHostAllocator::iid, "IVoraHostAllocator"},
    {&IVoraByteStream::iid, "IVoraByteStream"},
    {&IVoraKeyedDictionary::iid, "IVoraKeyedDictionary"},
    {&IVoraRegistryCache::iid, "IVoraRegistryCache"},
    {&IVoraHandleMemory::iid, "IVoraHandleMemory"},
    {&IVoraSoundServices::iid, "IVoraSoundServices"},
    {&IVoraStreamServices::iid, "IVoraStreamServices"},
    {&IVoraDataFormats::iid, "IVoraDataFormats"},
    {&IVoraClassFileLocator::iid, "IVoraClassFileLocator"},
    {&IVoraAudioDecoder::iid, "IVoraAudioDecoder"},
    {&kIid_ClassFactory, "IClassFactory"},
};

const Named kClasses[] = {
    {&kClassId_RUXAgent, "RUXAgent"},
    {&kClassId_CRUXdcmp, "CRUXdcmp"},
    {&kClassId_CRuxFileEnum, "CRuxFileEnum"},
    {&kClassId_AudioDecoder, "companion decoder"},
    {&kClassId_HostSoundServices, "sound services"},
    {&kClassId_HostStreamServices, "stream services"},
    {&kCompressorId_RuxMpeg, "RUX MPEG audio compressor"},
};

// Taking the table as a reference to an array lets N follow from the argument, so a new row needs
// no count changed. Ids are compared by value, not by address, and the first match wins if two
// rows hold the same id.
template <size_t N>
const char* lookUp(const Named (&table)[N], const Guid& id) {
    for (const Named& entry : table)
        if (*entry.id == id) return entry.name;
    return nullptr;
}

}  // namespace

// The string is a literal from the table, so callers neither free it nor need to copy it.
const char* interfaceName(const Guid& interfaceId) { return lookUp(kInterfaces, interfaceId); }
const char* className(const Guid& classId) { return lookUp(kClasses, classId); }

std::string interfaceLabel(const Guid& interfaceId) {
    const char* name = interfaceName(interfaceId);
    return name ? name : interfaceId.toString();
}

std::string classLabel(const Guid& classId) {
    const char* name = className(classId);
    return name ? name : classId.toString();
}

}  // namespace vorahost
