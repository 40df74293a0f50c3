/*
 * Holds the triggers of one event port, owns them as raw pointers and passes events on to them.
 * Triggers enter the list through CreateTrigger or Read and leave it through DeleteTriggerAt,
 * which the removal methods share. Fire and FireMasked both end in FireWhere, which also remembers
 * whether the last event was an activation that some trigger took, and gives that to the triggers
 * with the next event.
 */
#include "behaviours/sensors/SensorEventPort.h"

#include "behaviours/BehaviorStream.h"
#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/sensors/Sensor.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>

namespace {
constexpr int32_t kMinTriggerRecordBytes = 4 + 4 * 5;
}  // namespace

CZSensorEventPort::~CZSensorEventPort() {
    RemoveAllTriggers();
}

void CZSensorEventPort::Init(CZSensor* owner, const char* name) {
    m_owner = owner;
    SetName(name);
}

void CZSensorEventPort::Detach() {
    m_owner = nullptr;
    m_name.AssignCStr("");
}

// Compares addresses without looking into the trigger, which FireWhere needs when it asks about
// one that may already be deleted.
int32_t CZSensorEventPort::FindTrigger(const CZActionTrigger* trigger) const {
    const auto it = std::find(m_triggers.begin(), m_triggers.end(), trigger);
    return it == m_triggers.end() ? -1 : static_cast<int32_t>(it - m_triggers.begin());
}

void CZSensorEventPort::DeleteTriggerAt(size_t at) {
    CZActionTrigger* trigger = m_triggers[at];
    // The pointer leaves the list before the trigger is reset, so a call back into RemoveTrigger
    // during the reset finds nothing and cannot delete it twice.
    m_triggers.erase(m_triggers.begin() + static_cast<std::ptrdiff_t>(at));
    trigger->Reset();
    delete trigger;
}

void CZSensorEventPort::RemoveTrigger(CZActionTrigger* trigger) {
    const int32_t at = FindTrigger(trigger);
    if (at >= 0) DeleteTriggerAt(static_cast<size_t>(at));
}

// The index is searched for on each call, so inserting or moving ports in the sensor leaves no
// stored number to correct.
int32_t CZSensorEventPort::GetPortIndex() const {
    if (!m_owner) return -1;
    for (int32_t i = 0; i < m_owner->GetPortCount(); ++i)
        if (m_owner->GetPort(i) == this) return i;
    return -1;
}

CZActionTrigger* CZSensorEventPort::CreateTrigger(CZAction* action) {
    if (!action || HasTriggerForAction(action)) return nullptr;
    auto* trigger = new CZActionTrigger;
    // The framework comes from the owning sensor and is set before the trigger is attached; a port
    // without an owner makes a trigger without one.
    if (m_owner) trigger->SetFramework(m_owner->GetFramework());
    trigger->Attach(action, this);
    m_triggers.push_back(trigger);
    return trigger;
}

void CZSensorEventPort::RemoveTriggerForAction(const CZAction* action) {
    for (size_t i = 0; i < m_triggers.size(); ++i) {
        if (m_triggers[i]->GetTarget() == action) {
            DeleteTriggerAt(i);
            // Stops at the first match, as the deletion has shifted the indices behind it.
            return;
        }
    }
}

// Tests the list afresh on each round, so it stays correct if resetting one trigger removes
// others.
void CZSensorEventPort::RemoveAllTriggers() {
    while (!m_triggers.empty()) DeleteTriggerAt(0);
}

CZActionTrigger* CZSensorEventPort::GetTrigger(int32_t j) const {
    return j >= 0 && j < GetTriggerCount() ? m_triggers[static_cast<size_t>(j)] : nullptr;
}

CZAction* CZSensorEventPort::GetTriggerAction(int32_t j) const {
    const CZActionTrigger* trigger = GetTrigger(j);
    return trigger ? trigger->GetTarget() : nullptr;
}

CZActionTrigger* CZSensorEventPort::FindTriggerForAction(const CZAction* action) const {
    for (CZActionTrigger* trigger : m_triggers)
        if (trigger->GetTarget() == action) return trigger;
    return nullptr;
}

bool CZSensorEventPort::Fire(bool activation, float lateness) {
    return FireWhere(activation, lateness, false, 0);
}

bool CZSensorEventPort::FireMasked(bool activation, int32_t modifiers, float lateness) {
    return FireWhere(activation, lateness, true, modifiers);
}

bool CZSensorEventPort::FireWhere(bool activation, float lateness, bool masked, int32_t modifiers) {
    // Taken once before the loop, so each trigger sees the outcome of the previous event and not
    // that of its neighbours in this one.
    const bool activationTaken = m_activationTaken != 0;
    int32_t taken = 0;
    // An action may drop triggers of this port while it runs: walk a copy and
    // skip the triggers that have gone.
    const std::vector<CZActionTrigger*> triggers = m_triggers;
    // A trigger added during the loop is not in the copy and waits for the next event. The port
    // itself must outlive the loop, since its list and flag are used after each dispatch.
    for (CZActionTrigger* trigger : triggers) {
        if (FindTrigger(trigger) < 0) continue;
        // The masks must be equal, not just overlap: an event with modifiers 3 skips a trigger
        // whose mask is 1.
        if (masked && trigger->GetModifierMask() != modifiers) continue;
        if (trigger->Dispatch(activation, lateness, activationTaken)) ++taken;
    }
    // If one of three triggers takes an activation, this becomes 1 and the next event is
    // dispatched with true. A deactivation sets it back to 0, whoever takes it, and so does an
    // activation nobody takes.
    m_activationTaken = activation && taken > 0 ? 1 : 0;
    return taken > 0;
}

int32_t CZSensorEventPort::Write(CZOStream& stream, IZFramework& framework) const {
    int32_t r = CZActionTrigger::WriteList(stream, framework, m_triggers);
    if (r < 0) return r;
    r = stream.WriteString(GetName());
    return r;
}

int32_t CZSensorEventPort::Read(CZIStream& stream, IZFramework& framework) {
    int32_t n = 0;
    int32_t r = ZReadItemCount(stream, kMinTriggerRecordBytes, n);
    if (r < 0) return r;
    for (int32_t i = 0; i < n; ++i) {
        auto* trigger = new CZActionTrigger;
        trigger->SetFramework(&framework);
        r = trigger->Read(stream, framework, this);
        // The failed trigger is not in the list yet and must be deleted here. Those read before it
        // stay with the port and go when it does.
        if (r < 0) {
            trigger->Reset();
            delete trigger;
            return r;
        }
        m_triggers.push_back(trigger);
    }
    // The name follows the triggers, in the order Write puts them.
    const char* text = nullptr;
    int32_t length = 0;
    r = stream.ReadString(text, length);
    if (r < 0) return r;
    SetName(text);
    return r;
}
