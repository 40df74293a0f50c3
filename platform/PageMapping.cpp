/*
 * Maps private, zero-filled anonymous pages, answering null on failure; unmapping takes the mapped
 * length again, and the huge-page advice is a hint whose result is ignored.
 */
#include "platform/PageMapping.h"

#include <sys/mman.h>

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
