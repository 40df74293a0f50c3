#pragma once
// Anonymous memory straight from the system: whole pages, mapped and
// unmapped by address and length, with the hint that asks the kernel to back
// a range with huge pages.
#include <cstddef>

// Maps length bytes of fresh zeroed read-write memory; null when the system
// refuses.
void* ZMapPages(size_t length) noexcept;
// Unmaps [p, p + length), which need not be a whole earlier mapping (a
// mapping's head or tail can go on its own).
void ZUnmapPages(void* p, size_t length) noexcept;
// Asks for huge pages behind [p, p + length): a hint that kernels without
// transparent huge pages refuse, the range staying usable.
void ZAdviseHugePages(void* p, size_t length) noexcept;

// Gives back to the system the memory of the whole pages inside
// [p, p + length) (the partial pages at either end stay): the range stays
// mapped, and a page given back reads as zeros when next touched. For memory
// whose contents are no longer wanted (input already decoded).
void ZReleasePages(void* p, size_t length) noexcept;
