// The five entry points. Each export that looks something up is one walk over the class table
// with visitors of its own.
#include "platform/exports.h"

#include <cstring>

#include "module/class_table.h"
#include "module/interface_object.h"
#include "platform/ids.h"
// Every record that crosses the boundary, checked for this build's word size.
#include "platform/record_sizes.h"

// Answers a host's questions about the module's classes and creates their interface objects. State
// travels in a context struct on the export's stack: the walk hands it to each visitor as a void
// pointer, and the export reads the outcome from it afterwards, ignoring the walk's own result.
// The listing visitors let the walk run to its end, while the two lookup visitors stop it at their
// first match. Whether the module can unload is decided from the live object count, without a
// walk.
#define RUX_EXPORT __attribute__((visibility("default")))

namespace {

using rux::CreateFn;

// DllGetClassInfo: the same two visitors count (cursor null) and then write (cursor set).
struct ClassInfoContext {
    uint32_t count;
    ClassInfoRecord* cursor;
};

int32_t classInfoClassVisitor(const Guid* classId, uint32_t infoWord, uint32_t, InitInstanceFn, FreeInstanceFn,
                              void* context) {
    auto* info = static_cast<ClassInfoContext*>(context);
    // Counting goes on in the writing pass, so count runs from 14 to 28 for three classes and
    // eleven interfaces; by then the allocation size has already been taken from it.
    ++info->count;
    if (info->cursor != nullptr) {
        info->cursor->classId = *classId;
        info->cursor->infoWord = infoWord;
        // The class visitor receives no interface id, so the class factory's id fills the field
        // and entryKind marks the row as a class.
        info->cursor->interfaceId = kIid_ClassFactory;
        info->cursor->entryKind = kEntryKind_Class;
        ++info->cursor;
    }
    return rux::kWalkOn;
}

int32_t classInfoInterfaceVisitor(const Guid* classId, uint32_t infoWord, const Guid* interfaceId, uint32_t entryKind,
                                  CreateFn, void* context) {
    auto* info = static_cast<ClassInfoContext*>(context);
    ++info->count;
    if (info->cursor != nullptr) {
        info->cursor->classId = *classId;
        info->cursor->infoWord = infoWord;
        info->cursor->interfaceId = *interfaceId;
        info->cursor->entryKind = entryKind;
        ++info->cursor;
    }
    return rux::kWalkOn;
}

// The pointers are the caller's own out-parameters, written only on a match, which is why an
// unknown class leaves them untouched.
struct ClassFormContext {
    uint32_t* instanceSize;
    InitInstanceFn* initInstance;
    FreeInstanceFn* freeInstance;
    bool found;
};

int32_t classFormVisitor(const Guid*, uint32_t, uint32_t instanceSize, InitInstanceFn initInstance,
                         FreeInstanceFn freeInstance, void* context) {
    auto* form = static_cast<ClassFormContext*>(context);
    *form->instanceSize = instanceSize;
    *form->initInstance = initInstance;
    *form->freeInstance = freeInstance;
    form->found = true;
    // Ends the walk at the class row, before its interfaces, for which DllGetClassForm passes no
    // visitor. With a null class id this picks the first class.
    return rux::kWalkEnd;
}

// A creator still null after the walk means that no row matched.
struct InterfaceContext {
    const Guid* wanted;
    CreateFn creator;
};

int32_t interfaceVisitor(const Guid*, uint32_t, const Guid* interfaceId, uint32_t, CreateFn creator, void* context) {
    auto* lookup = static_cast<InterfaceContext*>(context);
    if (std::memcmp(interfaceId, lookup->wanted, sizeof(Guid)) != 0) return rux::kWalkOn;
    lookup->creator = creator;
    return rux::kWalkEnd;
}

}  // namespace

extern "C" {

RUX_EXPORT Status DllGetClassInfo(IVoraHostAllocator* allocator, ClassInfoRecord** records) {
    ClassInfoContext context{0, nullptr};
    rux::WalkClassTable(nullptr, classInfoClassVisitor, classInfoInterfaceVisitor, &context);
    // One record per class and interface, and the terminator.
    *records = static_cast<ClassInfoRecord*>(allocator->Alloc(sizeof(ClassInfoRecord) * (context.count + 1)));
    // *records already holds the null that the host is promised on failure.
    if (*records == nullptr) return kVoraStatus_OutOfMemory;
    context.cursor = *records;
    rux::WalkClassTable(nullptr, classInfoClassVisitor, classInfoInterfaceVisitor, &context);
    // The terminator: null ids. Its infoWord and entryKind are zeroed rather than left unwritten,
    // so that the host never reads uninitialised memory.
    *context.cursor = ClassInfoRecord{};
    return kVoraStatus_Ok;
}

RUX_EXPORT Status DllGetClassForm(const Guid* classId, uint32_t* instanceSize, InitInstanceFn* initInstance,
                                  FreeInstanceFn* freeInstance) {
    ClassFormContext context{instanceSize, initInstance, freeInstance, false};
    rux::WalkClassTable(classId, classFormVisitor, nullptr, &context);
    return context.found ? kVoraStatus_Ok : kVoraStatus_NoClass;
}

RUX_EXPORT Status DllGetInterface(InstanceHeader* instance, const Guid* classId, const Guid* interfaceId,
                                  void** object) {
    InterfaceContext context{interfaceId, nullptr};
    // A null classId searches every class, so an interface that two classes offer, such as
    // IVoraRegister, resolves to whichever row comes first in the table.
    rux::WalkClassTable(classId, nullptr, interfaceVisitor, &context);
    if (context.creator == nullptr) return kVoraStatus_NoInterface;
    // From here the creator's status is the result, and a failing creator sets *object to null,
    // unlike the return above.
    return context.creator(instance, object);
}

RUX_EXPORT Status DllCanUnloadNow() {
    return rux::liveObjectCount.load(std::memory_order_relaxed) == 0 ? kVoraStatus_Ok : kVoraStatus_InUse;
}

// The out-parameter is not written, so a caller must go by the status.
RUX_EXPORT Status DllGetClassObject(const Guid*, const Guid*, void**) { return kVoraStatus_NoClass; }
}
