/*
 * Carries an event from a source to an action. Dispatch applies the edge filter, Deliver either
 * queues the event for the rest of the delay or passes it on, and Activate or Deactivate check the
 * limits before CarryOut turns the trigger mode into a start, a stop or a change of the enabled
 * byte. The toggle state links successive events, and the counts and times of carried-out events
 * feed the next check. A trigger needs a target before its modes can be set, which Attach provides
 * for new triggers and Read for stored ones.
 */
#include "behaviours/actions/ActionTrigger.h"

#include "behaviours/actions/Action.h"
#include "behaviours/actions/ActionTriggerSrc.h"
#include "behaviours/sensors/Sensor.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"
#include "scene/world/Clock.h"
#include "scene/world/FrameworkInterface.h"

#include <cmath>

namespace {
// A delay or interval that is no finite number, or negative, counts as 0.
float NonNegativeSeconds(float v) {
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}
// Starting at 1 makes the first event of mode 4 a stop and that of mode 8 a disable.
bool IsToggledOnAtStart(int32_t mode) {
    return mode == 4 || mode == 8;
}
}  // namespace

// Only the target is told. The source owns the trigger, so it has to drop its own pointer when it
// deletes it.
CZActionTrigger::~CZActionTrigger() {
    if (m_target) m_target->RemoveTrigger(this);
}

CZEntity* CZActionTrigger::GetAction() const {
    return m_target;
}

CZSensor* CZActionTrigger::GetSourceSensor() const {
    return m_source && m_source->IsSensorPort() ? m_source->GetOwnerSensor() : nullptr;
}

CZEntity* CZActionTrigger::GetSourceSensorEntity() const {
    return GetSourceSensor();
}

void CZActionTrigger::SetEdgeFilter(int32_t v) {
    if (m_target && m_target->IsEdgeFilterAllowed(v)) m_edgeFilter = v;
}

// An accepted mode also puts the toggle state back to its starting value, even when the mode is
// the one already set.
void CZActionTrigger::SetTriggerMode(int32_t v) {
    if (!m_target || !m_target->IsTriggerModeAllowed(v)) return;
    m_triggerMode = v;
    m_toggle = IsToggledOnAtStart(v) ? 1 : 0;
}

void CZActionTrigger::SetStartMode(int32_t v) {
    if (m_target && m_target->IsStartModeAllowed(v)) m_startMode = v;
}

void CZActionTrigger::SetStopMode(int32_t v) {
    if (m_target && m_target->IsStopModeAllowed(v)) m_stopMode = v;
}

void CZActionTrigger::SetRepeatLimit(int32_t v) {
    if (v >= 0) m_repeatLimit = v;
}

// Rounding comes first, so 0.26 becomes 0.3 and 0.04 becomes 0, which means no delay.
void CZActionTrigger::SetDelay(float seconds) {
    m_delay = NonNegativeSeconds(ZRoundToTenth(seconds));
}

void CZActionTrigger::SetMinInterval(float seconds) {
    m_minInterval = NonNegativeSeconds(seconds);
}

// Meant for a trigger without a target, since an earlier target's list is not left here. With a
// null action just the source is stored and the modes stay as they are.
void CZActionTrigger::Attach(CZAction* action, IZActionTriggerSrc* source) {
    SetLoaded();
    m_source = source;
    // Must be set before the setters below, which ignore any value while there is no target.
    m_target = action;
    if (!action) return;
    SetEdgeFilter(action->GetDefaultEdgeFilter());
    SetTriggerMode(action->GetDefaultTriggerMode());
    SetStartMode(action->GetDefaultStartMode());
    SetStopMode(action->GetDefaultStopMode());
    // Mode 0 remains when the default was 0 or the action refused it. Activate and Deactivate turn
    // away modes outside 1 to 8, so the trigger would do nothing without this fallback.
    if (m_triggerMode == 0) {
        m_triggerMode = 1;
        m_toggle = 0;
    }
    action->AddTrigger(this);
}

