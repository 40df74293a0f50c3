/*
 * Checks how a timed event list turns the triggers of a time sensor into sorted start and stop
 * events and applies them as the clock moves. The fixture joins a real clock and the list under
 * test to a test sensor, test actions and a test scheduler. Actions and scheduler write to one
 * shared log, so a single string shows the order of starts, stops, restores, graph runs and
 * pauses. Init has to come before updates have an effect; after that each Step sets the clock and
 * runs one update. The first update collects the events, which is why tests often run one before
 * they move the clock.
 */
#include "scene/world/TimedEventList.h"

#include "scene/entity/IOEntity.h"
#include "scene/processing/BehaviorInterfaces.h"
#include "scene/services/NullServices.h"
#include "scene/world/Clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace timed_event_list_test {

using ZLog = std::vector<std::string>;

// Default stream formatting prints six significant digits and no trailing zeros, so 2.5f reads
// "2.5" and 3.0f reads "3" in the expected strings.
std::string TimeText(float t) {
    std::ostringstream s;
    s << t;
    return s.str();
}

// An action that records what is done to it.
class CZTestAction : public CZIOEntity, public IZAction {
public:
    Z_DECLARE_CLASS_ID(9173, CZIOEntity)

    CZTestAction(const char* name, ZLog* log) : log(log) { SetName(name); }

    bool IsSensor() const override { return false; }
    bool IsAction() const override { return true; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    bool IsCompositeAction() const override { return false; }
    // An action that answers false here is left out when the events are collected; see action U in
    // the first test.
    bool RunsUnderHostInput() const override { return scheduled; }
    float GetDuration() const override { return duration; }
    bool IsRunning() const override { return running; }
    void Execute(float lateness) override {
        // Counts starts with a nonzero lateness, so a test can show that the list passes 0 even
        // when the clock has already gone past the event.
        lateStarts += lateness != 0.0f;
        // Stays true until Stop is called or a test clears it. A test clears it by hand to stand
        // for an action that has ended by itself.
        running = true;
        // Logged before the callback runs, so anything the callback causes appears after the start
        // that led to it.
        Record("start ");
        if (onExecute) onExecute();
    }
    void Stop() override {
        running = false;
        Record("stop ");
    }
    void Restore() override { Record("restore "); }
    bool IsTimed() const override { return timed; }

    bool scheduled = true, running = false, timed = false;
    float duration = 0.0f;
    int lateStarts = 0;
    ZLog* log;
    std::function<void()> onExecute;

protected:
    void Record(const char* what) { log->push_back(what + std::string(GetNameText())); }
};

// The same action with another class id (176 plays a sound, 183 a movie).
template <int32_t Id>
class CZTestActionOf : public CZTestAction {
public:
    Z_DECLARE_CLASS_ID(Id, CZTestAction)
    using CZTestAction::CZTestAction;
};

// Points at the action without owning it. A test that deletes an action early must first remove
// its triggers from the sensor.
class CZTestTrigger : public IZActionTrigger {
public:
    CZTestTrigger(CZEntity* action, float delay) : action(action), delay(delay) {}
    float GetDelay() const override { return delay; }
    CZEntity* GetAction() const override { return action; }
    void CopySettingsFrom(const IZActionTrigger& other) override { delay = other.GetDelay(); }
    CZEntity* action;
    float delay;
};

class CZTestComposite : public CZTestAction, public IZCompositeAction {
public:
    using CZTestAction::CZTestAction;
    bool IsCompositeAction() const override { return true; }
    int32_t GetSequenceMode() const override { return mode; }
    int32_t GetChildCount() const override { return static_cast<int32_t>(children.size()); }
    IZActionTrigger* GetChild(int32_t i) const override {
        return i >= 0 && i < GetChildCount() ? children[static_cast<size_t>(i)].get() : nullptr;
    }
    void Add(CZEntity* action, float delay) {
        children.push_back(std::make_unique<CZTestTrigger>(action, delay));
    }
    // With 1 all children contribute events; with 3 only the first child does, as the test of
    // composite actions shows.
    int32_t mode = 1;
    std::vector<std::unique_ptr<CZTestTrigger>> children;
};

class CZTestTimeSensor : public CZIOEntity, public IZSensor, public IZTimeSensor {
public:
    Z_DECLARE_CLASS_ID(9199, CZIOEntity)
    bool IsSensor() const override { return true; }
    bool IsAction() const override { return false; }
    bool IsProcessor() const override { return false; }
    bool IsObject() const override { return false; }
    bool IsProperty() const override { return false; }
    bool IsDataMap() const override { return false; }
    bool IsBehavior() const override { return false; }
    bool IsOtherKind() const override { return false; }

