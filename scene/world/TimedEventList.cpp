/*
 * Turns the time sensor's triggers into start and stop events sorted by time, and fires them as
 * the clock moves. Update drives this: when a rebuild is due it collects a fresh m_current, keeps
 * the old events in m_previous for comparison, and then either replays from the start of the
 * clock's range or fires just the stretch crossed since m_lastTime. Init must come first, since
 * Update does nothing without a clock and both lists. A Reset during an update waits for its end.
 */
#include "scene/world/TimedEventList.h"

#include "scene/processing/BehaviorInterfaces.h"
#include "scene/world/Clock.h"

#include <algorithm>
#include <span>

// An event whose action is gone equals nothing, not even itself, so a list holding one never
// matches a rebuilt list and Update replays the range. Times are compared exactly.
bool CZActionItem::IsEqual(const CZActionItem& other) const {
    return m_time == other.m_time && m_start == other.m_start && !m_target.IsEmpty() &&
           !other.m_target.IsEmpty() && ZEqualEntityAddr(m_target, other.m_target);
}

// ---------------------------------------------------------------------------
// Set-up and teardown

void CZTimedEventList::Init(IZSensorServices* sensorMgr, IZSchedulerServices* scheduler, CZClock* clock) {
    m_sensorMgr = sensorMgr;
    m_scheduler = scheduler;
    m_clock = clock;
    m_lastTime = clock ? clock->GetTime() : kNoTime;
    m_needsRebuild = true;
    FreeQueues();
    m_current = std::make_unique<CZActionItemPtrFArray>();
    m_previous = std::make_unique<CZActionItemPtrFArray>();
}

void CZTimedEventList::Reset() {
    if (m_updating) {
        // The lists are being walked; empty them once the update is over.
        m_resetPending = true;
        m_needsRebuild = true;
        return;
    }
    // The events go without their actions being stopped, and m_lastTime stays. With both lists
    // empty, the next update has nothing to undo and replays what it collects from the start of
    // the range.
    DeleteEvents(m_current.get());
    DeleteEvents(m_previous.get());
    m_needsRebuild = true;
}

void CZTimedEventList::FreeQueues() {
    DeleteEvents(m_current.get());
    DeleteEvents(m_previous.get());
    m_current.reset();
    m_previous.reset();
}

void CZTimedEventList::DeleteEvents(CZActionItemPtrFArray* events) {
    if (!events) return;
    for (CZActionItem* e : *events) delete e;  // each event detaches its link
    events->RemoveAll();
}

// ---------------------------------------------------------------------------
// Collection

void CZTimedEventList::Collect() {
    m_current->Reserve(kReserveStep);
    if (!m_sensorMgr) return;
    CZEntity* sensorEntity = m_sensorMgr->GetTimeSensor();
    const IZSensor* sensor = ZAsSensor(sensorEntity);
    const IZTimeSensor* times = ZAsTimeSensor(sensorEntity);
    if (!sensor || !times) return;
    const float end = m_clock->GetEndTime();
    const int32_t ports = sensor->GetPortCount();
    // Ports come in ascending time order: the first one past the end ends
    // the walk.
    for (int32_t port = 0; port < ports; ++port) {
        // A port before the range is visited too, because a delay or a duration can carry an event
        // into it: with a range from 5, a port at 3 and a delay of 2.5 give a start at 5.5.
        const float base = times->GetPortTime(port);
        if (base > end) break;
        const int32_t triggers = sensor->GetTriggerCount(port);
        for (int32_t i = 0; i < triggers; ++i) {
            if (const IZActionTrigger* trigger = sensor->GetTrigger(i, port)) CollectTrigger(*trigger, base);
        }
    }
}

