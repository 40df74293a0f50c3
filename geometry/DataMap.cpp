/*
 * Edits the ordered list of entities that own a data map; the index AddOwner reports holds only
 * until an earlier entry is inserted or removed.
 */
#include "geometry/DataMap.h"

void CZDataMap::AddOwner(CZEntity* owner, int32_t* outIndex) {
    if (outIndex) *outIndex = m_owners.GetCount();
    m_owners.Append(owner);
}

void CZDataMap::InsertOwnerAt(CZEntity* owner, int32_t index) {
    m_owners.InsertItemAt(index, owner);
}

void CZDataMap::SetOwnerAt(int32_t index, CZEntity* owner) {
    m_owners.SetAt(index, owner);
}

void CZDataMap::RemoveOwnerAt(int32_t index) {
    m_owners.RemoveAt(index);
}
