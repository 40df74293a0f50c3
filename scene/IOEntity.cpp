/*
 * Keeps the processors, actions and sensors attached to an entity and tells them when one of its
 * parameters or array elements is removed. Adding and removing go through two shared helpers, so
 * adding an item twice leaves one entry. Mouse sensors stand in a second list as well, which
 * AddSensor and RemoveSensor keep in step with the sensor list. A removal notifies the attached
 * items through a temporary link before the base class handles it.
 */
#include "scene/IOEntity.h"

namespace {

// Returns the new count after an append, but for a duplicate the index it already has, leaving
// outIndex untouched: a third item gives 3 with outIndex 2, and adding it again gives 2.
int32_t AddUnique(CZIOEntityPtrFArray& list, CZIOEntity* item, int32_t* outIndex) {
    const int32_t at = list.Find(item);
    if (at >= 0) return at;
    if (outIndex) *outIndex = list.GetCount();
    list.Append(item);
    return list.GetCount();
}

// Returns the count left, so 0 means the last entry went; -1 means the item was not listed.
int32_t RemoveItem(CZIOEntityPtrFArray& list, CZIOEntity* item) {
    const int32_t at = list.Find(item);
    if (at < 0) return -1;
    list.RemoveAt(at);
    return list.GetCount();
}

}  // namespace

CZIOEntity::~CZIOEntity() { ClearAttachedLists(); }

void CZIOEntity::ClearAttachedLists() {
    for (CZIOEntityPtrFArray* list : {&m_inputProcessors, &m_outputProcessors, &m_inputActions, &m_outputActions,
                                      &m_sensors, &m_mouseSensors})
        list->Free();
}

int32_t CZIOEntity::AddInputProcessor(CZIOEntity* processor, int32_t* outIndex) {
    return AddUnique(m_inputProcessors, processor, outIndex);
}

int32_t CZIOEntity::AddOutputProcessor(CZIOEntity* processor, int32_t* outIndex) {
    return AddUnique(m_outputProcessors, processor, outIndex);
}

void CZIOEntity::AddInputAction(CZIOEntity* action, int32_t* outIndex) {
    AddUnique(m_inputActions, action, outIndex);
}

int32_t CZIOEntity::AddOutputAction(CZIOEntity* action, int32_t* outIndex) {
    return AddUnique(m_outputActions, action, outIndex);
}

int32_t CZIOEntity::AddSensor(CZIOEntity* sensor, int32_t* outIndex) {
    // The count tells a new sensor from a duplicate; the result cannot, as 1 may mean a first
    // entry or a duplicate at index 1.
    const int32_t before = m_sensors.GetCount();
    const int32_t result = AddUnique(m_sensors, sensor, outIndex);
    if (m_sensors.GetCount() > before && sensor && sensor->IsKindOf(kMouseSensorClassID))
        m_mouseSensors.Append(sensor);
    return result;
}

int32_t CZIOEntity::RemoveInputProcessor(CZIOEntity* processor) { return RemoveItem(m_inputProcessors, processor); }

int32_t CZIOEntity::RemoveOutputProcessor(CZIOEntity* processor) {
    return RemoveItem(m_outputProcessors, processor);
}

int32_t CZIOEntity::RemoveInputAction(CZIOEntity* action) { return RemoveItem(m_inputActions, action); }

int32_t CZIOEntity::RemoveOutputAction(CZIOEntity* action) { return RemoveItem(m_outputActions, action); }

int32_t CZIOEntity::RemoveSensor(CZIOEntity* sensor) {
    const int32_t result = RemoveItem(m_sensors, sensor);
    if (result >= 0 && sensor && sensor->IsKindOf(kMouseSensorClassID)) RemoveItem(m_mouseSensors, sensor);
    return result;
}

// Mouse sensors are reached through m_sensors; walking their own list too would notify them twice.
void CZIOEntity::NotifyAttached(const CZEntityAddr& link, bool whole) {
    // Walk each list from its end: a notified item may leave the list.
    for (CZIOEntityPtrFArray* list : {&m_inputProcessors, &m_outputProcessors, &m_inputActions, &m_outputActions,
                                      &m_sensors}) {
        for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
            // One call may drop several items: if four entries shrink to one at i = 3, indices 2
            // and 1 are skipped.
            if (i >= list->GetCount()) continue;
            if (CZIOEntity* item = (*list)[i]) item->OnTargetAddressRemoved(link, whole);
        }
    }
}

void CZIOEntity::OnParamRemoved(CZParamID id) {
    CZEntityAddr link;
    link.SetParam(this, id);
    NotifyAttached(link, true);
    link.Detach();  // the temporary link must not be taken for one of ours
    CZEntity::OnParamRemoved(id);
}

void CZIOEntity::OnArrayElementRemoved(CZParamID id, int32_t element) {
    CZEntityAddr link;
    link.SetParamElement(this, id, element);
    NotifyAttached(link, false);
    link.Detach();
    CZEntity::OnArrayElementRemoved(id, element);
}