void CZTimedEventList::CollectTrigger(const IZActionTrigger& trigger, float base) {
    // Delays add up down the nesting: a port at 2, a composite's trigger delay of 0.5 and a
    // child's delay of 1 put the child at 3.5.
    const float t = base + trigger.GetDelay();
    CZEntity* action = trigger.GetAction();
    const IZAction* a = ZAsAction(action);
    if (!a) return;
    if (!a->IsCompositeAction()) {
        CollectAction(action, t);
        return;
    }
    const IZCompositeAction* composite = ZAsCompositeAction(action);
    // m_expanding holds the path being walked, not every composite seen. The pop below lets two
    // separate triggers expand the same composite, each at its own time.
    if (!composite || std::find(m_expanding.begin(), m_expanding.end(), composite) != m_expanding.end())
        return;
    m_expanding.push_back(composite);
    // Sequence mode 1 runs every child; the others start with the first.
    const int32_t children = composite->GetSequenceMode() == IZCompositeAction::kSequenceAll
                                 ? composite->GetChildCount()
                                 : std::min(composite->GetChildCount(), 1);
    for (int32_t i = 0; i < children; ++i) {
        if (const IZActionTrigger* child = composite->GetChild(i)) CollectTrigger(*child, t);
    }
    m_expanding.pop_back();
}

void CZTimedEventList::CollectAction(CZEntity* action, float t) {
    const IZAction* a = ZAsAction(action);
    if (!a || !a->RunsUnderHostInput()) return;
    const float start = m_clock->GetStartTime();
    const float end = m_clock->GetEndTime();
    if (start <= t && t <= end) Insert(action, t, true);
    const float duration = a->GetDuration();
    if (duration > 0.0f) {
        // With a range of 0 to 10, an action at 8 lasting 5 starts at 8 and stops at 10 instead of
        // 13. One at -1 lasting 3 gets no start event, only a stop at 2.
        const float stop = std::min(t + duration, end);
        if (start <= stop && stop <= end) Insert(action, stop, false);
    }
}

void CZTimedEventList::Insert(CZEntity* action, float time, bool start) {
    // After every event of equal time: events of one time keep their order
    // of collection.
    const std::span<CZActionItem* const> items = m_current->GetItems();
    // Inserting time 2 into 1, 2, 2, 5 gives index 3, after both equal times. ApplyRange relies on
    // the sorting, since it fires neighbours of equal time as one group.
    const auto at = std::upper_bound(items.begin(), items.end(), time,
                                     [](float t, const CZActionItem* e) { return t < e->GetTime(); });
    m_current->InsertItemAt(static_cast<int32_t>(at - items.begin()), new CZActionItem(action, time, start));
}

bool CZTimedEventList::SameEvents(const CZActionItemPtrFArray& a, const CZActionItemPtrFArray& b) {
    if (a.GetCount() != b.GetCount()) return false;
    for (int32_t i = 0; i < a.GetCount(); ++i)
        if (!a[i]->IsEqual(*b[i])) return false;
    return true;
}

bool CZTimedEventList::HasLostTarget() const {
    for (const CZActionItem* e : *m_current)
        if (!e->GetAction()) return true;
    return false;
}

// ---------------------------------------------------------------------------
// Firing

void CZTimedEventList::RunGraph() {
    if (m_scheduler) m_scheduler->RunGraphUpdate();
}

bool CZTimedEventList::ApplyEvent(const CZActionItem& event, bool runGraphFirst, bool& ranGraph) {
    IZAction* action = ZAsAction(event.GetAction());
    if (!action) return false;  // deleted: never applied
    if (!event.IsStart()) {
        // Only sounds and movies are cut at their stop time; other actions
        // end by themselves.
        CZEntity* entity = event.GetAction();
        if (action->IsRunning() && (entity->IsKindOf(zbehavior::kPlaySoundActionClassID) ||
                                    entity->IsKindOf(zbehavior::kPlayMovieActionClassID)))
            action->Stop();
        return false;
    }
    if (action->IsRunning()) return false;
    // The first start of a given time runs the graph, so the action sees the values of its own
    // instant. ApplyRange then passes false for the other starts of that time.
    if (runGraphFirst) {
        RunGraph();
        ranGraph = true;
        // The graph run may have deleted the action.
        action = ZAsAction(event.GetAction());
        if (!action) return false;
    }
    // Asked before starting: starting may end in the action's deletion.
    const bool timed = action->IsTimed();
    action->Execute(0.0f);
    return timed;
}

