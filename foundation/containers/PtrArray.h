#pragma once
// CZPtrArray: the plain list of pointers for short lists (items and count,
// no capacity). Every insertion reallocates to exactly count + n entries, so
// the list never holds more than it needs. Elements are not owned.
#include <cstdint>
#include <memory>
#include <span>

class CZPtrArray {
public:
    CZPtrArray() = default;
    CZPtrArray(const CZPtrArray&) = delete;
    CZPtrArray& operator=(const CZPtrArray&) = delete;
    CZPtrArray(CZPtrArray&& other) noexcept : m_items(std::move(other.m_items)), m_count(other.m_count) {
        other.m_count = 0;
    }
    CZPtrArray& operator=(CZPtrArray&& other) noexcept {
        m_items = std::move(other.m_items);
        m_count = other.m_count;
        other.m_count = 0;
        return *this;
    }
    ~CZPtrArray() = default;

    // Opens n null slots at index in a new block of exactly count + n entries.
    // Nothing when n <= 0, index < 0, index > count or the count would pass
    // the 32-bit limit.
    void InsertAt(int32_t n, int32_t index);
    // Moves the entries after index down one place; nothing outside [0, count).
    void RemoveAt(int32_t index);
    // Index of the first entry equal to value, or -1.
    int32_t Find(const void* value) const;
    // Inserts value before the first entry greater than it, so equal values
    // keep their order of arrival. With unique set and an equal entry present
    // nothing is inserted and *outIndex is -1; otherwise *outIndex (when
    // given) is the insertion index.
    void InsertSorted(void* value, bool unique, int32_t* outIndex = nullptr);
    // Releases the block: no items, count 0.
    void Free();

    // InsertAt (1, count), then the value in the new slot.
    void Append(void* value);

    int32_t GetCount() const { return m_count; }
    // The entry, or null outside [0, count).
    void* GetAt(int32_t i) const { return i >= 0 && i < m_count ? m_items[i] : nullptr; }
    // Stores the entry; nothing outside [0, count).
    void SetAt(int32_t i, void* value) {
        if (i >= 0 && i < m_count) m_items[i] = value;
    }
    std::span<void* const> GetItems() const { return {m_items.get(), static_cast<size_t>(m_count)}; }

private:
    std::unique_ptr<void*[]> m_items;
    int32_t m_count = 0;
};
