#include "module/class_table.h"

#include "module/agent_instance.h"
#include "module/creators.h"
#include "platform/agent_interfaces.h"
#include "platform/compressor_interfaces.h"
#include "platform/ids.h"

namespace rux {
namespace {

struct InterfaceRow {
    const Guid* interfaceId;
    CreateFn creator;
};

struct ClassRow {
    const Guid* classId;
    uint32_t instanceSize;
    InitInstanceFn initInstance;
    FreeInstanceFn freeInstance;
    const InterfaceRow* interfaces;
    int interfaceCount;
};

constexpr InterfaceRow kAgentInterfaces[] = {
    {&IVoraRegister::iid, Create_RUXAgent_IVoraRegister},
    {&IVoraAgent::iid, Create_RUXAgent_IVoraAgent},
    {&IVoraReader::iid, Create_RUXAgent_IVoraReader},
    {&IVoraStreamReader::iid, Create_RUXAgent_IVoraStreamReader},
    {&IVoraWriter::iid, Create_RUXAgent_IVoraWriter},
    {&IVoraReceptorSoundStream::iid, Create_RUXAgent_IVoraReceptorSoundStream},
    {&IVoraReceptorAnchor::iid, Create_RUXAgent_IVoraReceptorAnchor},
};

constexpr InterfaceRow kDecompressorInterfaces[] = {
    {&IVoraRegister::iid, Create_CRUXdcmp_IVoraRegister},
    {&IVoraCompressionInfo::iid, Create_CRUXdcmp_IVoraCompressionInfo},
    {&IVoraSoundDecompress::iid, Create_CRUXdcmp_IVoraSoundDecompress},
};

constexpr InterfaceRow kFileEnumInterfaces[] = {
    {&IVoraTkSupportFileEnumerator::iid, Create_CRuxFileEnum_IVoraTkSupportFileEnumerator},
};

template <class T, int N>
constexpr int countOf(const T (&)[N]) {
    return N;
}

constexpr ClassRow kClassTable[] = {
    {&kClassId_RUXAgent, kAgentInstanceSize, InitAgentInstance, FreeInstance, kAgentInterfaces,
     countOf(kAgentInterfaces)},
    {&kClassId_CRUXdcmp, kPlainInstanceSize, InitPlainInstance, FreeInstance, kDecompressorInterfaces,
     countOf(kDecompressorInterfaces)},
    {&kClassId_CRuxFileEnum, kPlainInstanceSize, InitPlainInstance, FreeInstance, kFileEnumInterfaces,
     countOf(kFileEnumInterfaces)},
};

// The filter compares the class id as four 32-bit words, which is all 16 bytes.
bool matches(const Guid* filter, const Guid& classId) {
    if (filter == nullptr) return true;
    for (int i = 0; i < 4; ++i)
        if (filter->word(i) != classId.word(i)) return false;
    return true;
}

}  // namespace

int32_t WalkClassTable(const Guid* classFilter, ClassVisitor classVisitor, InterfaceVisitor interfaceVisitor,
                       void* context) {
    for (const ClassRow& row : kClassTable) {
        if (!matches(classFilter, *row.classId)) continue;
        if (classVisitor != nullptr) {
            int32_t result = classVisitor(row.classId, kClassInfoWord, row.instanceSize, row.initInstance,
                                          row.freeInstance, context);
            if (result != 0) return result;
        }
        if (interfaceVisitor != nullptr) {
            for (int i = 0; i < row.interfaceCount; ++i) {
                const InterfaceRow& item = row.interfaces[i];
                int32_t result = interfaceVisitor(row.classId, kClassInfoWord, item.interfaceId, kEntryKind_Interface,
                                                  item.creator, context);
                if (result != 0) return result;
            }
        }
    }
    return 0;
}

}  // namespace rux
