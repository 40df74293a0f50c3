#include "foundation/memory/AllocMode.h"

#include <oneapi/tbb/cache_aligned_allocator.h>

#include <cstdlib>
#include <new>

ZAllocKind ZAllocKindOf(const CZAllocMode* mode) {
    if (mode == nullptr) return ZAllocKind::kArrayNew;
    return mode->GetMode() == CZAllocMode::kCacheAligned ? ZAllocKind::kCacheAligned : ZAllocKind::kHeap;
}

namespace {

// malloc and the cache-aligned allocator do not call the allocation handler
// by themselves; do what operator new does so that every mode reaches it.
void* RetryWithHandler(void* (*attempt)(size_t), size_t bytes) {
    for (;;) {
        if (void* p = attempt(bytes)) return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* TryHeap(size_t bytes) {
    return std::malloc(bytes);
}

#if defined(VARNEL_TSAN)
// The ThreadSanitizer build takes cache-aligned blocks from the C library:
// the distribution's TBB library is not built for the sanitizer, which then
// cannot see TBB's allocator hand a freed block to another thread and would
// report the next owner's writes as races. 128 bytes is the alignment TBB's
// allocator gives.
constexpr size_t kCacheAlignment = 128;

void* TryCacheAligned(size_t bytes) {
    if (bytes > static_cast<size_t>(-1) - kCacheAlignment) return nullptr;
    return std::aligned_alloc(kCacheAlignment,
                              (bytes + kCacheAlignment - 1) / kCacheAlignment * kCacheAlignment);
}

void FreeCacheAligned(void* block) {
    std::free(block);
}
#else
void* TryCacheAligned(size_t bytes) {
    try {
        return tbb::cache_aligned_allocator<std::byte>().allocate(bytes);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void FreeCacheAligned(void* block) {
    // The size is not needed by this allocator's deallocation.
    tbb::cache_aligned_allocator<std::byte>().deallocate(static_cast<std::byte*>(block), 0);
}
#endif

}  // namespace

void* ZAllocBlock(ZAllocKind kind, size_t bytes) {
    if (bytes == 0) bytes = 1;
    switch (kind) {
        case ZAllocKind::kArrayNew:
            return new std::byte[bytes];
        case ZAllocKind::kCacheAligned:
            return RetryWithHandler(&TryCacheAligned, bytes);
        case ZAllocKind::kHeap:
            break;
    }
    return RetryWithHandler(&TryHeap, bytes);
}

void ZFreeBlock(ZAllocKind kind, void* block) {
    if (block == nullptr) return;
    switch (kind) {
        case ZAllocKind::kArrayNew:
            delete[] static_cast<std::byte*>(block);
            return;
        case ZAllocKind::kCacheAligned:
            FreeCacheAligned(block);
            return;
        case ZAllocKind::kHeap:
            std::free(block);
            return;
    }
}
