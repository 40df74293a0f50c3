#pragma once
// The per-thread sets of the renderer's passes: TBB's enumerable thread
// specific, keyed per instance, its elements on cache-aligned blocks so that
// two workers' scratch never share a cache line.
//
// The blocks come from foundation/memory's cache-aligned allocator: TBB's
// own in the ordinary builds, and in the ThreadSanitizer build 128-byte
// aligned blocks of the C library (the distribution's TBB library is not
// built for that sanitizer, which then cannot see TBB's allocator hand a
// freed block to another thread). The set's own lookup is header code keyed
// on the OS thread, so it serves the std::thread workers of that build as it
// serves TBB's.
#include "foundation/memory/AllocMode.h"

#include <tbb/enumerable_thread_specific.h>

#include <cstddef>
#include <new>

template <typename T>
struct ZRTCacheAlignedAllocator {
    using value_type = T;

    ZRTCacheAlignedAllocator() noexcept = default;
    template <typename U>
    ZRTCacheAlignedAllocator(const ZRTCacheAlignedAllocator<U>&) noexcept {}

    // Exhaustion takes the process's out-of-memory path.
    T* allocate(size_t n) {
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(ZAllocBlock(ZAllocKind::kCacheAligned, n * sizeof(T)));
    }
    void deallocate(T* block, size_t) noexcept { ZFreeBlock(ZAllocKind::kCacheAligned, block); }

    template <typename U>
    bool operator==(const ZRTCacheAlignedAllocator<U>&) const noexcept {
        return true;
    }
};

template <typename T>
using ZRTPerThreadSet =
    tbb::enumerable_thread_specific<T, ZRTCacheAlignedAllocator<T>, tbb::ets_key_per_instance>;