    int32_t GetPortCount() const override { return static_cast<int32_t>(ports.size()); }
    int32_t GetTriggerCount(int32_t port) const override {
        return Valid(port) ? static_cast<int32_t>(ports[static_cast<size_t>(port)].triggers.size()) : 0;
    }
    IZActionTrigger* GetTrigger(int32_t trigger, int32_t port) const override {
        if (!Valid(port)) return nullptr;
        const auto& list = ports[static_cast<size_t>(port)].triggers;
        return trigger >= 0 && trigger < static_cast<int32_t>(list.size())
                   ? list[static_cast<size_t>(trigger)].get()
                   : nullptr;
    }
    float GetPortTime(int32_t port) const override {
        // Remembers each port asked for, so a test can see where the walk over the ports ended. It
        // is mutable because this getter is const.
        timesAsked.push_back(port);
        return Valid(port) ? ports[static_cast<size_t>(port)].time : 0.0f;
    }
    const char* GetPortName(int32_t) const override { return ""; }
    IZActionTrigger* AddTrigger(CZEntity* action, int32_t port) override {
        if (!Valid(port)) return nullptr;
        auto& list = ports[static_cast<size_t>(port)].triggers;
        list.push_back(std::make_unique<CZTestTrigger>(action, 0.0f));
        return list.back().get();
    }
    CZEntity* GetBehavior() const override { return nullptr; }
    IZActionTrigger* AddTriggerAtTime(CZEntity* action, float time) override {
        Add(time, action);
        return ports.back().triggers.back().get();
    }

    // Triggers the action at the port of that time (made in time order).
    void Add(float time, CZEntity* action, float delay = 0.0f) {
        // Compares only with the last port, so calls must come in rising time order. Adding 1, 2
        // and then 1 again would make a third port at the end, behind a later one, and the list
        // stops its walk at the first port past the clock's end.
        if (ports.empty() || ports.back().time != time) ports.push_back({time, {}});
        ports.back().triggers.push_back(std::make_unique<CZTestTrigger>(action, delay));
    }
    void Remove(CZEntity* action) {
        for (Port& p : ports) std::erase_if(p.triggers, [&](const auto& t) { return t->action == action; });
    }

    struct Port {
        float time;
        std::vector<std::unique_ptr<CZTestTrigger>> triggers;
    };
    std::vector<Port> ports;
    mutable std::vector<int32_t> timesAsked;

private:
    bool Valid(int32_t port) const { return port >= 0 && port < GetPortCount(); }
};

class CZTestSensorMgr : public CZNullSensorServices {
public:
    CZEntity* GetTimeSensor() override { return sensor; }
    CZEntity* sensor = nullptr;
};

// Records graph runs with the clock time they saw, and the interactive pause.
class CZTestScheduler : public CZNullSchedulerServices {
public:
    CZTestScheduler(CZClock* clock, ZLog* log) : clock(clock), log(log) {}
    // Logs the clock's time at the moment of the run. This shows that the list sets the clock to
    // each event's time while firing and puts it back afterwards.
    void RunGraphUpdate() override { log->push_back("graph " + TimeText(clock->GetTime())); }
    bool HasInteractiveProcessorCopy2() override { return interactive; }
    bool IsInteractiveSuspended() override { return suspended; }
    void SuspendInteractive() override {
        // A plain flag, not a counter: after two suspends, one resume already releases the pause.
        suspended = true;
        log->push_back("suspend");
    }
    void ResumeInteractive() override {
        suspended = false;
        log->push_back("resume");
    }
    CZClock* clock;
    ZLog* log;
    bool interactive = false, suspended = false;
};

class TimedEventListTest : public ::testing::Test {
protected:
    TimedEventListTest() {
        // Gives the tests a range of 0 to 10, short enough to place events past its end. Tests
        // that need later times raise the end again before Init.
        clock.SetFloat(CZClock::kEndParam, 0, 10);
        mgr.sensor = &sensor;
    }

