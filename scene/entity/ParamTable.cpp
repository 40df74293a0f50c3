/*
 * Builds a hash table of parameter rows from a base index and a class's own rows, which win over
 * base rows of the same id. The row for every id is kept apart from the table.
 */
#include "scene/entity/ParamTable.h"

#include <algorithm>

CZParamIndex::CZParamIndex(const CZParamIndex& base, std::span<const CZParamRow> own) : m_rows(base.m_rows) {
    if (base.m_everyId) {
        // Copied, so that m_everyId points into this object and not into the base.
        m_everyIdRow = base.m_everyIdRow;
        m_everyId = &m_everyIdRow;
    }
    for (const CZParamRow& row : own) {
        if (row.id == kZParamEveryId) {
            m_everyIdRow = row;
            m_everyId = &m_everyIdRow;
            continue;
        }
        auto it =
            std::find_if(m_rows.begin(), m_rows.end(), [&](const CZParamRow& r) { return r.id == row.id; });
        if (it != m_rows.end())
            *it = row;
        else
            m_rows.push_back(row);
    }
    std::sort(m_rows.begin(), m_rows.end(),
              [](const CZParamRow& a, const CZParamRow& b) { return a.id < b.id; });
    // At most half full, so that a missing id ends its probe soon.
    uint32_t bits = 1;
    while ((size_t{1} << bits) < m_rows.size() * 2) ++bits;
    // Five rows need at least 10 slots: bits becomes 4, giving 16 slots and a shift of 28.
    m_shift = 32 - bits;
    m_slots.assign(size_t{1} << bits, CZParamRow{});
    const size_t mask = m_slots.size() - 1;
    for (const CZParamRow& row : m_rows) {
        // A taken slot sends the row to the next one, wrapping at the end; kind None marks a free
        // slot.
        size_t i = Slot(row.id);
        while (m_slots[i].kind != CZValueKind::None) i = (i + 1) & mask;
        m_slots[i] = row;
    }
}

const CZParamIndex& CZParamIndex::Empty() {
    static const CZParamIndex empty;
    return empty;
}
