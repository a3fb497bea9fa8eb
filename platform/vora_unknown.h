// IVoraUnknown: the three operations that begin every interface table of the platform.
//
// Interfaces are structs of pure virtual operations and nothing else: no data and no virtual
// destructor, so that the table holds exactly the platform's operations in the platform's order.
// Every interface carries its id as `static constexpr Guid iid`, which Ref<T> and iidOf<T>()
// require at compile time. No operation throws.
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/guid.h"
#include "platform/status.h"

struct IVoraUnknown {
    static constexpr Guid iid = Guid::parse("{00000000-0000-0000-C000-000000000046}");

    // Asks for another interface of the same object (for an interface object of the module: of
    // the same class instance). On success *object holds a counted reference.
    virtual Status QueryInterface(const Guid* interfaceId /*in*/, void** object /*out*/) noexcept = 0;
    // Returns the new reference count.
    virtual int32_t AddRef() noexcept = 0;
    // Returns the new reference count; at 0 the object is destroyed.
    virtual int32_t Release() noexcept = 0;
};

// Compile-time access to an interface's id; refuses types without one.
template <class T>
constexpr const Guid& iidOf() {
    static_assert(std::is_same_v<std::remove_cv_t<decltype(T::iid)>, Guid>, "not a platform interface: no iid");
    return T::iid;
}
