/*
 * Keeps a behaviour's two lists and the back links its members hold to it in step: a sensor has a
 * single owner pointer, while an action collects a link per behaviour. Both lists stay free of
 * nulls and duplicates, because each insertion checks for them first, and the removal and loading
 * code relies on that. Composite actions are followed recursively on adding and removing, but not
 * when links are read from a stream. The enabled flag is pushed out to the listed sensors by
 * Enable and Disable, whereas loading only stores it. Saved links come as sensors first, then
 * actions, and the reader expects that order.
 */
#include "behaviours/Behavior.h"

#include "behaviours/BehaviorStream.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/CompositeAction.h"
#include "behaviours/sensors/Sensor.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/FrameworkInterface.h"

#include <algorithm>

namespace {
// One entity reference.
constexpr int32_t kReferenceBytes = 4;
}  // namespace

// Goes through the Clear functions so that no sensor or action keeps a pointer to the destroyed
// behaviour.
CZBehavior::~CZBehavior() {
    ClearSensors();
    ClearActions();
}

bool CZBehavior::HasSensor(const CZSensor* sensor) const {
    return std::find(m_sensors.begin(), m_sensors.end(), sensor) != m_sensors.end();
}

bool CZBehavior::HasAction(const CZAction* action) const {
    return std::find(m_actions.begin(), m_actions.end(), action) != m_actions.end();
}

bool CZBehavior::AddSensor(CZSensor* sensor) {
    if (!sensor || HasSensor(sensor)) return false;
    // A sensor has one behaviour: joining this one takes it out of the other.
    if (CZBehavior* other = sensor->GetOwnerBehavior(); other && other != this) other->RemoveSensor(sensor);
    m_sensors.push_back(sensor);
    // Set only after the old behaviour has let go, since that behaviour is found through this same
    // pointer.
    sensor->SetOwnerBehavior(this);
    return true;
}

bool CZBehavior::RemoveSensor(CZSensor* sensor) {
    const auto it = std::find(m_sensors.begin(), m_sensors.end(), sensor);
    if (it == m_sensors.end()) return false;
    m_sensors.erase(it);
    // The owner is cleared only while it still names this behaviour, so a link to another one
    // survives.
    if (sensor->GetOwnerBehavior() == this) sensor->SetOwnerBehavior(nullptr);
    return true;
}

void CZBehavior::ClearSensors() {
    for (CZSensor* sensor : m_sensors)
        if (sensor->GetOwnerBehavior() == this) sensor->SetOwnerBehavior(nullptr);
    m_sensors.clear();
}

bool CZBehavior::AddAction(CZAction* action) {
    // Only an action added here brings its children along: a cycle of
    // composites ends where it finds an action already held.
    if (!action || HasAction(action)) return false;
    // Listed before the children are visited, which is what ends a cycle: if composite A triggers
    // composite B and B triggers A, the second call for A finds it here and returns false.
    m_actions.push_back(action);
    action->AddBehaviorLink(this);
    if (auto* composite = dynamic_cast<CZCompositeAction*>(action)) {
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            if (CZActionTrigger* child = composite->GetChildTrigger(i)) AddAction(child->GetTarget());
    }
    return true;
}

bool CZBehavior::RemoveAction(CZAction* action) {
    const auto it = std::find(m_actions.begin(), m_actions.end(), action);
    if (it == m_actions.end()) return false;
    // Erased before the descent, so a cycle of composites stops at the search above. The list
    // keeps no count of how an action got in, so a child also added on its own goes too.
    m_actions.erase(it);
    action->RemoveBehaviorLink(this);
    if (auto* composite = dynamic_cast<CZCompositeAction*>(action)) {
        for (int32_t i = 0; i < composite->GetChildCount(); ++i)
            if (CZActionTrigger* child = composite->GetChildTrigger(i)) RemoveAction(child->GetTarget());
    }
    return true;
}

void CZBehavior::ClearActions() {
    // No descent into composites here: every listed action is unlinked by its own turn in the
    // loop.
    for (CZAction* action : m_actions) action->RemoveBehaviorLink(this);
    m_actions.clear();
}

// The pointer is only compared, never followed, so this works while the action is being torn down.
void CZBehavior::ForgetAction(const CZAction* action) {
    const auto it = std::find(m_actions.begin(), m_actions.end(), action);
    if (it != m_actions.end()) m_actions.erase(it);
}

// An entity of another kind, or null, casts to null, which the typed overload turns down. The
// removing overloads are equally harmless, as null is never in a list.
void CZBehavior::AddAction(CZEntity* action) {
    AddAction(dynamic_cast<CZAction*>(action));
}
void CZBehavior::AddSensor(CZEntity* sensor) {
    AddSensor(dynamic_cast<CZSensor*>(sensor));
}
void CZBehavior::RemoveAction(CZEntity* action) {
    RemoveAction(dynamic_cast<CZAction*>(action));
}
void CZBehavior::RemoveSensor(CZEntity* sensor) {
    RemoveSensor(dynamic_cast<CZSensor*>(sensor));
}

