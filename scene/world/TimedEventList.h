#pragma once
// CZTimedEventList: actions started at fixed times of the universe clock.
//
// The time sensor's ports carry clock times, each port's triggers name an
// action with a delay, and a composite action may start further actions. The
// list turns that configuration into start and stop events over the clock's
// range, sorted by time, and at each update fires the events whose times the
// clock has just crossed, in time order: for each event time it sets the
// clock to that time, brings the dependency graph up to date for that
// instant, starts the actions (or stops the sounds and movies whose play time
// ends) and finally puts the clock back to the current time. When the clock
// goes back, the actions started in the stretch it skipped are stopped and
// restored first, then the events up to the new time fire again.
//
// The list is rebuilt lazily: after Reset, and when one of its actions has
// been deleted (its event's link is then empty).
//
// The update scheduler owns the list and calls Update once per tick and
// whenever it forces an immediate update; it creates one only for
// frameworks that run outside the browser plug-in (the plug-in's scheduler
// runs the sensors itself and has no timed event list).
//
// User-interface thread only.
#include "scene/entity/EntityAddr.h"
#include "scene/entity/EntityPtrArrays.h"
#include "scene/services/SchedulerServices.h"
#include "scene/services/SensorServices.h"

#include <cstdint>
#include <memory>
#include <vector>

class CZClock;
class CZEntity;
class IZAction;
class IZActionTrigger;
class IZCompositeAction;

// One event: start (or stop) the target action at a clock time.
class CZActionItem {
public:
    CZActionItem(CZEntity* action, float time, bool start) : m_target(action), m_time(time), m_start(start) {}

    // The action, or null once it has been deleted.
    CZEntity* GetAction() const { return m_target.GetEntity(); }
    const CZEntityAddr& GetTarget() const { return m_target; }
    float GetTime() const { return m_time; }
    bool IsStart() const { return m_start; }

    // Same time, same kind and the same link, both with a target.
    bool IsEqual(const CZActionItem& other) const;

private:
    CZEntityAddr m_target;  // the action as a whole (parameter -1)
    float m_time;
    bool m_start;
};

class CZTimedEventList {
public:
    static constexpr float kNoTime = 3.4028235e38f;
    static constexpr int32_t kReserveStep = 100;

    CZTimedEventList() = default;
    CZTimedEventList(const CZTimedEventList&) = delete;
    CZTimedEventList& operator=(const CZTimedEventList&) = delete;
    ~CZTimedEventList() { FreeQueues(); }

    // Stores the three, takes the clock's time as the last time, creates both
    // event lists and asks for a rebuild.
    void Init(IZSensorServices* sensorMgr, IZSchedulerServices* scheduler, CZClock* clock);
    // Empties both lists and asks for a rebuild (the universe was cleared).
    // Called during an update, it takes effect when the update ends.
    void Reset();
    // Empties and deletes both lists.
    void FreeQueues();
    // Asks for a rebuild at the next update (the scheduler's forced update).
    void MarkForRebuild() { m_needsRebuild = true; }

    // Rebuilds when needed, then fires what the clock crossed since the last
    // update, or undoes and refires when it went back; with the clock
    // unmoved it only runs the graph. Nothing before Init, and nothing when
    // called again from inside an update.
    void Update();

    // Fires the events with from <= time <= to (from < time when includeFrom
    // is false), then puts the clock back and runs the graph.
    void ApplyRange(float from, float to, bool includeFrom = true);
    // Walking the list backwards, stops (when running) and restores the
    // actions of the start events with a <= time <= b.
    void StopRange(float a, float b) { StopRange(m_current.get(), a, b); }

    // The current events, sorted by time; null before Init.
    const CZActionItemPtrFArray* GetEvents() const { return m_current.get(); }
    float GetLastTime() const { return m_lastTime; }
    bool NeedsRebuild() const { return m_needsRebuild; }

private:
    using EventList = std::unique_ptr<CZActionItemPtrFArray>;

    static void DeleteEvents(CZActionItemPtrFArray* events);
    static bool SameEvents(const CZActionItemPtrFArray& a, const CZActionItemPtrFArray& b);
    bool HasLostTarget() const;

    // Collection for the clock's range [start, end].
    void Collect();
    void CollectTrigger(const IZActionTrigger& trigger, float base);
    void CollectAction(CZEntity* action, float t);
    void Insert(CZEntity* action, float time, bool start);

    // Applies one event; runGraphFirst asks for a graph run before a start.
    // ranGraph is set when a run happened; answers whether an action was
    // started that needs a graph run afterwards.
    bool ApplyEvent(const CZActionItem& event, bool runGraphFirst, bool& ranGraph);
    void StopRange(const CZActionItemPtrFArray* events, float a, float b);
    void RunGraph();

    IZSensorServices* m_sensorMgr = nullptr;
    IZSchedulerServices* m_scheduler = nullptr;
    CZClock* m_clock = nullptr;
    EventList m_current;
    EventList m_previous;
    float m_lastTime = kNoTime;
    bool m_needsRebuild = false;
    // Re-entrance guards: actions and graph runs may call back into the
    // scheduler, which must not rebuild or empty the lists being walked.
    bool m_updating = false;
    bool m_resetPending = false;
    // The composite actions being expanded, so that a composite that
    // (directly or not) holds itself is expanded once, not forever.
    std::vector<const IZCompositeAction*> m_expanding;
};
