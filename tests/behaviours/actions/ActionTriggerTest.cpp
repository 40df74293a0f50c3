// Event ports and action triggers: the edge filters, trigger modes, start
// and stop modes on a recording action, and the limits (repeat limit,
// minimum interval, delay, disabled actions, host input).
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace action_trigger_test {

// A behaviour holding a sensor with three ports and a recording action, on
// the framework with one fake role (the sensor role, which records the
// delayed trigger events, unless a test asks for another).
template <class Fake = ZFakeSensorServices>
struct RigOf {
    // Ports are numbered in the order they are added, so "Go" is port 0, "Second" port 1 and
    // "Third" port 2; the tests address them by these numbers.
    RigOf() {
        for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor, &action})
            e->SetFramework(&fw);
        sensor.AddPort("Go");
        sensor.AddPort("Second");
        sensor.AddPort("Third");
        behavior.AddSensor(&sensor);
        behavior.AddAction(&action);
    }
    // Sets just the trigger mode; the other settings stay at the action's defaults, among them
    // edge filter 1, which drops deactivations. A test that needs both edges must set filter 0
    // itself.
    CZActionTrigger* Trigger(int32_t port, int32_t mode) {
        CZActionTrigger* t = sensor.AddTrigger(&action, port);
        if (t) t->SetLong(CZActionTrigger::kTriggerModeParam, 0, mode);
        return t;
    }
    // 'A' fires an activation, 'D' a deactivation, on port 0.
    void Play(const std::string& events) {
        for (char e : events)
            if (e == 'A' || e == 'D') sensor.FirePort(0, e == 'A', 0.0f);
    }

    // Members are destroyed in reverse order, so the framework, declared first, outlives the three
    // entities that were given a pointer to it.
    ZFakeRoleFramework<Fake> fw;
    CZBehavior behavior;
    ZTestSensor sensor;
    ZRecordingAction action;
};
using Rig = RigOf<>;

// One scenario: four settings, the events for Play, and what must hold after the last event. An
// empty calls text means that nothing was called on the action. Filter 2 with "AADA" reads as
// start, stop, ignored deactivation, start, because that filter alternates on activations.
struct TableRow {
    int32_t edge, mode, start, stop;
    const char* events;
    const char* calls;
    // In the rows below this is 1 after a start or an enabling and 0 after a stop or a disabling,
    // even where the first activation stops.
    int toggle;
    // Modes 5 to 8 change this byte and call nothing on the action. Modes 7 and 8 both toggle it,
    // but the first activation enables in mode 7 and disables in mode 8.
    int enabled;
};

// clang-format off
const TableRow kTable[] = {
    // Edge filters on mode 1.
    {0, 1, 1, 2, "AD", "Execute(0.00) Stop", 0, 1},
    {1, 1, 1, 2, "AD", "Execute(0.00)", 1, 1},
    {2, 1, 1, 2, "AADA", "Execute(0.00) Stop Execute(0.00)", 1, 1},
    {3, 1, 1, 2, "AD", "Execute(0.00)", 1, 1},
    {3, 1, 1, 2, "DD", "Execute(0.00) Execute(0.00)", 1, 1},
    // Trigger modes.
    {0, 2, 1, 2, "AD", "Stop Execute(0.00)", 1, 1},
    {0, 3, 1, 2, "AAA", "Execute(0.00) Stop Execute(0.00)", 1, 1},
    {0, 3, 1, 2, "DD", "Execute(0.00) Stop", 0, 1},
    {0, 4, 1, 2, "A", "Stop", 0, 1},
    {0, 4, 1, 2, "AD", "Stop Execute(0.00)", 1, 1},
    {0, 5, 1, 2, "A", "", 1, 1},
    {0, 5, 1, 2, "AD", "", 0, 0},
    {0, 6, 1, 2, "AD", "", 0, 0},  // the deactivation meets a disabled action
    {0, 7, 1, 2, "AA", "", 0, 0},
    {0, 7, 1, 2, "AAA", "", 1, 1},  // the third goes on although disabled
    {0, 8, 1, 2, "A", "", 0, 0},
    {0, 8, 1, 2, "AA", "", 1, 1},
    {0, 8, 1, 2, "AD", "", 0, 0},  // no deactivation reaches a disabled action
    // Start and stop modes on mode 1.
    {0, 1, 2, 2, "AD", "PlayForward Stop", 0, 1},
    {0, 1, 1, 1, "ADAD", "Execute(0.00) Pause Execute(0.00)", 0, 1},
    {0, 1, 1, 3, "AD", "Execute(0.00) Pause PlayBackward", 0, 1},
    {0, 1, 1, 4, "AD", "Execute(0.00)", 0, 1},
    {0, 1, 1, 5, "AD", "Execute(0.00) GotoEnd Stop", 0, 1},
    {0, 1, 1, 6, "AD", "Execute(0.00) GotoStart Stop", 0, 1},
    // Edge filter 3 turns a deactivation into a start for mode 2 too.
    {3, 2, 1, 2, "AD", "Stop", 0, 1},
};
// clang-format on

