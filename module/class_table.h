// The constant table of the module's three classes and their eleven interfaces, and the one walk
// over it that every export uses. The exports differ only in the visitors they pass.
#pragma once

#include <cstdint>

#include "platform/exports.h"

namespace rux {

// Makes an interface object for a class instance; see InterfaceObject::Create.
using CreateFn = Status (*)(InstanceHeader* instance, void** object);

using ClassVisitor = int32_t (*)(const Guid* classId, uint32_t infoWord, uint32_t instanceSize,
                                 InitInstanceFn initInstance, FreeInstanceFn freeInstance, void* context);
using InterfaceVisitor = int32_t (*)(const Guid* classId, uint32_t infoWord, const Guid* interfaceId,
                                     uint32_t entryKind, CreateFn creator, void* context);

// What a visitor answers: go on to the next row, or end the walk there. Not statuses.
inline constexpr int32_t kWalkOn = 0;
inline constexpr int32_t kWalkEnd = 1;

// Visits, in table order, every class that `classFilter` names (null: every class): first the
// class visitor, then the interface visitor for each of its interfaces. A visitor's answer other
// than kWalkOn ends the walk and is its result; otherwise the walk returns kWalkOn.
int32_t WalkClassTable(const Guid* classFilter, ClassVisitor classVisitor, InterfaceVisitor interfaceVisitor,
                       void* context);

}  // namespace rux
