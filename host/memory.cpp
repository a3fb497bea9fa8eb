/*
 * Hands out heap blocks and lockable handles, and keeps the outstanding ones in sets. A pointer is
 * freed only if its set holds it, and the destructors free what was never given back. Requested
 * sizes are recorded before the fault plan is asked, so refused requests are listed too.
 */
#include "host/memory.h"

#include <cstdlib>
#include <new>

namespace vorahost {

HostAllocator::~HostAllocator() {
    for (void* block : blocks_) std::free(block);
}

void* HostAllocator::Alloc(uint32_t size) noexcept {
    requested_.push_back(size);
    if (instrument().enter("IVoraHostAllocator::Alloc", [&] { return std::to_string(size); }) != kVoraStatus_Ok)
        return nullptr;
    // malloc(0) may return null, which would look like a failure, so an empty request takes one
    // byte.
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block != nullptr) blocks_.insert(block);
    return block;
}

void HostAllocator::Free(void* block) noexcept {
    instrument().note("IVoraHostAllocator::Free", [&] { return label(); });
    if (block == nullptr) return;
    // The observer runs while the block is still allocated, so its address cannot be handed out
    // again before the observer has dealt with it.
    if (freeObserver_) freeObserver_(block);
    if (blocks_.erase(block) != 0) std::free(block);
}

HandleMemory::~HandleMemory() {
    for (Block* block : handles_) delete block;
}

VoraHandle HandleMemory::AllocHandle(uint32_t size) noexcept {
    requested_.push_back(size);
    if (instrument().enter("IVoraHandleMemory::AllocHandle", [&] { return std::to_string(size); }) != kVoraStatus_Ok)
        return nullptr;
    // The limit itself still passes: with 100 set, 100 bytes are granted and 101 refused.
    if (largestBlock_ != 0 && size > largestBlock_) return nullptr;
    Block* block = new (std::nothrow) Block;
    if (block == nullptr) return nullptr;
    // The method is noexcept, so an escaping bad_alloc would end the program; it becomes a null
    // handle instead.
    try {
        block->bytes.resize(size == 0 ? 1 : size);
    } catch (const std::bad_alloc&) {
        delete block;
        return nullptr;
    }
    handles_.insert(block);
    return block;
}

void HandleMemory::FreeHandle(VoraHandle handle) noexcept {
    instrument().note("IVoraHandleMemory::FreeHandle", [] { return std::string(); });
    auto* block = static_cast<Block*>(handle);
    // Locks do not hold a handle back: the address that Lock gave ends here.
    if (handles_.erase(block) != 0) delete block;
}

void* HandleMemory::Lock(VoraHandle handle) noexcept {
    if (instrument().enter("IVoraHandleMemory::Lock") != kVoraStatus_Ok) return nullptr;
    auto* block = static_cast<Block*>(handle);
    // The handle is looked up by value before it is dereferenced, so an unknown one gives null.
    if (lockGivesNull_ || handles_.count(block) == 0) return nullptr;
    ++block->locks;
    return block->bytes.data();
}

void HandleMemory::Unlock(VoraHandle handle) noexcept {
    instrument().note("IVoraHandleMemory::Unlock", [] { return std::string(); });
    auto* block = static_cast<Block*>(handle);
    // Locks nest, two Locks needing two Unlocks; a surplus Unlock leaves the count at zero.
    if (handles_.count(block) != 0 && block->locks > 0) --block->locks;
}

// Counts handles, not locks: one handle locked three times adds one.
size_t HandleMemory::lockedHandles() const {
    size_t count = 0;
    for (const Block* block : handles_)
        if (block->locks > 0) ++count;
    return count;
}

}  // namespace vorahost