    // The vector holds pointers, so the returned reference stays valid when more actions are
    // added.
    CZTestAction& Action(const char* name) {
        return *actions.emplace_back(std::make_unique<CZTestAction>(name, &log));
    }
    template <typename T>
    T& ActionOf(const char* name) {
        auto owned = std::make_unique<T>(name, &log);
        // The reference is taken before the move, because afterwards the local pointer is null.
        T& a = *owned;
        actions.push_back(std::move(owned));
        return a;
    }

    void Init(float time = 0.0f) {
        // The clock is set first, so that Init finds it at the time the test begins from.
        clock.SetTime(time);
        list.Init(&mgr, &scheduler, &clock);
    }
    // Moves the clock, updates, and answers what happened, joined by "|".
    std::string Step(float time) {
        clock.SetTime(time);
        return Update();
    }
    std::string Update() {
        // Drops entries left from outside the update; the second clear does the same for the next
        // one. Each answer thus covers exactly one update.
        log.clear();
        list.Update();
        std::string out;
        for (const std::string& line : log) out += (out.empty() ? "" : "|") + line;
        log.clear();
        return out;
    }
    // The current events as "time+name" (start) or "time-name" (stop).
    std::string Events() const {
        std::string out;
        // GetEvents gives null before Init and after FreeQueues, so this may be called only
        // between the two.
        for (const CZActionItem* e : *list.GetEvents()) {
            if (!out.empty()) out += ' ';
            out += TimeText(e->GetTime()) + (e->IsStart() ? "+" : "-") +
                   (e->GetAction() ? e->GetAction()->GetNameText() : "?");
        }
        return out;
    }

    ZLog log;
    CZClock clock;
    CZTestTimeSensor sensor;
    CZTestSensorMgr mgr;
    CZTestScheduler scheduler{&clock, &log};
    std::vector<std::unique_ptr<CZTestAction>> actions;
    // Declared last and so destroyed first, while the clock, scheduler, sensor manager and actions
    // it works with still exist.
    CZTimedEventList list;
};

TEST_F(TimedEventListTest, CollectsStartAndStopEventsSortedByTimeWithinTheClockRange) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    CZTestAction& x = Action("X");
    CZTestAction& c = Action("C");
    CZTestAction& d = Action("D");
    CZTestAction& unscheduled = Action("U");
    CZTestAction& late = Action("L");
    x.duration = 1;
    d.duration = 3;
    unscheduled.scheduled = false;
    sensor.Add(1, &a, 0.5f);
    sensor.Add(1, &b);
    sensor.Add(1, &x);
    sensor.Add(1, &unscheduled);
    sensor.Add(2, &c);
    sensor.Add(8, &d);
    sensor.Add(9.5f, &late, 1);  // starts after the end: dropped
    sensor.Add(11, &a);          // past the end: ends the walk
    sensor.Add(12, &b);
    Init();
    EXPECT_EQ(list.GetEvents()->GetCount(), 0) << "collected lazily";
    EXPECT_TRUE(list.NeedsRebuild());
    Update();
    EXPECT_FALSE(list.NeedsRebuild());
    // Equal times keep the order of collection; D's stop is held at the end.
    EXPECT_EQ(Events(), "1+B 1+X 1.5+A 2-X 2+C 8+D 10-D");
    EXPECT_EQ(sensor.timesAsked, (std::vector<int32_t>{0, 1, 2, 3, 4}))
        << "the port past the end is the last asked";
}

TEST_F(TimedEventListTest, AStartBeforeTheClockStartKeepsOnlyItsStopEvent) {
    clock.SetFloat(CZClock::kStartParam, 0, 5);
    CZTestAction& a = Action("A");
    a.duration = 4;
    sensor.Add(2, &a);
    Init(5);
    Update();
    // The start at 2 lies before the clock's start at 5, but the stop at 2 + 4 = 6 lies inside the
    // range.
    EXPECT_EQ(Events(), "6-A");
}

