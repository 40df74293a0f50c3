/*
 * Keeps the lists of items attached to an entity and passes on to them the loss of one of its
 * parameters or elements. The Add methods make the lists on demand, while removing, reading and
 * notifying work without them, the getters then answering one shared empty list. A loss goes first
 * to the listed items, through a temporary link, and then to the base class. The searches at the
 * end pick a processor by class and, if asked, by a port that names this entity.
 */
#include "scene/entity/IOEntity.h"

#include "scene/processing/Processor.h"

namespace {

// The result is an index for an item already listed and a count for a new one. With A and B
// listed, adding C sets outIndex to 2 and returns 3; adding B again returns 1 and leaves outIndex
// untouched.
int32_t AddUnique(CZIOEntityPtrFArray& list, CZIOEntity* item, int32_t* outIndex) {
    const int32_t at = list.Find(item);
    if (at >= 0) return at;
    if (outIndex) *outIndex = list.GetCount();
    list.Append(item);
    return list.GetCount();
}

int32_t RemoveItem(CZIOEntityPtrFArray& list, CZIOEntity* item) {
    // AddUnique keeps an item from being listed twice, so removing the first match is enough.
    // Removing the last item returns 0, which still means success.
    const int32_t at = list.Find(item);
    if (at < 0) return -1;
    list.RemoveAt(at);
    return list.GetCount();
}

}  // namespace

// The attached lists free themselves.
CZIOEntity::~CZIOEntity() = default;

const CZIOEntityPtrFArray& CZIOEntity::EmptyList() {
    static const CZIOEntityPtrFArray empty;
    return empty;
}

// Called by the Add methods alone, so that asking for a list or removing from it never allocates.
CZIOEntity::Attached& CZIOEntity::MakeAttached() {
    if (!m_attached) m_attached = std::make_unique<Attached>();
    return *m_attached;
}

void CZIOEntity::ClearAttachedLists() {
    if (!m_attached) return;
    Attached& a = *m_attached;
    for (CZIOEntityPtrFArray* list : {&a.inputProcessors, &a.outputProcessors, &a.inputActions,
                                      &a.outputActions, &a.sensors, &a.mouseSensors})
        list->Free();
}

int32_t CZIOEntity::AddInputProcessor(CZIOEntity* processor, int32_t* outIndex) {
    return AddUnique(MakeAttached().inputProcessors, processor, outIndex);
}

int32_t CZIOEntity::AddOutputProcessor(CZIOEntity* processor, int32_t* outIndex) {
    return AddUnique(MakeAttached().outputProcessors, processor, outIndex);
}

void CZIOEntity::AddInputAction(CZIOEntity* action, int32_t* outIndex) {
    AddUnique(MakeAttached().inputActions, action, outIndex);
}

int32_t CZIOEntity::AddOutputAction(CZIOEntity* action, int32_t* outIndex) {
    return AddUnique(MakeAttached().outputActions, action, outIndex);
}

int32_t CZIOEntity::AddSensor(CZIOEntity* sensor, int32_t* outIndex) {
    Attached& a = MakeAttached();
    // The count tells a new sensor from a duplicate, which AddUnique's result cannot; a sensor
    // already listed must not enter mouseSensors a second time.
    const int32_t before = a.sensors.GetCount();
    const int32_t result = AddUnique(a.sensors, sensor, outIndex);
    if (a.sensors.GetCount() > before && sensor && sensor->IsKindOf(kMouseSensorClassID))
        a.mouseSensors.Append(sensor);
    return result;
}

int32_t CZIOEntity::RemoveInputProcessor(CZIOEntity* processor) {
    return m_attached ? RemoveItem(m_attached->inputProcessors, processor) : -1;
}

int32_t CZIOEntity::RemoveOutputProcessor(CZIOEntity* processor) {
    return m_attached ? RemoveItem(m_attached->outputProcessors, processor) : -1;
}

int32_t CZIOEntity::RemoveInputAction(CZIOEntity* action) {
    return m_attached ? RemoveItem(m_attached->inputActions, action) : -1;
}