// The modes are checked against this trigger's own target, not the other's, so a mode it refuses
// keeps its present value. Without a target the four modes are not copied, but the mask, times and
// limit still are.
void CZActionTrigger::CopySettingsFrom(const IZActionTrigger& other) {
    const auto* from = dynamic_cast<const CZActionTrigger*>(&other);
    if (!from) return;
    SetEdgeFilter(from->m_edgeFilter);
    SetTriggerMode(from->m_triggerMode == 0 ? 1 : from->m_triggerMode);
    SetStartMode(from->m_startMode);
    SetStopMode(from->m_stopMode);
    // Bits are added and none is cleared: a mask of 1 (Ctrl) combined with 4 (Alt) becomes 5.
    m_modifierMask |= from->m_modifierMask;
    SetDelay(from->m_delay);
    SetMinInterval(from->m_minInterval);
    SetRepeatLimit(from->m_repeatLimit);
}

float CZActionTrigger::ClockTime() const {
    IZFramework* fw = GetFramework();
    const CZClock* clock = fw ? fw->Entities().GetClock() : nullptr;
    return clock ? clock->GetTime() : 0.0f;
}

bool CZActionTrigger::IsInteractive() const {
    IZFramework* fw = GetFramework();
    return fw && fw->Scheduler().IsInteractive();
}

// The edge filter works before the delay, so an event that ends up queued has already been
// filtered and, under filter 3, already turned into an activation. A false result means the event
// was refused here or further down.
bool CZActionTrigger::Dispatch(bool activation, float lateness, bool portActivationTaken) {
    IZFramework* fw = GetFramework();
    if (fw && fw->Interaction().HasHostInputHandler()) {
        if (!m_target || !m_target->RunsUnderHostInput()) return false;
        if (m_triggerMode >= 5 && m_triggerMode <= 8) return false;
    }
    switch (m_edgeFilter) {
        case 1:
            if (!activation) return false;
            break;
        case 2:
            if (activation && portActivationTaken) return false;
            break;
        case 3:
            if (activation) return false;
            activation = true;
            break;
        default:
            break;
    }
    return Deliver(activation, lateness);
}

// With a delay of 0.5, an event 0.2 late is queued for another 0.3 seconds, while one 0.7 late is
// carried out at once with a lateness of 0.2. With no delay, an event that is on time goes
// straight through, as 0 is not below 0.
bool CZActionTrigger::Deliver(bool activation, float lateness) {
    if (lateness < m_delay) {
        if (IZFramework* fw = GetFramework())
            fw->Sensors().ScheduleTrigger(this, activation, m_delay - lateness);
        // Taken means queued here; the enabled state, repeat limit and interval are not checked
        // until Activate or Deactivate runs, and may still refuse the event.
        return true;
    }
    return activation ? Activate(lateness - m_delay) : Deactivate(lateness - m_delay);
}

bool CZActionTrigger::Activate(float lateness) {
    if (!m_target) return false;
    // A disabled action ignores activations, except in modes 5, 7 and 8, where an activation can
    // be what enables it again.
    if (!m_target->IsEnabled() && m_triggerMode != 5 && m_triggerMode != 7 && m_triggerMode != 8)
        return false;
    // A limit of 0 refuses every activation. The count grows only while interaction is on, but the
    // limit is compared in either case.
    if (m_activations >= m_repeatLimit) return false;
    const bool interactive = IsInteractive();
    const float now = ClockTime();
    // With an interval of 2 and the last activation at 10, an event at 11 is refused and one at 12
    // passes. If the clock has gone back to 3, the last time lies ahead of it and the event
    // passes; the initial FLT_MAX works the same way.
    if (interactive && m_lastActivation <= now && now - m_lastActivation < m_minInterval) return false;
    // Checked before CarryOut so that an event with no meaning is neither counted nor reported as
    // taken. Mode 0 can occur after Reset, and Read stores the mode without asking the action.
    if (m_triggerMode < 1 || m_triggerMode > 8) return false;
    // The count and time are written after this call, so the trigger has to outlive whatever the
    // action does. An event that comes back to this trigger during the call still sees the old
    // count and time.
    CarryOut(true, lateness);
    if (interactive) ++m_activations;
    // The clock read again: an action that moves the clock (a go-to-time
    // action) counts its interval from where it left the clock.
    m_lastActivation = ClockTime();
    return true;
}

// Deactivations have their own count and time, so a stop is not held back by a start that came
// just before it. Both kinds share the same limit and interval values.
bool CZActionTrigger::Deactivate(float lateness) {
    if (!m_target || !m_target->IsEnabled()) return false;
    if (m_deactivations >= m_repeatLimit) return false;
    const bool interactive = IsInteractive();
    const float now = ClockTime();
    if (interactive && m_lastDeactivation <= now && now - m_lastDeactivation < m_minInterval) return false;
    if (m_triggerMode < 1 || m_triggerMode > 8) return false;
    CarryOut(false, lateness);
    if (interactive) ++m_deactivations;
    m_lastDeactivation = ClockTime();
    return true;
}