TEST_F(TimedEventListTest, CompositeActionsContributeTheirChildrenAtTheirOwnDelays) {
    CZTestAction& p = Action("P");
    CZTestAction& q = Action("Q");
    CZTestAction& r = Action("R");
    auto& all = ActionOf<CZTestComposite>("All");
    auto& first = ActionOf<CZTestComposite>("First");
    auto& loop = ActionOf<CZTestComposite>("Loop");
    all.Add(&p, 0.5f);
    all.Add(&q, 1);
    first.mode = 3;
    first.Add(&r, 0.25f);
    first.Add(&p, 0);
    loop.Add(&loop, 0);  // holds itself: expanded once
    loop.Add(&r, 2);
    sensor.Add(3, &all, 1);
    sensor.Add(4, &first);
    sensor.Add(5, &loop);
    Init();
    Update();
    // Delays add up along the path: P is at 3 + 1 + 0.5 = 4.5 and Q at 3 + 1 + 1 = 5. Of First
    // only R appears, at 4 + 0.25, and of Loop only R, at 5 + 2; without a guard the composite
    // that holds itself would be expanded without end.
    EXPECT_EQ(Events(), "4.25+R 4.5+P 5+Q 7+R");
}

TEST_F(TimedEventListTest, EventsFireInTimeOrderOnceEachAsTheClockMovesForward) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    CZTestAction& c = Action("C");
    c.timed = true;
    sensor.Add(1, &a);
    sensor.Add(1, &b);
    sensor.Add(2, &c);
    Init();
    EXPECT_EQ(Update(), "graph 0");
    // One graph run before the first action of a time, none before the
    // second; a timed action gets a run after it; the clock is put back last.
    EXPECT_EQ(Step(2.5f), "graph 1|start A|start B|graph 2|start C|graph 2|graph 2.5");
    EXPECT_EQ(list.GetLastTime(), 2.5f);
    EXPECT_EQ(clock.GetTime(), 2.5f);
    EXPECT_EQ(Update(), "graph 2.5") << "no movement: one graph run, nothing fired";
    EXPECT_EQ(Step(3), "graph 3");
    // The clock jumped to 2.5, well past the events at 1 and 2, yet each action is started as if
    // exactly on time.
    EXPECT_EQ(a.lateStarts + b.lateStarts + c.lateStarts, 0) << "started with lateness 0";
}

TEST_F(TimedEventListTest, AnEventAtTheLastTimeIsNotFiredAgain) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    sensor.Add(1, &a);
    sensor.Add(2, &b);
    Init();
    Update();
    EXPECT_EQ(Step(1), "graph 1|start A|graph 1");
    // Needed for the check to mean anything: a running action is not started again anyway, so a
    // second firing at 1 would stay unseen. The step from 1 to 2 must leave out 1 and include 2.
    a.running = false;  // ended by itself
    EXPECT_EQ(Step(2), "graph 2|start B|graph 2");
}

TEST_F(TimedEventListTest, ARunningActionIsNotStartedAgain) {
    CZTestAction& a = Action("A");
    sensor.Add(1, &a);
    sensor.Add(2, &a);
    Init();
    Update();
    // The skipped event at 2 does not cause a graph run either.
    EXPECT_EQ(Step(3), "graph 1|start A|graph 3") << "at 2 it still runs";
}

TEST_F(TimedEventListTest, SettingTheClockBackUndoesStartedActionsAndReplaysUpToTheNewTime) {
    clock.SetFloat(CZClock::kEndParam, 0, 20);
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    CZTestAction& c = Action("C");
    sensor.Add(2, &a);
    sensor.Add(8, &b);
    sensor.Add(10, &c);
    Init();
    Update();
    EXPECT_EQ(Step(12), "graph 2|start A|graph 8|start B|graph 10|start C|graph 12");
    b.running = false;  // B has ended: only restored
    // Undone from the last to the first, then started again up to 5.
    EXPECT_EQ(Step(5), "stop C|restore C|restore B|stop A|restore A|graph 2|start A|graph 5");
    EXPECT_EQ(Step(9), "graph 8|start B|graph 9");
}

