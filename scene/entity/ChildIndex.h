#pragma once
// CZChildIndex: the index of each child of a long child list, by the child's
// address, in one flat table (open addressing with linear probing). Building
// it for a world of thousands of objects makes one block, not one node per
// child.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

class CZObject;

class CZChildIndex {
public:
    // Empties the table, keeping its block.
    void clear() {
        if (m_size == 0 && !m_hasNull) return;
        for (Slot& slot : m_slots) slot.key = nullptr;
        m_size = 0;
        m_hasNull = false;
    }
    // Room for n entries without growing.
    void reserve(size_t n) {
        if (n * 2 > m_slots.size()) Rehash(std::bit_ceil(std::max<size_t>(n * 2, 16)));
    }
    // Stores the value unless the key is present; true when stored.
    bool emplace(const CZObject* key, int32_t value) {
        if (!key) {
            if (m_hasNull) return false;
            m_hasNull = true;
            m_nullValue = value;
            return true;
        }
        if ((m_size + 1) * 2 > m_slots.size()) Rehash(std::max<size_t>(m_slots.size() * 2, 16));
        size_t i = Home(key);
        while (m_slots[i].key) {
            if (m_slots[i].key == key) return false;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = Slot{key, value};
        ++m_size;
        return true;
    }
    // The value stored for the key, or null.
    int32_t* find(const CZObject* key) {
        if (!key) return m_hasNull ? &m_nullValue : nullptr;
        const size_t at = Locate(key);
        return at == kNone ? nullptr : &m_slots[at].value;
    }
    bool contains(const CZObject* key) { return find(key) != nullptr; }
    // Removes the key's entry, if any; the entries after it in its probe run
    // move back so that every entry stays reachable from its home slot.
    void erase(const CZObject* key) {
        if (!key) {
            m_hasNull = false;
            return;
        }
        size_t hole = Locate(key);
        if (hole == kNone) return;
        const size_t mask = m_slots.size() - 1;
        for (size_t j = (hole + 1) & mask; m_slots[j].key; j = (j + 1) & mask) {
            const size_t home = Home(m_slots[j].key);
            // The entry at j may fill the hole when its home is not in (hole, j].
            const bool between = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
            if (!between) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole].key = nullptr;
        --m_size;
    }

private:
    struct Slot {
        const CZObject* key = nullptr;
        int32_t value = 0;
    };
    static constexpr size_t kNone = SIZE_MAX;

    size_t Home(const CZObject* key) const {
        const uint64_t h = (reinterpret_cast<uintptr_t>(key) >> 4) * 0x9E3779B97F4A7C15ull;
        return static_cast<size_t>(h >> 32) & (m_slots.size() - 1);
    }
    size_t Locate(const CZObject* key) const {
        if (m_slots.empty()) return kNone;
        for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
            if (m_slots[i].key == key) return i;
            if (!m_slots[i].key) return kNone;
        }
    }
    void Rehash(size_t capacity) {
        std::vector<Slot> old(capacity);
        old.swap(m_slots);
        m_size = 0;
        for (const Slot& slot : old)
            if (slot.key) emplace(slot.key, slot.value);
    }

    std::vector<Slot> m_slots;  // a power of two long, at most half full
    size_t m_size = 0;          // entries in m_slots
    int32_t m_nullValue = 0;
    bool m_hasNull = false;
};