TEST(ActionTrigger, EdgeFilterTriggerStartAndStopModesDriveTheAction) {
    for (const TableRow& row : kTable) {
        SCOPED_TRACE(testing::Message() << "edge " << row.edge << " mode " << row.mode << " start "
                                        << row.start << " stop " << row.stop << " events " << row.events);
        // Each row needs a new rig, since the toggle state, the enabled byte and the recorded
        // calls would carry over into the next row.
        Rig rig;
        CZActionTrigger* t = rig.Trigger(0, row.mode);
        ASSERT_NE(t, nullptr);
        t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, row.edge);
        t->SetLong(CZActionTrigger::kStartModeParam, 0, row.start);
        t->SetLong(CZActionTrigger::kStopModeParam, 0, row.stop);
        // A setter can refuse a value without reporting it; reading the settings back keeps a row
        // from testing another combination than the one it names.
        ASSERT_EQ(t->GetEdgeFilter(), row.edge);
        ASSERT_EQ(t->GetStartMode(), row.start);
        ASSERT_EQ(t->GetStopMode(), row.stop);
        rig.Play(row.events);
        EXPECT_EQ(rig.action.Calls(), row.calls);
        EXPECT_EQ(t->GetToggleState(), row.toggle);
        EXPECT_EQ(rig.action.GetEnabledByte(), row.enabled);
    }
}

// Mode 1 was set by the rig; the other settings were not written, so they show what the trigger
// took from the action. The last three checks follow the links both ways, from trigger to sensor
// and from action to trigger.
TEST(ActionTrigger, ANewTriggerTakesTheActionsDefaults) {
    Rig rig;
    const CZActionTrigger* t = rig.Trigger(0, 1);
    EXPECT_EQ(t->GetEdgeFilter(), 1);
    EXPECT_EQ(t->GetTriggerMode(), 1);
    EXPECT_EQ(t->GetStartMode(), 1);
    EXPECT_EQ(t->GetStopMode(), 2);
    EXPECT_EQ(t->GetRepeatLimit(), 100000);
    EXPECT_EQ(t->GetSource(), rig.sensor.GetPort(0));
    EXPECT_EQ(t->GetSourceSensor(), &rig.sensor);
    EXPECT_EQ(rig.action.GetTrigger(0), t);
}

TEST(ActionTrigger, RepeatLimitOneTakesOneActivationAndOneDeactivationWhileInteractive) {
    Rig rig;
    CZActionTrigger* t = rig.Trigger(0, 1);
    t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
    t->SetLong(CZActionTrigger::kRepeatLimitParam, 0, 1);
    // Activations and deactivations are counted apart. The first A and the first D each use up
    // their limit of 1, and the last three events are refused.
    rig.Play("ADADA");
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00) Stop");
    EXPECT_EQ(t->GetActivationCount(), 1);
    EXPECT_EQ(t->GetDeactivationCount(), 1);
    // Without user interaction nothing is counted.
    Rig still;
    still.fw.SetInteractive(false);
    CZActionTrigger* u = still.Trigger(0, 1);
    u->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
    u->SetLong(CZActionTrigger::kRepeatLimitParam, 0, 1);
    still.Play("ADA");
    EXPECT_EQ(still.action.Calls(), "Execute(0.00) Stop Execute(0.00)");
}

