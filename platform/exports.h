// The five entry points that a host finds by name, and the routines of a class form.
// A host resolves them with dlsym; the function-pointer types below are its view of them.
#pragma once

#include <cstdint>

#include "platform/host_objects.h"
#include "platform/records.h"

// Sets up a freshly allocated instance whose header the host has filled.
using InitInstanceFn = Status (*)(InstanceHeader* instance);
// Tears an instance down before the host frees it.
using FreeInstanceFn = void (*)(InstanceHeader* instance);

extern "C" {

// Allocates the class-info array (all classes, each followed by its interfaces, then a record
// with null ids) from `allocator`; the host owns it from then on. *records is null on failure.
Status DllGetClassInfo(IVoraHostAllocator* allocator /*in*/, ClassInfoRecord** records /*out*/);

// The class form: instance size and the two routines. kVoraStatus_NoClass, out-parameters
// untouched, for an unknown class. A null class id describes the first class.
Status DllGetClassForm(const Guid* classId /*in, optional*/, uint32_t* instanceSize /*out*/,
                       InitInstanceFn* initInstance /*out*/, FreeInstanceFn* freeInstance /*out*/);

// A new interface object of `instance` (made with the class's form) for interfaceId.
// kVoraStatus_NoInterface, *object untouched, when the class has no such interface.
Status DllGetInterface(InstanceHeader* instance /*in*/, const Guid* classId /*in, optional*/,
                       const Guid* interfaceId /*in*/, void** object /*out*/);

// 0 when no interface object of the module lives, else kVoraStatus_InUse.
Status DllCanUnloadNow();

// Always kVoraStatus_NoClass: interface objects come from DllGetInterface alone.
Status DllGetClassObject(const Guid* classId, const Guid* interfaceId, void** object);
}

using DllGetClassInfoFn = Status (*)(IVoraHostAllocator*, ClassInfoRecord**);
using DllGetClassFormFn = Status (*)(const Guid*, uint32_t*, InitInstanceFn*, FreeInstanceFn*);
using DllGetInterfaceFn = Status (*)(InstanceHeader*, const Guid*, const Guid*, void**);
using DllCanUnloadNowFn = Status (*)();
using DllGetClassObjectFn = Status (*)(const Guid*, const Guid*, void**);

// Values of the class-info array.
inline constexpr uint32_t kClassInfoWord = 0x080000C0u;
inline constexpr uint32_t kEntryKind_Class = 1;
inline constexpr uint32_t kEntryKind_Interface = 2;
