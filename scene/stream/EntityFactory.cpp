/*
 * Keeps one sorted code table per family and one shared map from class id to maker, and creates
 * entities from either. Registration rows pass through AddRow, which files the id and the code;
 * SetMaker then copies a maker beside each code that makes its id. Creation by id checks the
 * family's id list and then the map, while creation by code searches the table and remembers the
 * last maker found. Registration therefore has to clear that memory.
 */
#include "scene/stream/EntityFactory.h"

#include "foundation/runtime/Result.h"
#include "scene/entity/Entity.h"

#include <algorithm>

namespace {

bool CodeBelow(const ZClassCode& row, uint16_t code) {
    return row.code < code;
}

// Keeps the list ascending and free of duplicates, so a class with two codes is listed once and
// binary_search stays valid.
void InsertSorted(std::vector<int32_t>& ids, int32_t id) {
    const auto at = std::lower_bound(ids.begin(), ids.end(), id);
    if (at == ids.end() || *at != id) ids.insert(at, id);
}

}  // namespace

const CZEntityFactory::ZFamilyTable& CZEntityFactory::Table(Family family) const {
    static const ZFamilyTable kNone;
    const auto slot = static_cast<size_t>(family);
    return slot < kFamilyCount ? m_tables[slot] : kNone;
}

void CZEntityFactory::RegisterClasses(std::span<const ZClassRow> rows) {
    for (const ZClassRow& row : rows) AddRow(row);
    // The remembered entries hold copies of makers; without this reset a replaced row would go on
    // creating through its old maker.
    m_lastCode.fill({});
}

void CZEntityFactory::AddRow(const ZClassRow& row) {
    const auto slot = static_cast<size_t>(row.family);
    if (slot >= kFamilyCount) return;
    ZFamilyTable& table = m_tables[slot];
    if (row.classId > 0) {
        InsertSorted(table.ids, row.classId);
        if (row.maker) SetMaker(row.classId, row.maker);
    }
    // Such a row stops here, so code 0 never enters the code table.
    if (row.code == kZMadeByIdOnly) {
        if (row.classId > 0) InsertSorted(table.idsById, row.classId);
        return;
    }
    // A class's maker comes from its id, so that a later maker for the id
    // reaches every code that makes it.
    ZEntityMaker maker = nullptr;
    if (row.classId > 0)
        if (const auto it = m_makers.find(row.classId); it != m_makers.end()) maker = it->second;
    const auto at = std::lower_bound(table.codes.begin(), table.codes.end(), row.code, CodeBelow);
    const auto index = at - table.codes.begin();
    if (at != table.codes.end() && at->code == row.code) {
        at->classId = row.classId;
        table.makers[static_cast<size_t>(index)] = maker;
    } else {
        // Both vectors grow at the same index, since makers[i] belongs to codes[i]. With codes 5
        // and 9, a row for 7 goes in at index 1 of each.
        table.codes.insert(at, {row.code, row.classId});
        table.makers.insert(table.makers.begin() + index, maker);
    }
}

void CZEntityFactory::RegisterClass(int32_t classId, ZEntityMaker maker) {
    if (!maker) return;
    SetMaker(classId, maker);
    m_lastCode.fill({});
}

void CZEntityFactory::SetMaker(int32_t classId, ZEntityMaker maker) {
    m_makers[classId] = maker;
    // One id may stand under several codes or families, so every table is searched.
    for (ZFamilyTable& table : m_tables)
        for (size_t i = 0; i < table.codes.size(); ++i)
            if (table.codes[i].classId == classId) table.makers[i] = maker;
}

int32_t CZEntityFactory::ClassIdForCode(Family family, uint16_t code) const {
    const auto& codes = Table(family).codes;
    const auto at = std::lower_bound(codes.begin(), codes.end(), code, CodeBelow);
    return at != codes.end() && at->code == code ? at->classId : -1;
}

bool CZEntityFactory::FamilyMakes(Family family, int32_t classId) const {
    if (classId <= 0) return false;
    const auto& ids = Table(family).ids;
    return std::binary_search(ids.begin(), ids.end(), classId);
}

CZEntity* CZEntityFactory::Create(Family family, int32_t classId) const {
    if (!FamilyMakes(family, classId)) return nullptr;
    const auto it = m_makers.find(classId);
    return it == m_makers.end() ? nullptr : it->second(0);
}

int32_t CZEntityFactory::CreateFromTag(Family family, uint16_t code, CZEntity*& out) const {
    const auto slot = static_cast<size_t>(family);
    // A value outside the families gets this throwaway entry, which keeps m_lastCode from being
    // indexed past its end.
    ZLastCode scratch;
    ZLastCode& last = slot < kFamilyCount ? m_lastCode[slot] : scratch;
    // The maker test matters because an unused entry holds code 0 and would otherwise match a
    // lookup of 0.
    if (last.maker && last.code == code) {
        out = last.maker(code);
        return out ? zr::kOk : zr::kUnknownClass;
    }
    const ZFamilyTable& table = Table(family);
    const auto at = std::lower_bound(table.codes.begin(), table.codes.end(), code, CodeBelow);
    if (at == table.codes.end() || at->code != code) {
        out = nullptr;
        return zr::kUnknownClass;
    }
    // Tested before the maker, because a row of this kind has none and would end as kUnknownClass.
    if (at->classId == kZCodeMakesNothing) {  // a code that stands for no entity
        out = nullptr;
        return zr::kOk;
    }
    // The world's own code and the retired light code leave the output as it was.
    if (at->classId < 0) return zr::kUnknownClass;
    const ZEntityMaker maker = table.makers[static_cast<size_t>(at - table.codes.begin())];
    if (!maker) {
        out = nullptr;
        return zr::kUnknownClass;
    }
    // Only codes with a maker are remembered; the others are searched for each time.
    last = {code, maker};
    out = maker(code);
    return out ? zr::kOk : zr::kUnknownClass;
}

void CZEntityFactory::DeleteEntity(CZEntity* entity) {
    delete entity;
}