TEST(ActionTrigger, TheMinimumIntervalRefusesAnActivationTooSoonAfterTheLast) {
    Rig rig;
    // Mode 3 alternates start and stop with each activation carried out, so the record shows which
    // got through; a refused one leaves the toggle as it was.
    CZActionTrigger* t = rig.Trigger(0, 3);
    t->SetFloat(CZActionTrigger::kMinIntervalParam, 0, 2.0f);
    // Time 10 is carried out, 11 is refused, 12 is carried out.
    for (float time : {10.0f, 11.0f, 12.0f}) {
        rig.fw.clock->SetTime(time);
        rig.Play("A");
    }
    // The gaps to the last accepted activation are 11 - 10 = 1, below 2, and 12 - 10 = 2: a gap
    // equal to the interval is enough.
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00) Stop");
    // Once the clock is set back before the last activation, the interval
    // no longer refuses.
    rig.fw.clock->SetTime(5.0f);
    // The gap is now 5 - 12 = -7. Were a negative gap read as too short, the trigger would stay
    // blocked until the clock reached 14 again.
    rig.Play("A");
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00) Stop Execute(0.00)");
}

// An action that moves the clock when it runs, as a go-to-time action does.
class ZClockMovingAction : public ZRecordingAction {
public:
    void Execute(float lateness) override {
        ZRecordingAction::Execute(lateness);
        if (CZClock* clock = GetFramework() ? GetFramework()->Entities().GetClock() : nullptr)
            clock->SetTime(to);
    }
    float to = 0.0f;
};

TEST(ActionTrigger, TheIntervalCountsFromTheClockTheActionLeft) {
    // Minimum interval 5; the action moves the clock from 10 to 20: the
    // last activation time is read after it ran (20), so an activation at
    // 22 is refused and one at 25 carried out.
    ZStreamFramework fw;
    CZBehavior behavior;
    ZTestSensor sensor;
    ZClockMovingAction action;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &sensor, &action}) e->SetFramework(&fw);
    behavior.AddSensor(&sensor);
    behavior.AddAction(&action);
    action.to = 20.0f;
    sensor.AddPort("Go");
    CZActionTrigger* t = sensor.AddTrigger(&action, 0);
    ASSERT_NE(t, nullptr);
    t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
    t->SetFloat(CZActionTrigger::kMinIntervalParam, 0, 5.0f);
    fw.clock->SetTime(10.0f);
    EXPECT_TRUE(sensor.FirePort(0, true, 0.0f));
    EXPECT_FLOAT_EQ(fw.clock->GetTime(), 20.0f);
    fw.clock->SetTime(22.0f);
    // Measured from 10, when the event came, the gap would be 12 and the activation would pass;
    // measured from 20 it is 2. This line tells the two readings apart.
    EXPECT_FALSE(sensor.FirePort(0, true, 0.0f));
    // A gap of 25 - 20 = 5 just meets the interval. The refused activation at 22 must not restart
    // it, or the gap here would be 3.
    fw.clock->SetTime(25.0f);
    EXPECT_TRUE(sensor.FirePort(0, true, 0.0f));
    EXPECT_EQ(action.Calls(), "Execute(0.00) Execute(0.00)");
}