// Activate and Deactivate have already made sure of a target and a mode from 1 to 8, which the
// helpers called here rely on.
void CZActionTrigger::CarryOut(bool activation, float lateness) {
    switch (m_triggerMode) {
        case 1:
            activation ? Start(lateness) : StopAction();
            break;
        case 2:
            activation ? StopAction() : Start(lateness);
            break;
        // The kind of event does not matter in the toggle modes. If both pass the edge filter, in
        // mode 3 an activation starts the action and the deactivation after it stops it.
        case 3:
        case 4:
            m_toggle == 0 ? Start(lateness) : StopAction();
            break;
        case 5:
            SetEnabled(activation);
            break;
        case 6:
            SetEnabled(!activation);
            break;
        // The choice follows this trigger's own toggle state, not the action's enabled byte, so a
        // change made by another trigger is not noticed here.
        case 7:
        case 8:
            SetEnabled(m_toggle == 0);
            break;
        default:
            break;
    }
}

// PlayForward takes no lateness, so a late event is made up for only in start mode 1. Any start
// mode other than 1 and 2 changes the toggle state and nothing else.
void CZActionTrigger::Start(float lateness) {
    // The toggle state first: the action may reach this trigger again.
    m_toggle = 1;
    CZAction* action = m_target;
    if (m_startMode == 1)
        action->Execute(lateness);
    else if (m_startMode == 2)
        action->PlayForward();
}

void CZActionTrigger::StopAction() {
    // Changed even when the stop mode does nothing, so in mode 3 the next event starts the action
    // again instead of trying another stop.
    m_toggle = 0;
    CZAction* action = m_target;
    switch (m_stopMode) {
        case 1:
            if (!action->IsPaused()) action->Pause();
            break;
        case 2:
            action->Stop();
            break;
        case 3:
            if (!action->IsPaused()) action->Pause();
            action->PlayBackward();
            break;
        // The move comes before the stop here and in mode 6, so the action is sent to the chosen
        // end while it has not yet been told to stop.
        case 5:
            action->GotoEnd();
            action->Stop();
            break;
        case 6:
            action->GotoStart();
            action->Stop();
            break;
        default:
            break;
    }
}

void CZActionTrigger::SetEnabled(bool on) {
    m_target->SetEnabledByte(on ? 1 : 0);
    m_toggle = on ? 1 : 0;
}

// Writes through these parameters go through the same setters as direct calls, so a value the
// target refuses leaves the old one in place.
std::span<const CZParamRow> CZActionTrigger::OwnParamRows() {
    using zpf::kWritableAnimatable;
    using T = CZActionTrigger;
    static constexpr CZParamRow kRows[] = {
        ZParamAccess<&T::GetEdgeFilter, &T::SetEdgeFilter>(kEdgeFilterParam, kWritableAnimatable),
        ZParamAccess<&T::GetTriggerMode, &T::SetTriggerMode>(kTriggerModeParam, kWritableAnimatable),
        ZParamAccess<&T::GetStartMode, &T::SetStartMode>(kStartModeParam, kWritableAnimatable),
        ZParamAccess<&T::GetStopMode, &T::SetStopMode>(kStopModeParam, kWritableAnimatable),
        ZParamAccess<&T::GetModifierMask, &T::SetModifierMask>(kModifierMaskParam, kWritableAnimatable),
        ZParamAccess<&T::GetRepeatLimit, &T::SetRepeatLimit>(kRepeatLimitParam, kWritableAnimatable),
        ZParamAccess<&T::GetDelay, &T::SetDelay>(kDelayParam, kWritableAnimatable),
        ZParamAccess<&T::GetMinInterval, &T::SetMinInterval>(kMinIntervalParam, kWritableAnimatable),
    };
    return kRows;
}

void CZActionTrigger::Reset() {
    // Has to happen while the target is still known. Clearing the pointer afterwards keeps the
    // destructor from leaving the list a second time. The delay, interval, repeat limit, toggle
    // state and counts are not cleared here.
    if (m_target) m_target->RemoveTrigger(this);
    m_target = nullptr;
    m_source = nullptr;
    m_edgeFilter = m_triggerMode = m_startMode = m_stopMode = 0;
    m_modifierMask = 0;
    CZEntity::Reset();
}

