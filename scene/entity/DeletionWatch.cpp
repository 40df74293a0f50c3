#include "scene/entity/DeletionWatch.h"

thread_local CZDeletionWatch* CZDeletionWatch::s_current = nullptr;

CZDeletionWatch::CZDeletionWatch() : m_outer(s_current) {
    s_current = this;
}

CZDeletionWatch::~CZDeletionWatch() {
    // Watches end in the reverse order of their start (they live on the stack).
    s_current = m_outer;
}

size_t CZDeletionWatch::SlotOf(const CZEntity* entity) const {
    // Entities are at least 8-byte aligned; the low bits say nothing.
    auto key = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(entity)) >> 3;
    key *= 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(key >> 32) & (m_slots.size() - 1);
}

bool CZDeletionWatch::WasDeleted(const CZEntity* entity) const {
    if (!entity || m_slots.empty()) return false;
    for (size_t i = SlotOf(entity);; i = (i + 1) & (m_slots.size() - 1)) {
        if (m_slots[i] == entity) return true;
        if (!m_slots[i]) return false;
    }
}

void CZDeletionWatch::Note(const CZEntity* entity) {
    if (!entity) return;
    if (2 * (m_count + 1) > m_slots.size()) {
        // At most half full, so that every search ends at an empty slot soon.
        std::vector<const CZEntity*> old(m_slots.empty() ? 64 : 2 * m_slots.size(), nullptr);
        old.swap(m_slots);
        m_count = 0;
        for (const CZEntity* e : old)
            if (e) Note(e);
    }
    size_t i = SlotOf(entity);
    for (; m_slots[i]; i = (i + 1) & (m_slots.size() - 1))
        if (m_slots[i] == entity) return;
    m_slots[i] = entity;
    ++m_count;
}