CZEntity* CZBehavior::GetSensor(int32_t i) const {
    return i >= 0 && i < GetSensorCount() ? m_sensors[static_cast<size_t>(i)] : nullptr;
}

// Appends in list order and leaves what the caller already has in the vector.
void CZBehavior::CollectTopLevelActions(std::vector<CZEntity*>& out) const {
    for (CZAction* action : m_actions)
        if (action->GetCompositeOwnerCount() == 0) out.push_back(action);
}

void CZBehavior::SetHidden(bool hidden) {
    SetLoaded();
    m_hidden = hidden;
}

// Does not test the current state, so a repeated call also reaches sensors added since the last
// one.
void CZBehavior::Enable() {
    m_enabled = true;
    for (CZSensor* sensor : m_sensors) sensor->SetActive(true);
}

void CZBehavior::Disable() {
    m_enabled = false;
    for (CZSensor* sensor : m_sensors) sensor->SetActive(false);
}

std::span<const CZParamRow> CZBehavior::OwnParamRows() {
    // Static, so the returned span stays valid after the call.
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&CZBehavior::IsEnabled, &CZBehavior::SetEnabled>(kEnabledParam,
                                                                      zpf::kWritableAnimatable),
    };
    return kRows;
}

void CZBehavior::Reset() {
    ClearSensors();
    ClearActions();
    CZIOEntity::Reset();
}

int32_t CZBehavior::WriteData(CZOStream& stream) {
    const int32_t r = CZIOEntity::WriteData(stream);
    return r < 0 ? r : stream.WriteBools2(m_enabled, m_hidden);
}

int32_t CZBehavior::ReadData(CZIStream& stream) {
    int32_t r = CZIOEntity::ReadData(stream);
    if (r < 0) return r;
    bool enabled = true, hidden = false;
    r = stream.ReadBools2(enabled, hidden);
    if (r < 0) return r;
    // Members change only once both flags have been read. They are stored directly, not through
    // SetEnabled, so loading leaves the sensors' active flags alone.
    m_enabled = enabled;
    m_hidden = hidden;
    return r;
}

namespace {
// Writes the count and a reference per item; the page's save writes only
// the persistent items whose save flag is set, and puts the number written
// in the count.
template <typename T>
int32_t WriteReferenceList(CZOStream& stream, IZFramework& fw, const std::vector<T*>& items) {
    const bool browser = stream.GetPhase() == 2;
    const int64_t countAt = stream.Tell();
    int32_t r = stream.WriteLong(static_cast<int32_t>(items.size()));
    int32_t written = 0;
    if (r < 0) return r;
    for (const T* item : items) {
        if (browser && !(item->IsPersistent() && item->GetWriteFlag())) continue;
        r = fw.Entities().WriteReference(stream, item);
        if (r < 0) return r;
        ++written;
    }
    // The count written up front assumed that nothing is skipped. With five items of which two are
    // filtered out, 5 is replaced by 3 at the remembered position; an empty or unfiltered list
    // needs no second write.
    if (written != static_cast<int32_t>(items.size())) r = stream.WriteLongAt(countAt, written);
    return r;
}
}  // namespace

int32_t CZBehavior::WriteRefs(CZOStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kWriteFail;
    int32_t r = WriteReferenceList(stream, *fw, m_sensors);
    if (r < 0) return r;
    r = WriteReferenceList(stream, *fw, m_actions);
    return r;
}

int32_t CZBehavior::ReadRefs(CZIStream& stream) {
    IZFramework* fw = GetFramework();
    if (!fw) return zr::kReadFail;
    int32_t n = 0;
    int32_t r = ZReadItemCount(stream, kReferenceBytes, n);
    if (r < 0) return r;
    for (int32_t i = 0; i < n; ++i) {
        CZEntity* entity = nullptr;
        r = fw->Entities().ReadReference(stream, zcid::kSensor, entity);
        if (r < 0) return r;
        // An entity that is not a sensor becomes null and is skipped without ending the load. A
        // sensor held by another behaviour moves over to this one.
        AddSensor(dynamic_cast<CZSensor*>(entity));
    }
    r = ZReadItemCount(stream, kReferenceBytes, n);
    if (r < 0) return r;
    for (int32_t i = 0; i < n; ++i) {
        CZEntity* entity = nullptr;
        r = fw->Entities().ReadReference(stream, zcid::kAction, entity);
        // Links made before a failure stay in place; nothing is rolled back.
        if (r < 0) return r;
        // Only the link both ways: the children of a composite come with
        // their own references.
        if (auto* action = dynamic_cast<CZAction*>(entity); action && !HasAction(action)) {
            m_actions.push_back(action);
            action->AddBehaviorLink(this);
        }
    }
    return r;
}
