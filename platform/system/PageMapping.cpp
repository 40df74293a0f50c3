#include "platform/system/PageMapping.h"

#include <sys/mman.h>

#include <cstdint>

void* ZMapPages(size_t length) noexcept {
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void ZUnmapPages(void* p, size_t length) noexcept {
    if (p && length > 0) munmap(p, length);
}

void ZAdviseHugePages(void* p, size_t length) noexcept {
#ifdef MADV_HUGEPAGE
    madvise(p, length, MADV_HUGEPAGE);
#else
    (void)p;
    (void)length;
#endif
}

void ZReleasePages(void* p, size_t length) noexcept {
    // Whole 2 MiB pieces, aligned as huge pages are: the blocks given back
    // are mapped for huge pages, and giving back part of one would split it
    // into small pages, each to be faulted in anew when the block is reused.
    constexpr uintptr_t kPiece = uintptr_t{2} << 20;
    const auto begin = reinterpret_cast<uintptr_t>(p);
    if (!p || length == 0 || begin > UINTPTR_MAX - length) return;
    const uintptr_t first = (begin + kPiece - 1) & ~(kPiece - 1);
    const uintptr_t last = (begin + length) & ~(kPiece - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
}
