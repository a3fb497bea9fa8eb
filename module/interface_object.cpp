#include "module/interface_object.h"

#include <new>

namespace rux {

std::atomic<int32_t> liveObjectCount{0};

void* HostNew(uint32_t size, IVoraHostAllocator* allocator) noexcept {
    for (;;) {
        if (void* block = allocator->Alloc(size)) return block;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) return nullptr;
        // A handler either makes memory available, throws std::bad_alloc or ends the process.
        // Nothing may be thrown across the module's boundary, so a throw ends the retries.
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}

void HostDelete(void* block, IVoraHostAllocator* allocator) noexcept { allocator->Free(block); }

}  // namespace rux