TEST(ActionTrigger, ADelayQueuesEarlyEventsAndShortensLateOnes) {
    Rig rig;
    CZActionTrigger* t = rig.Trigger(0, 1);
    t->SetFloat(CZActionTrigger::kDelayParam, 0, 0.26f);
    EXPECT_FLOAT_EQ(t->GetDelay(), 0.3f);
    // The event is already 0.1 s late, so 0.3 - 0.1 = 0.2 s remain to be queued. The fire answers
    // true although the action has not run yet.
    EXPECT_TRUE(rig.sensor.FirePort(0, true, 0.1f));
    EXPECT_EQ(rig.action.Calls(), "");
    ASSERT_EQ(rig.fw.fake.scheduledTriggers.size(), 1u);
    EXPECT_EQ(rig.fw.fake.scheduledTriggers[0].trigger, t);
    EXPECT_TRUE(rig.fw.fake.scheduledTriggers[0].activation);
    EXPECT_NEAR(rig.fw.fake.scheduledTriggers[0].delay, 0.2f, 1e-6f);
    // What the sensor manager does when the due tick comes, 0.05 s late.
    EXPECT_TRUE(t->Activate(0.05f));
    EXPECT_EQ(rig.action.Calls(), "Execute(0.05)");
    rig.action.calls.clear();
    // Lateness 0.5 exceeds the delay 0.3, so the action runs at once, with 0.5 - 0.3 = 0.2 as its
    // lateness. The queue still holds the one entry from before, because the fake keeps what it
    // was given.
    EXPECT_TRUE(rig.sensor.FirePort(0, true, 0.5f));
    EXPECT_EQ(rig.action.Calls(), "Execute(0.20)");
    EXPECT_EQ(rig.fw.fake.scheduledTriggers.size(), 1u);
}

TEST(ActionTrigger, DelaysAndIntervalsAreSanitised) {
    Rig rig;
    CZActionTrigger* t = rig.Trigger(0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN fails every ordered comparison, so a plain "less than zero" check would not catch it; it
    // must end as zero like the negative and infinite values.
    for (float bad : {-1.0f, nan, inf, -inf}) {
        t->SetFloat(CZActionTrigger::kDelayParam, 0, bad);
        EXPECT_EQ(t->GetDelay(), 0.0f) << bad;
        t->SetFloat(CZActionTrigger::kMinIntervalParam, 0, bad);
        EXPECT_EQ(t->GetMinInterval(), 0.0f) << bad;
    }
    // 0.25 is exact in binary, so this is a true tie: 2.5 tenths become 3, where rounding to even
    // would give 2.
    t->SetFloat(CZActionTrigger::kDelayParam, 0, 0.25f);
    EXPECT_FLOAT_EQ(t->GetDelay(), 0.3f) << "halves away from zero";
    // Limit 3 is set first so that the refused -1 is seen to leave the old value, neither clamped
    // to 0 nor put back to the default.
    t->SetLong(CZActionTrigger::kRepeatLimitParam, 0, 3);
    t->SetLong(CZActionTrigger::kRepeatLimitParam, 0, -1);
    EXPECT_EQ(t->GetRepeatLimit(), 3);
}

TEST(ActionTrigger, ADisabledActionTakesOnlyEnablingActivations) {
    Rig rig;
    // All three triggers drive the same action from different ports. The enabled byte belongs to
    // the action, so what one trigger does to it decides which events of the others are taken.
    CZActionTrigger* disabler = rig.Trigger(0, 6);
    CZActionTrigger* starter = rig.Trigger(1, 1);
    CZActionTrigger* enabler = rig.Trigger(2, 5);
    // With the default filter, deactivations would be dropped early, and the false answer to the
    // mode 6 deactivation below would say nothing about the mode.
    for (CZActionTrigger* t : {disabler, starter, enabler})
        t->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 0);
    EXPECT_TRUE(rig.sensor.FirePort(0, true, 0.0f));
    EXPECT_EQ(rig.action.GetEnabledByte(), 0);
    EXPECT_FALSE(rig.sensor.FirePort(1, true, 0.0f));
    EXPECT_EQ(rig.action.Calls(), "");
    EXPECT_FALSE(rig.sensor.FirePort(0, false, 0.0f)) << "a deactivation of mode 6 does nothing";
    EXPECT_EQ(rig.action.GetEnabledByte(), 0);
    EXPECT_TRUE(rig.sensor.FirePort(2, true, 0.0f));
    EXPECT_EQ(rig.action.GetEnabledByte(), 1);
    EXPECT_TRUE(rig.sensor.FirePort(1, true, 0.0f));
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00)");
}

