/*
 * Keeps pointers in a block that each successful insertion replaces, so spans taken earlier from
 * GetItems then dangle. Append and InsertSorted let InsertAt open a null slot, then fill it. Both
 * notice a refused insertion by an unchanged m_count.
 */
#include "foundation/containers/PtrArray.h"

#include <algorithm>
#include <cstdint>
#include <limits>

void CZPtrArray::InsertAt(int32_t n, int32_t index) {
    if (n <= 0 || index < 0 || index > m_count) return;
    if (n > std::numeric_limits<int32_t>::max() - m_count) return;
    // The new block starts out null, so the gap needs no clearing: with 3 entries, n = 2 and index
    // = 1, old entries 1 and 2 land at 3 and 4.
    auto block = std::make_unique<void*[]>(static_cast<size_t>(m_count) + static_cast<size_t>(n));
    if (m_items) {
        std::copy_n(m_items.get(), index, block.get());
        std::copy_n(m_items.get() + index, m_count - index, block.get() + index + n);
    }
    m_items = std::move(block);
    m_count += n;
}

void CZPtrArray::RemoveAt(int32_t index) {
    if (index < 0 || index >= m_count) return;
    // The block is not shrunk; the next insertion copies only the m_count live entries.
    std::copy(m_items.get() + index + 1, m_items.get() + m_count, m_items.get() + index);
    --m_count;
}

int32_t CZPtrArray::Find(const void* value) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_items[i] == value) return i;
    }
    return -1;
}

void CZPtrArray::InsertSorted(void* value, bool unique, int32_t* outIndex) {
    if (unique && Find(value) >= 0) {
        if (outIndex != nullptr) *outIndex = -1;
        return;
    }
    const auto key = reinterpret_cast<uintptr_t>(value);
    int32_t at = m_count;
    for (int32_t i = 0; i < m_count; ++i) {
        // The list stays in address order only if it was ascending before.
        if (reinterpret_cast<uintptr_t>(m_items[i]) > key) {
            at = i;
            break;
        }
    }
    const int32_t before = m_count;
    InsertAt(1, at);
    if (m_count == before) {
        if (outIndex != nullptr) *outIndex = -1;
        return;
    }
    m_items[at] = value;
    if (outIndex != nullptr) *outIndex = at;
}

void CZPtrArray::Free() {
    m_items.reset();
    m_count = 0;
}

void CZPtrArray::Append(void* value) {
    const int32_t before = m_count;
    InsertAt(1, m_count);
    if (m_count != before) m_items[before] = value;
}