void CZTimedEventList::ApplyRange(float from, float to, bool includeFrom) {
    if (!m_clock || !m_current) return;
    const float current = m_clock->GetTime();
    const float last = m_lastTime;
    // When the interactive pass is already suspended, pause is false, so the resume at the end
    // answers only a suspend made here.
    const bool pause =
        m_scheduler && m_scheduler->HasInteractiveProcessorCopy2() && !m_scheduler->IsInteractiveSuspended();
    bool ranAny = false;

    const CZActionItemPtrFArray& events = *m_current;
    if (!events.IsEmpty()) {
        if (pause) m_scheduler->SuspendInteractive();
        int32_t i = 0;
        const int32_t n = events.GetCount();
        while (i < n && !m_resetPending) {
            const float t = events[i]->GetTime();
            // With from 2, to 5 and includeFrom false, an event at 2 is passed over, because the
            // last update fired it, and one at 5 fires.
            if (t > to || t < from || (!includeFrom && t == from)) {
                ++i;
                continue;
            }
            m_clock->SetTime(t);
            bool ranForTime = false;
            bool timed = false;
            for (; i < n && events[i]->GetTime() == t; ++i) {
                if (ApplyEvent(*events[i], !ranForTime, ranForTime)) timed = true;
            }
            if (timed) {
                if (pause && t != current) {
                    // From here on the interactive pass is no longer held for
                    // this firing.
                    m_scheduler->SuspendInteractive();
                    RunGraph();
                    m_scheduler->ResumeInteractive();
                } else {
                    RunGraph();
                }
                ranForTime = true;
            }
            ranAny = ranAny || ranForTime;
        }
        if (pause) m_scheduler->ResumeInteractive();
    }

    // A refiring without clock movement that ended with a graph run at the
    // current time itself needs no further run. Only then: anywhere else the
    // clock stands at an earlier event time and must be put back.
    const bool upToDate = current == last && ranAny && !pause && m_clock->GetTime() == current;
    // With events at 1 and 3 and a current time of 4, the clock stands at 3 here; it goes back to
    // 4 and the graph runs for that time.
    if (!upToDate) {
        m_clock->SetTime(current);
        RunGraph();
    }
}

// Goes backwards so that the action started last is undone first. Restore also reaches actions
// that are no longer running. The list is a parameter because after a rebuild the started actions
// are those of m_previous.
void CZTimedEventList::StopRange(const CZActionItemPtrFArray* events, float a, float b) {
    if (!events) return;
    for (int32_t i = events->GetCount() - 1; i >= 0 && !m_resetPending; --i) {
        const CZActionItem& e = *(*events)[i];
        const float t = e.GetTime();
        if (!e.IsStart() || t < a || t > b) continue;
        IZAction* action = ZAsAction(e.GetAction());
        if (!action) continue;
        if (action->IsRunning()) {
            action->Stop();
            // Stopping may have deleted it.
            action = ZAsAction(e.GetAction());
            if (!action) continue;
        }
        action->Restore();
    }
}

// ---------------------------------------------------------------------------
// Update

void CZTimedEventList::Update() {
    if (!m_clock || !m_current || !m_previous || m_updating) return;
    m_updating = true;
    const float now = m_clock->GetTime();
    const float start = m_clock->GetStartTime();
    bool done = false;

    if (m_needsRebuild || HasLostTarget()) {
        // The old events must outlive the collection, as the new ones are compared with them and
        // the undoing works from them. The events of the rebuild before that are now in m_current
        // and are deleted below.
        std::swap(m_current, m_previous);
        if (m_scheduler && m_scheduler->HasInteractiveProcessorCopy2() &&
            !m_scheduler->IsInteractiveSuspended())
            RunGraph();
        DeleteEvents(m_current.get());
        if (!m_resetPending) Collect();
        // A reset asked for by the graph run above leaves the new list empty, so the rebuild stays
        // due.
        m_needsRebuild = m_resetPending;
        // An unchanged list falls through to the ordinary cases, so a rebuild alone does not stop
        // and restart actions.
        if (!SameEvents(*m_current, *m_previous)) {
            StopRange(m_previous.get(), start, m_lastTime);
            ApplyRange(start, now);
            done = true;
        }
    }
    if (!done) {
        if (now > m_lastTime) {
            ApplyRange(m_lastTime, now, false);
        } else if (now < m_lastTime) {
            // The clock went back: undo what was started up to where it was,
            // then replay up to where it is.
            StopRange(m_current.get(), start, m_lastTime);
            ApplyRange(start, now);
        } else {
            RunGraph();
        }
    }
    m_lastTime = now;

    // Cleared before Reset is called, which would otherwise just note itself as pending again.
    m_updating = false;
    if (m_resetPending) {
        m_resetPending = false;
        Reset();
    }
}