TEST(ActionTrigger, AnActionThatCannotBeStoppedRefusesTheStoppingModes) {
    Rig rig;
    // This must come before the trigger is made, since a new trigger takes its stop mode from the
    // action.
    rig.action.defaultStopMode = 4;
    CZActionTrigger* t = rig.Trigger(0, 1);
    EXPECT_EQ(t->GetStopMode(), 4);
    std::string accepted;
    for (int32_t mode = 1; mode <= 8; ++mode) {
        // Going back to mode 1 makes a refused mode read back as 1 and not as the mode accepted
        // before it. Modes 2, 3 and 4 drop out: each can stop the action on an activation.
        t->SetLong(CZActionTrigger::kTriggerModeParam, 0, 1);
        t->SetLong(CZActionTrigger::kTriggerModeParam, 0, mode);
        if (t->GetTriggerMode() == mode) accepted += std::to_string(mode);
    }
    EXPECT_EQ(accepted, "15678");
}

TEST(ActionTrigger, UnderAHostInputHandlerOnlyActionsThatRunThereTakeEvents) {
    RigOf<ZFakeInteractionServices> rig;
    CZActionTrigger* t = rig.Trigger(0, 1);
    rig.fw.fake.hostInputHandler = true;
    EXPECT_FALSE(rig.sensor.FirePort(0, true, 0.0f));
    // A composite runs under host input, but not through an enabling mode.
    CZCompositeAction composite;
    composite.SetFramework(&rig.fw);
    rig.behavior.AddAction(&composite);
    CZActionTrigger* c = rig.sensor.AddTrigger(&composite, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(rig.sensor.FirePort(1, true, 0.0f));
    // Mode 6 would disable the composite; the event is refused before that, so the enabled byte
    // stays 1.
    c->SetLong(CZActionTrigger::kTriggerModeParam, 0, 6);
    EXPECT_FALSE(rig.sensor.FirePort(1, true, 0.0f));
    EXPECT_EQ(composite.GetEnabledByte(), 1);
    (void)t;
}

TEST(ActionTrigger, AMaskedFireReachesOnlyTriggersWithThoseModifiers) {
    Rig rig;
    CZActionTrigger* t = rig.Trigger(0, 1);
    t->SetLong(CZActionTrigger::kModifierMaskParam, 0, CZActionTrigger::kCtrl | CZActionTrigger::kShift);
    EXPECT_FALSE(rig.sensor.FirePortMasked(0, true, CZActionTrigger::kCtrl, 0.0f));
    EXPECT_TRUE(rig.sensor.FirePortMasked(0, true, CZActionTrigger::kCtrl | CZActionTrigger::kShift, 0.0f));
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00)");
}

TEST(ActionTrigger, CopySettingsOrsTheMaskAndRoundsTheDelay) {
    Rig rig;
    CZActionTrigger* from = rig.Trigger(0, 3);
    from->SetLong(CZActionTrigger::kEdgeFilterParam, 0, 2);
    from->SetLong(CZActionTrigger::kModifierMaskParam, 0, CZActionTrigger::kAlt);
    from->SetFloat(CZActionTrigger::kDelayParam, 0, 1.04f);
    from->SetLong(CZActionTrigger::kRepeatLimitParam, 0, 9);
    CZActionTrigger* to = rig.Trigger(1, 1);
    // The receiving trigger starts with Ctrl, so the result shows the merge with the source's Alt.
    // The other settings checked below are replaced by the source's values.
    to->SetLong(CZActionTrigger::kModifierMaskParam, 0, CZActionTrigger::kCtrl);
    to->CopySettingsFrom(*from);
    EXPECT_EQ(to->GetEdgeFilter(), 2);
    EXPECT_EQ(to->GetTriggerMode(), 3);
    EXPECT_EQ(to->GetModifierMask(), CZActionTrigger::kCtrl | CZActionTrigger::kAlt);
    EXPECT_FLOAT_EQ(to->GetDelay(), 1.0f);
    EXPECT_EQ(to->GetRepeatLimit(), 9);
}

}  // namespace action_trigger_test