TEST_F(TimedEventListTest, ALoopingClockReplaysItsEventsOnEveryPass) {
    clock.SetFloat(CZClock::kEndParam, 0, 120);
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    sensor.Add(0.1f, &a);
    sensor.Add(100, &b);
    Init();
    Update();
    EXPECT_EQ(Step(0.5f), "graph 0.1|start A|graph 0.5");
    a.running = false;
    EXPECT_EQ(Step(119.9f), "graph 100|start B|graph 119.9");
    clock.SetBool(CZClock::kPlayingParam, true);
    clock.AddPendingDelta(0.3f);
    ASSERT_EQ(clock.Evaluate(), 7);
    ASSERT_NEAR(clock.GetTime(), 0.2f, 1e-4f);
    const std::string wrapped = Update();
    // The list sees the wrap from 119.9 to about 0.2 as a clock set back, so it undoes and
    // replays. The last time is formatted from the clock, because float arithmetic may not give
    // exactly 0.2.
    EXPECT_EQ(wrapped, "stop B|restore B|restore A|graph 0.1|start A|graph " + TimeText(clock.GetTime()));
}

TEST_F(TimedEventListTest, StopEventsCutOnlySoundsAndMovies) {
    auto& sound = ActionOf<CZTestActionOf<176>>("S");
    auto& movie = ActionOf<CZTestActionOf<183>>("M");
    CZTestAction& anim = Action("N");
    // The casts give the list one element type; the addresses of the two template classes have
    // different types, and the deduction would fail.
    for (CZTestAction* x : {static_cast<CZTestAction*>(&sound), static_cast<CZTestAction*>(&movie), &anim})
        x->duration = 2;
    sensor.Add(1, &sound);
    sensor.Add(1, &movie);
    sensor.Add(1, &anim);
    Init();
    Update();
    EXPECT_EQ(Events(), "1+S 1+M 1+N 3-S 3-M 3-N");
    // The stop event of N is passed over, since its class is neither 176 nor 183. Stop events
    // bring no graph run of their own: there is no "graph 3" here.
    EXPECT_EQ(Step(4), "graph 1|start S|start M|start N|stop S|stop M|graph 4");
    EXPECT_TRUE(anim.IsRunning());
}

TEST_F(TimedEventListTest, ADeletedActionTriggersARebuildAndIsNeverApplied) {
    CZTestAction& a = Action("A");
    auto b = std::make_unique<CZTestAction>("B", &log);
    sensor.Add(1, &a);
    sensor.Add(2, b.get());
    Init();
    Update();
    EXPECT_EQ(Step(3), "graph 1|start A|graph 2|start B|graph 3");
    // The triggers must go before the action does, or the next collection would follow a dangling
    // pointer out of the sensor.
    sensor.Remove(b.get());
    b.reset();
    EXPECT_EQ(Events(), "1+A 2+?") << "the link emptied itself";
    // The lists differ: the old one is undone (the lost event skipped), the
    // new one replayed up to now.
    EXPECT_EQ(Update(), "stop A|restore A|graph 1|start A|graph 3");
    EXPECT_EQ(Events(), "1+A");
}

TEST_F(TimedEventListTest, AForcedRebuildOfAnUnchangedConfigurationFiresOnlyWhatTheClockCrossed) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    sensor.Add(1, &a);
    sensor.Add(4, &b);
    Init();
    Update();
    EXPECT_EQ(Step(3), "graph 1|start A|graph 3");
    list.MarkForRebuild();
    // The newly collected list equals the old one, so nothing is undone and A is not started
    // again; only the event at 4, between 3 and 5, fires.
    EXPECT_EQ(Step(5), "graph 4|start B|graph 5");
    EXPECT_FALSE(list.NeedsRebuild());
}

TEST_F(TimedEventListTest, ResetEmptiesTheListsAndTheNextUpdateCollectsAfresh) {
    CZTestAction& a = Action("A");
    sensor.Add(1, &a);
    Init();
    Update();
    EXPECT_EQ(Step(2), "graph 1|start A|graph 2");
    list.Reset();
    EXPECT_EQ(list.GetEvents()->GetCount(), 0);
    EXPECT_TRUE(list.NeedsRebuild());
    // Reset does not stop actions. Were A still marked as running, its start would be skipped and
    // the refiring could not be seen.
    a.running = false;
    // The universe was cleared: nothing to undo, the new list fires up to now.
    EXPECT_EQ(Update(), "graph 1|start A|graph 2");
}