// Read takes the fields in this order and passes the same first arguments to the compact calls, so
// the two methods must change together. The first negative result ends the record and is returned.
int32_t CZActionTrigger::Write(CZOStream& stream, IZFramework& framework) const {
    int32_t r = stream.WriteCompactLong(4, m_edgeFilter);
    if (r < 0) return r;
    r = stream.WriteCompactLong(9, m_triggerMode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(3, m_startMode);
    if (r < 0) return r;
    r = stream.WriteCompactLong(7, m_stopMode);
    if (r < 0) return r;
    r = stream.WriteLong(m_modifierMask);
    if (r < 0) return r;
    r = stream.WriteLong(m_repeatLimit);
    if (r < 0) return r;
    r = stream.WriteFloat(m_delay);
    if (r < 0) return r;
    r = stream.WriteFloat(m_minInterval);
    if (r < 0) return r;
    r = framework.Entities().WriteReference(stream, m_target);
    return r;
}

bool CZActionTrigger::IsWrittenTo(const CZOStream& stream) const {
    return m_target && m_target->IsPersistent() && (stream.GetPhase() != 2 || m_target->GetWriteFlag());
}

// The count comes before the records, hence two passes with the same IsWrittenTo test: the number
// must match the records that follow, or a reader would lose its place. Of three triggers, one of
// them without a target, the stream gets 2 and two records. An empty list writes just 0, and null
// entries are not allowed.
int32_t CZActionTrigger::WriteList(CZOStream& stream, IZFramework& framework,
                                   const std::vector<CZActionTrigger*>& triggers) {
    int32_t count = 0;
    for (const CZActionTrigger* t : triggers) count += t->IsWrittenTo(stream) ? 1 : 0;
    int32_t r = stream.WriteLong(count);
    if (r < 0) return r;
    for (const CZActionTrigger* t : triggers) {
        if (t->IsWrittenTo(stream)) {
            r = t->Write(stream, framework);
            if (r < 0) return r;
        }
    }
    return r;
}

// All plain values go into locals first, so a failure among them leaves the trigger unchanged. If
// the reference at the end fails, the settings are already stored but neither source nor target is
// set.
int32_t CZActionTrigger::Read(CZIStream& stream, IZFramework& framework, IZActionTriggerSrc* source) {
    int32_t edge = 0, mode = 0, start = 0, stop = 0, mask = 0, limit = 0;
    float delay = 0.0f, interval = 0.0f;
    int32_t r = stream.ReadCompactLong(4, edge);
    if (r < 0) return r;
    r = stream.ReadCompactLong(9, mode);
    if (r < 0) return r;
    r = stream.ReadCompactLong(3, start);
    if (r < 0) return r;
    r = stream.ReadCompactLong(7, stop);
    if (r < 0) return r;
    r = stream.ReadLong(mask);
    if (r < 0) return r;
    r = stream.ReadLong(limit);
    if (r < 0) return r;
    r = stream.ReadFloat(delay);
    if (r < 0) return r;
    r = stream.ReadFloat(interval);
    if (r < 0) return r;
    // Stored directly because the validating setters need a target, and the target is the last
    // item of the record.
    m_edgeFilter = edge;
    m_triggerMode = mode;
    // The toggle state is not in the record, so it is derived from the mode and a loaded trigger
    // begins as if the mode had just been set.
    m_toggle = IsToggledOnAtStart(mode) ? 1 : 0;
    m_startMode = start;
    // Older streams had no stop mode that stops in place: their 2 went to
    // the start first.
    m_stopMode = stop == 2 && stream.IsVersionAtMost(1, 5, 105) ? 6 : stop;
    m_modifierMask = mask;
    m_repeatLimit = limit;
    // A delay that is no number would never come due.
    m_delay = std::isfinite(delay) ? delay : 0.0f;
    m_minInterval = std::isfinite(interval) ? interval : 0.0f;
    CZEntity* target = nullptr;
    r = framework.Entities().ReadReference(stream, zcid::kAction, target);
    if (r < 0) return r;
    m_source = source;
    // An entity that is not a CZAction is left aside without an error, and the trigger then joins
    // no list.
    if (auto* action = dynamic_cast<CZAction*>(target)) {
        m_target = action;
        action->AddTrigger(this);
    }
    return r;
}
