// Memory services of the host: the allocator of class instances (IVoraHostAllocator) and
// relocatable memory (IVoraHandleMemory). Both count what is outstanding, so tests can see that
// every block went back, and both obey the fault plan (a planned failure gives null).
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "host/host_object.h"
#include "platform/host_objects.h"

namespace vorahost {

class HostAllocator final : public HostObject<HostAllocator, IVoraHostAllocator> {
public:
    HostAllocator() : HostObject("allocator") {}
    ~HostAllocator() override;

    void* Alloc(uint32_t size) noexcept override;
    void Free(void* block) noexcept override;

    // Called with every block given back, before it is freed (a class instance forgets the
    // interface object that lived there).
    void setFreeObserver(std::function<void(void*)> observer) { freeObserver_ = std::move(observer); }
    size_t outstandingBlocks() const { return blocks_.size(); }
    // Sizes of the Alloc calls, in order (for tests of the requested size).
    const std::vector<uint32_t>& requestedSizes() const { return requested_; }

private:
    std::set<void*> blocks_;
    std::vector<uint32_t> requested_;
    std::function<void(void*)> freeObserver_;
};

class HandleMemory final : public HostObject<HandleMemory, IVoraHandleMemory> {
public:
    HandleMemory() : HostObject("handle memory") {}
    ~HandleMemory() override;

    VoraHandle AllocHandle(uint32_t size) noexcept override;
    Status Reserved0() noexcept override { return kVoraStatus_NotImplemented; }
    void FreeHandle(VoraHandle handle) noexcept override;
    Status Reserved1() noexcept override { return kVoraStatus_NotImplemented; }
    Status Reserved2() noexcept override { return kVoraStatus_NotImplemented; }
    void* Lock(VoraHandle handle) noexcept override;
    void Unlock(VoraHandle handle) noexcept override;

    // Refuses every AllocHandle of more than `bytes` (0: no limit), as a host short of memory.
    void setLargestBlock(uint32_t bytes) { largestBlock_ = bytes; }
    // Lock gives no address (a broken host), to test that the caller never writes through null.
    void setLockGivesNull(bool on) { lockGivesNull_ = on; }
    size_t outstandingHandles() const { return handles_.size(); }
    size_t lockedHandles() const;
    const std::vector<uint32_t>& requestedSizes() const { return requested_; }

private:
    struct Block {
        std::vector<uint8_t> bytes;
        int locks = 0;
    };
    std::set<Block*> handles_;
    std::vector<uint32_t> requested_;
    uint32_t largestBlock_ = 0;
    bool lockGivesNull_ = false;
};

}  // namespace vorahost