int32_t CZIOEntity::RemoveOutputAction(CZIOEntity* action) {
    return m_attached ? RemoveItem(m_attached->outputActions, action) : -1;
}

int32_t CZIOEntity::RemoveSensor(CZIOEntity* sensor) {
    if (!m_attached) return -1;
    const int32_t result = RemoveItem(m_attached->sensors, sensor);
    // The mouse list follows the sensor list, but the result stays the count of all sensors.
    if (result >= 0 && sensor && sensor->IsKindOf(kMouseSensorClassID))
        RemoveItem(m_attached->mouseSensors, sensor);
    return result;
}

void CZIOEntity::NotifyAttached(const CZEntityAddr& link, bool whole) {
    // Walk each list from its end: a notified item may leave the list (the
    // lists themselves stay while this entity lives).
    if (!m_attached) return;
    Attached& a = *m_attached;
    // mouseSensors is left out: its items are in sensors too and would be told twice.
    for (CZIOEntityPtrFArray* list :
         {&a.inputProcessors, &a.outputProcessors, &a.inputActions, &a.outputActions, &a.sensors}) {
        for (int32_t i = list->GetCount() - 1; i >= 0; --i) {
            // An item may take others out with it. If the one at 3 of four leaves with another,
            // the count is 2, so place 2 is skipped and the walk goes on at 1.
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
    // Detached before the base call for the same reason as in OnParamRemoved.
    link.Detach();
    CZEntity::OnArrayElementRemoved(id, element);
}

namespace {

// Whether port i of the processor (inputs or outputs) names the entity with
// the parameter id or with -2.
bool HasPortOn(const CZProcessor& processor, bool outputs, const CZEntity* entity, CZParamID id) {
    const int32_t n = outputs ? processor.GetOutputCount() : processor.GetInputCount();
    for (int32_t i = 0; i < n; ++i) {
        const ZProcessorPort port = outputs ? ZGetOutputPort(processor, i) : ZGetInputPort(processor, i);
        if (port.entity == entity && (port.id == id || port.id == zparam::kAny)) return true;
    }
    return false;
}

// A negative start counts as 0, and one past the end finds nothing.
int32_t FindProcessorIn(const CZIOEntityPtrFArray& list, const CZEntity* self, bool outputs, int32_t classId,
                        CZParamID id, int32_t start) {
    for (int32_t i = start < 0 ? 0 : start; i < list.GetCount(); ++i) {
        const CZIOEntity* item = list[i];
        if (!item || !item->IsKindOf(classId)) continue;
        // Without a parameter id the class alone decides, so the item found need not be a
        // CZProcessor.
        if (id == zparam::kNone) return i;
        // Only a CZProcessor has ports to compare, and the cast below relies on this check.
        if (item->IsKindOf(CZProcessor::kClassID) &&
            HasPortOn(static_cast<const CZProcessor&>(*item), outputs, self, id))
            return i;
    }
    return -1;
}

}  // namespace

int32_t CZIOEntity::FindInputProcessor(int32_t classId, CZParamID id, int32_t start) const {
    return FindProcessorIn(GetInputProcessors(), this, false, classId, id, start);
}

int32_t CZIOEntity::FindOutputProcessor(int32_t classId, CZParamID id, int32_t start) const {
    return FindProcessorIn(GetOutputProcessors(), this, true, classId, id, start);
}

std::weak_ptr<void> CZIOEntity::GetLifeToken() {
    // The char's value is never used; m_lifeToken holds the strong reference behind every handle
    // given out.
    if (!m_lifeToken) m_lifeToken = std::make_shared<char>(0);
    return m_lifeToken;
}

CZProcessor* CZIOEntity::GetOutputProcessor(int32_t classId, CZParamID id) const {
    // A search with kNone can stop at an item that is not a CZProcessor; the loop then resumes one
    // place after it.
    for (int32_t at = FindOutputProcessor(classId, id, 0); at >= 0;
         at = FindOutputProcessor(classId, id, at + 1)) {
        if (GetOutputProcessors()[at]->IsKindOf(CZProcessor::kClassID))
            return static_cast<CZProcessor*>(GetOutputProcessors()[at]);
    }
    return nullptr;
}