TEST_F(TimedEventListTest, ARefiringWithoutClockMovementEndsOnTheLastEventWhenItIsAtTheCurrentTime) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    sensor.Add(1, &a);
    sensor.Add(2, &b);
    Init();
    Update();
    EXPECT_EQ(Step(2), "graph 1|start A|graph 2|start B|graph 2");
    list.Reset();
    a.running = b.running = false;
    // The clock stays at 2 throughout, and the graph already ran at 2 for B, so the closing run is
    // left out. In the reset test above, the last run before the end was at 1, so one at 2 was
    // still needed.
    EXPECT_EQ(Update(), "graph 1|start A|graph 2|start B") << "the run before B already saw the current time";
    EXPECT_EQ(clock.GetTime(), 2.0f);
}

TEST_F(TimedEventListTest, AResetFromInsideAnActionWaitsForTheUpdateToEnd) {
    CZTestAction& a = Action("A");
    CZTestAction& b = Action("B");
    sensor.Add(1, &a);
    sensor.Add(2, &b);
    // Both calls arrive while the list is walking its events. Emptying the lists at once would
    // pull them away from under that walk, so the reset is put off and the inner update does
    // nothing.
    a.onExecute = [&] {
        list.Reset();
        list.Update();  // re-entered: ignored
    };
    Init();
    Update();
    // B at 2 is never reached, but the closing graph run at the clock's own time 3 still takes
    // place.
    EXPECT_EQ(Step(3), "graph 1|start A|graph 3") << "the firing stops with the reset";
    EXPECT_EQ(list.GetEvents()->GetCount(), 0);
    EXPECT_TRUE(list.NeedsRebuild());
    a.onExecute = nullptr;
    a.running = false;
    EXPECT_EQ(Update(), "graph 1|start A|graph 2|start B|graph 3");
}

TEST_F(TimedEventListTest, TheInteractivePassIsPausedWhileEventsFire) {
    CZTestAction& a = Action("A");
    a.timed = true;
    sensor.Add(1, &a);
    scheduler.interactive = true;
    Init();
    // The rebuild runs the graph once for the interactive processor first.
    EXPECT_EQ(Update(), "graph 0|suspend|resume|graph 0");
    // The timed action's run away from the current time releases the pause.
    EXPECT_EQ(Step(2), "suspend|graph 1|start A|suspend|graph 1|resume|resume|graph 2");
    // The pauses of the step above must all be released by its end, or the interactive pass would
    // stay off after the update.
    EXPECT_FALSE(scheduler.suspended);

    // Already paused by someone else: left alone.
    a.running = false;
    scheduler.suspended = true;
    // The flag was set from outside, so the list neither suspends nor resumes. Otherwise its
    // resume would end a pause that belongs to someone else.
    EXPECT_EQ(Step(0.5f), "restore A|graph 0.5");
    EXPECT_EQ(Step(1.5f), "graph 1|start A|graph 1|graph 1.5");
    EXPECT_TRUE(scheduler.suspended);
}

TEST_F(TimedEventListTest, WithoutTimedActionsEachUpdateCostsOneGraphRun) {
    Init();
    EXPECT_EQ(Update(), "graph 0");
    EXPECT_EQ(Step(1), "graph 1");
    EXPECT_EQ(Step(0.5f), "graph 0.5");
    // A missing time sensor is a valid state: the rebuild collects nothing, and the update still
    // makes its one graph run.
    mgr.sensor = nullptr;
    list.MarkForRebuild();
    EXPECT_EQ(Step(0.7f), "graph 0.7");
}

TEST_F(TimedEventListTest, NothingHappensBeforeInitOrAfterTheQueuesAreFreed) {
    CZTestAction& a = Action("A");
    sensor.Add(1, &a);
    clock.SetTime(2);
    EXPECT_EQ(Update(), "");
    EXPECT_EQ(list.GetEvents(), nullptr);
    // The largest finite float stands in as the last time until Init replaces it with a real one.
    EXPECT_EQ(list.GetLastTime(), 3.4028235e38f);
    Init(0);
    EXPECT_EQ(list.GetLastTime(), 0.0f);
    Update();
    list.FreeQueues();
    // After FreeQueues the list is back to doing nothing: not even the graph run happens, although
    // the clock has moved.
    EXPECT_EQ(Step(3), "");
    EXPECT_EQ(list.GetEvents(), nullptr);
}

}  // namespace timed_event_list_test
