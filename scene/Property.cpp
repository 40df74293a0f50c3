/*
 * Keeps a property's owners in a list addressed by position, where the same entity may stand more
 * than once.
 */
#include "scene/Property.h"

CZProperty::~CZProperty() { m_owners.Free(); }

// Leaves *outIndex untouched when the append fails.
void CZProperty::AddOwner(CZEntity* owner, int32_t* outIndex) {
    if (m_owners.Append(owner) && outIndex) *outIndex = m_owners.GetCount() - 1;
}

void CZProperty::InsertOwnerAt(CZEntity* owner, int32_t index) { m_owners.InsertItemAt(index, owner); }

void CZProperty::SetOwnerAt(int32_t index, CZEntity* owner) { m_owners.SetAt(index, owner); }

void CZProperty::RemoveOwnerAt(int32_t index) {
    if (index >= 0 && index < m_owners.GetCount()) m_owners.RemoveAt(index);
}
