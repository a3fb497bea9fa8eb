// The life cycle that every interface object of the module shares.
//
// An interface object is laid out as its interface table, `owner` (the class instance),
// `refCount`, then the implementation's own fields. It lives in memory from the instance's
// allocator, holds refCount + 1 references to its owner, answers QueryInterface through the
// owner, and is counted in liveObjectCount from its allocation to its final Release.
//
// An implementation derives from InterfaceObject<Impl, Interface> and may define, without any
// virtual slot:
//   Status construct() noexcept     additional construction work; a failure destroys the object
// Its held references are Ref<T> fields, declared in the platform's field order and released by
// its destructor alone: an implementation with more than one releases them in its destructor's
// body, in field order (the members' own destructors then find them null); one with a single
// field lets that field's destructor release it. The class table names each Impl::Create.
#pragma once

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/host_objects.h"
#include "platform/records.h"

namespace rux {

// The number of interface objects that exist; DllCanUnloadNow reads it.
extern std::atomic<int32_t> liveObjectCount;

// Allocates from the allocator, consulting the process's new handler while the allocator fails:
// each time a handler is installed it is called and the allocation tried again. The standard
// handler takes no argument, so the size is not passed to it; a handler that throws
// std::bad_alloc ends the retries with null.
void* HostNew(uint32_t size, IVoraHostAllocator* allocator) noexcept;
// Gives a block back to the allocator it came from.
void HostDelete(void* block, IVoraHostAllocator* allocator) noexcept;

template <class Impl, class Interface>
class InterfaceObject : public Interface {
public:
    // The creator that the class table names: a new object of Impl for `instance`.
    static Status Create(InstanceHeader* instance, void** object) noexcept {
        void* block = HostNew(sizeof(Impl), instance->allocator);
        if (block == nullptr) {
            *object = nullptr;
            return kVoraStatus_OutOfMemory;
        }
        Impl* self = new (block) Impl(instance);  // table, owner, refCount 1, held fields null
        instanceUnknown(instance)->AddRef();      // for the object's life
        instanceUnknown(instance)->AddRef();      // for the reference refCount 1 stands for
        ++liveObjectCount;
        Status status = self->construct();
        if (!isOk(status)) {
            self->Release();
            *object = nullptr;
            return status;
        }
        *object = static_cast<Interface*>(self);
        return kVoraStatus_Ok;
    }

    Status QueryInterface(const Guid* interfaceId, void** object) noexcept final {
        return instanceUnknown(owner_)->QueryInterface(interfaceId, object);
    }

    int32_t AddRef() noexcept final {
        instanceUnknown(owner_)->AddRef();
        return ++refCount_;
    }

    int32_t Release() noexcept final {
        int32_t count = --refCount_;
        InstanceHeader* owner = owner_;
        if (count == 0) {
            Impl* self = static_cast<Impl*>(this);
            IVoraHostAllocator* allocator = owner->allocator;
            self->~Impl();
            HostDelete(self, allocator);
            --liveObjectCount;
            instanceUnknown(owner)->Release();  // the reference held for the object's life
        }
        instanceUnknown(owner)->Release();  // the reference the released one stood for
        return count;
    }

    InstanceHeader* owner() const noexcept { return owner_; }
    int32_t refCount() const noexcept { return refCount_; }

protected:
    explicit InterfaceObject(InstanceHeader* owner) noexcept : owner_(owner), refCount_(1) {}
    ~InterfaceObject() = default;

    // The default for implementations without construction work.
    Status construct() noexcept { return kVoraStatus_Ok; }

    // The owner's host callback, through which the object asks the host for services.
    IVoraHostCallback* hostCallback() const noexcept { return owner_->callback; }

    // The interface this object is, as its own table (for calling its own operations).
    Interface* self() noexcept { return this; }

private:
    InstanceHeader* owner_;
    int32_t refCount_;
};

}  // namespace rux
