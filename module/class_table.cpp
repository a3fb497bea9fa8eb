/*
 * Ties three class ids to their instance size, their init and free functions and the creators of
 * their interfaces, and walks that constant data for a caller. WalkClassTable() hands each
 * selected class to one visitor and then its interfaces, in table order, to another. The visitors
 * steer the walk: kWalkOn continues it, and any other result ends it at once and is returned
 * unchanged.
 */
#include "module/class_table.h"

#include "agent/agent_object.h"
#include "agent/agent_register.h"
#include "agent/export_receptors.h"
#include "agent/export_writer.h"
#include "agent/import_reader.h"
#include "agent/stream_reader.h"
#include "decompress/compression_info.h"
#include "decompress/dcmp_register.h"
#include "decompress/sound_decompress.h"
#include "module/agent_instance.h"
#include "platform/ids.h"
#include "support_files/support_file_enumerator.h"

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
    // The pointer carries no length, so interfaceCount must match the array it points to.
    const InterfaceRow* interfaces;
    int interfaceCount;
};

constexpr InterfaceRow kAgentInterfaces[] = {
    {&IVoraRegister::iid, RUXAgent_IVoraRegister::Create},
    {&IVoraAgent::iid, RUXAgent_IVoraAgent::Create},
    {&IVoraReader::iid, RUXAgent_IVoraReader::Create},
    {&IVoraStreamReader::iid, RUXAgent_IVoraStreamReader::Create},
    {&IVoraWriter::iid, RUXAgent_IVoraWriter::Create},
    {&IVoraReceptorSoundStream::iid, RUXAgent_IVoraReceptorSoundStream::Create},
    {&IVoraReceptorAnchor::iid, RUXAgent_IVoraReceptorAnchor::Create},
};

constexpr InterfaceRow kDecompressorInterfaces[] = {
    {&IVoraRegister::iid, CRUXdcmp_IVoraRegister::Create},
    {&IVoraCompressionInfo::iid, CRUXdcmp_IVoraCompressionInfo::Create},
    {&IVoraSoundDecompress::iid, CRUXdcmp_IVoraSoundDecompress::Create},
};

constexpr InterfaceRow kFileEnumInterfaces[] = {
    {&IVoraTkSupportFileEnumerator::iid, CRuxFileEnum_IVoraTkSupportFileEnumerator::Create},
};

template <class T, int N>
constexpr int countOf(const T (&)[N]) {
    // The length comes from the array's type, so a row added to an interface table is counted in
    // kClassTable without a second edit.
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
    // No filter selects every class.
    if (filter == nullptr) return true;
    for (int i = 0; i < 4; ++i)
        if (filter->word(i) != classId.word(i)) return false;
    return true;
}

}  // namespace

// Either visitor may be null, and its visits are then skipped. A filter that matches no row also
// gives kWalkOn, as a full walk does, so a caller that must know whether the class was found has
// to note it in its visitor, through the context.
int32_t WalkClassTable(const Guid* classFilter, ClassVisitor classVisitor, InterfaceVisitor interfaceVisitor,
                       void* context) {
    for (const ClassRow& row : kClassTable) {
        if (!matches(classFilter, *row.classId)) continue;
        if (classVisitor != nullptr) {
            int32_t result = classVisitor(row.classId, kClassInfoWord, row.instanceSize, row.initInstance,
                                          row.freeInstance, context);
            // Stopping here also skips the interfaces of this class. Otherwise the CRUXdcmp row,
            // for example, gives one class visit followed by three interface visits.
            if (result != kWalkOn) return result;
        }
        if (interfaceVisitor != nullptr) {
            for (int i = 0; i < row.interfaceCount; ++i) {
                const InterfaceRow& item = row.interfaces[i];
                int32_t result = interfaceVisitor(row.classId, kClassInfoWord, item.interfaceId, kEntryKind_Interface,
                                                  item.creator, context);
                if (result != kWalkOn) return result;
            }
        }
    }
    return kWalkOn;
}

}  // namespace rux
