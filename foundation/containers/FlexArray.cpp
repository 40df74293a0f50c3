#include "foundation/containers/FlexArray.h"

#include <array>
#include <limits>
#include <utility>

CZFlexArray::CZFlexArray(size_t elementSize, const CZAllocMode* mode)
    : m_allocMode(mode), m_elementSize(static_cast<uint8_t>(elementSize)) {}

CZFlexArray::CZFlexArray(CZFlexArray&& other) noexcept
    : m_items(std::exchange(other.m_items, nullptr)),
      m_count(std::exchange(other.m_count, 0)),
      m_capacity(std::exchange(other.m_capacity, 0)),
      m_allocMode(other.m_allocMode),
      m_blockKind(other.m_blockKind),
      m_elementSize(other.m_elementSize) {}

CZFlexArray& CZFlexArray::operator=(CZFlexArray&& other) noexcept {
    if (this != &other) {
        Free();
        m_items = std::exchange(other.m_items, nullptr);
        m_count = std::exchange(other.m_count, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_allocMode = other.m_allocMode;
        m_blockKind = other.m_blockKind;
    }
    return *this;
}

CZFlexArray::~CZFlexArray() {
    Free();
    m_allocMode = nullptr;
}

void CZFlexArray::Free() {
    ZFreeBlock(m_blockKind, m_items);
    m_items = nullptr;
    m_count = 0;
    m_capacity = 0;
}

namespace {

template <typename S>
int32_t CompareSigned(const void* a, const void* b) {
    S x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return x > y ? 1 : (x < y ? -1 : 0);
}

}  // namespace

int32_t CZFlexArray::CompareItems(const void* a, const void* b) const {
    switch (m_elementSize) {
        case 1:
            return CompareSigned<int8_t>(a, b);
        case 2:
            return CompareSigned<int16_t>(a, b);
        case 4:
            return CompareSigned<int32_t>(a, b);
        case 8:
            return CompareSigned<int64_t>(a, b);
        default: {
            const int c = std::memcmp(a, b, m_elementSize);
            return c > 0 ? 1 : (c < 0 ? -1 : 0);
        }
    }
}

// Moves the elements to a new block of exactly capacity elements, leaving
// gapSize zeroed slots at gapIndex, and frees the old block by its allocator.
void CZFlexArray::Reallocate(int32_t capacity, int32_t gapIndex, int32_t gapSize) {
    const size_t es = m_elementSize;
    const ZAllocKind kind = ZAllocKindOf(m_allocMode);
    auto* block = static_cast<std::byte*>(ZAllocBlock(kind, static_cast<size_t>(capacity) * es));
    if (m_items != nullptr) {
        std::memcpy(block, m_items, static_cast<size_t>(gapIndex) * es);
        std::memcpy(block + static_cast<size_t>(gapIndex + gapSize) * es,
                    m_items + static_cast<size_t>(gapIndex) * es,
                    static_cast<size_t>(m_count - gapIndex) * es);
    }
    std::memset(block + static_cast<size_t>(gapIndex) * es, 0, static_cast<size_t>(gapSize) * es);
    ZFreeBlock(m_blockKind, m_items);
    m_items = block;
    m_blockKind = kind;
    m_capacity = capacity;
}

void CZFlexArray::InsertAt(int32_t n, int32_t index) {
    if (n <= 0 || index < 0 || index > m_count) return;
    if (n > std::numeric_limits<int32_t>::max() - m_count) return;
    const size_t es = m_elementSize;
    if (m_count + n <= m_capacity) {
        std::byte* from = At(index);
        std::memmove(from + static_cast<size_t>(n) * es, from, static_cast<size_t>(m_count - index) * es);
        std::memset(from, 0, static_cast<size_t>(n) * es);
    } else {
        Reallocate(m_count + n, index, n);
    }
    m_count += n;
}

void CZFlexArray::Reserve(int32_t n) {
    if (n <= 0 || n > std::numeric_limits<int32_t>::max() - m_count) return;
    if (m_count + n > m_capacity) Reallocate(m_count + n, m_count, 0);
}

void CZFlexArray::RemoveAt(int32_t index) {
    if (index < 0 || index >= m_count) return;
    std::byte* at = At(index);
    std::memmove(at, at + m_elementSize, static_cast<size_t>(m_count - index - 1) * m_elementSize);
    --m_count;
}

int32_t CZFlexArray::FindBytes(const void* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (std::memcmp(At(i), value, m_elementSize) == 0) return i;
    }
    return -1;
}

void CZFlexArray::SwapItems(int32_t i, int32_t j) {
    std::array<std::byte, kMaxElementSize> tmp;
    std::memcpy(tmp.data(), At(i), m_elementSize);
    std::memcpy(At(i), At(j), m_elementSize);
    std::memcpy(At(j), tmp.data(), m_elementSize);
}

// CompareItems reduced to its sign, so that an override answering any
// negative or positive number still sorts.
int32_t CZFlexArray::Compare(const void* a, const void* b) const {
    const int32_t c = CompareItems(a, b);
    return c > 0 ? 1 : (c < 0 ? -1 : 0);
}

void CZFlexArray::Sort(int32_t lo, int32_t hi) {
    if (lo < 0 || hi >= m_count || lo >= hi) return;
    SortRange(lo, hi);
}

// Three-way quicksort around a copy of the middle element: a less region grows
// from lo, a greater region from hi, equal elements stay between them. The
// smaller of the two outer regions is sorted by recursion and the larger by
// the loop, which bounds the depth by log2(count); the regions are disjoint,
// so the order of their sorting changes nothing.
void CZFlexArray::SortRange(int32_t lo, int32_t hi) {
    std::array<std::byte, kMaxElementSize> pivot;
    while (lo < hi) {
        if (hi == lo + 1) {
            if (Compare(At(lo), At(hi)) == 1) SwapItems(lo, hi);
            return;
        }
        std::memcpy(pivot.data(), At(lo + (hi - lo) / 2), m_elementSize);
        int32_t less = lo;  // end of the less region
        int32_t i = lo;
        int32_t greater = hi;  // last unsorted element; the greater region follows it
        while (i <= greater) {
            const int32_t c = Compare(At(i), pivot.data());
            if (c < 0) {
                SwapItems(less, i);
                ++less;
                ++i;
            } else if (c > 0) {
                SwapItems(i, greater);
                --greater;
            } else {
                ++i;
            }
        }
        // less region [lo, less - 1], greater region [greater + 1, hi]
        if (less - lo < hi - greater) {
            if (less - 1 > lo) SortRange(lo, less - 1);
            lo = greater + 1;
        } else {
            if (hi > greater + 1) SortRange(greater + 1, hi);
            hi = less - 1;
        }
    }
}
