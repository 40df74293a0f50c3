#pragma once
// The per-thread sets of the renderer's passes: TBB's enumerable thread
// specific, keyed per instance, its elements on cache-aligned blocks so that
// two workers' scratch never share a cache line.
//
// The ThreadSanitizer build takes those blocks from the C library instead:
// the distribution's TBB library is not built for the sanitizer, which then
// cannot see its allocator hand a freed block to another thread, and would
// report the next owner's writes as races in our code. The set's own lookup
// is header code keyed on the OS thread, so it serves the std::thread
// workers of that build as it serves TBB's.
#include <tbb/cache_aligned_allocator.h>
#include <tbb/enumerable_thread_specific.h>

#if defined(VARNEL_TSAN)
#include <cstddef>
#include <cstdlib>
#include <new>
#endif

#if defined(VARNEL_TSAN)
// Blocks aligned as TBB's cache-aligned allocator aligns them (128 bytes: two
// lines of the processors that fetch lines in pairs), from aligned_alloc.
template <typename T>
struct ZRTCacheAlignedAllocator {
    using value_type = T;
    static constexpr size_t kAlignment = 128;

    ZRTCacheAlignedAllocator() noexcept = default;
    template <typename U>
    ZRTCacheAlignedAllocator(const ZRTCacheAlignedAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > (static_cast<size_t>(-1) - kAlignment) / sizeof(T)) throw std::bad_alloc();
        // aligned_alloc wants a whole number of alignments.
        const size_t bytes = (n * sizeof(T) + kAlignment - 1) / kAlignment * kAlignment;
        void* block = std::aligned_alloc(kAlignment, bytes == 0 ? kAlignment : bytes);
        if (block == nullptr) throw std::bad_alloc();
        return static_cast<T*>(block);
    }
    void deallocate(T* block, size_t) noexcept { std::free(block); }

    template <typename U>
    bool operator==(const ZRTCacheAlignedAllocator<U>&) const noexcept {
        return true;
    }
};
#else
template <typename T>
using ZRTCacheAlignedAllocator = tbb::cache_aligned_allocator<T>;
#endif

template <typename T>
using ZRTPerThreadSet =
    tbb::enumerable_thread_specific<T, ZRTCacheAlignedAllocator<T>, tbb::ets_key_per_instance>;
