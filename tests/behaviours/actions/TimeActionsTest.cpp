// The clock actions on a built framework and its universe clock: the
// go-to-time action moves the clock forward only, to the rounded time and
// within the clock's range, and only once it knows the clock; the
// control-time action starts and stops the clock and every action of the
// world hears each change once.
#include "behaviours/actions/TimeActions.h"

#include "foundation/streams/IMemoryStream.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"

#include <gtest/gtest.h>

namespace time_actions_test {

TEST(GotoTimeAction, MovesTheClockForwardToTheRoundedTimeWithinItsRange) {
    // Each case runs on a fresh framework, so no clock state carries over. In the second case the
    // clock already stands at 6.0, past the target 5.3, and has to stay there; in the last, the
    // target 10.0 lies beyond the end 4.0, so the clock stops at 4.0.
    struct Case {
        const char* name;
        float set, clockAt, clockEnd, expected;
    };
    const Case cases[] = {
        {"5.26 is stored as 5.3", 5.26f, 2.0f, 120.0f, 5.3f},
        {"never backward", 5.26f, 6.0f, 120.0f, 6.0f},
        {"at the clock's time: nothing", 5.3f, 5.3f, 120.0f, 5.3f},
        {"clamped to the end", 10.0f, 1.0f, 4.0f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZBuiltFramework built;
        CZClock* clock = built.fw.GetClock();
        ASSERT_NE(clock, nullptr);
        clock->SetEndParam(c.clockEnd);
        clock->SetTime(c.clockAt);
        CZGotoTimeAction action;
        action.SetFramework(&built.fw);
        action.SetFloat(CZGotoTimeAction::kTimeParam, 0, c.set);
        // The stream holds no bytes, so the clock the action takes here can only come from the
        // framework set above.
        CZIMemoryStream none(nullptr, 0);
        EXPECT_EQ(action.ReadRefs(none), 5555) << "the reference pass takes the universe clock";
        EXPECT_EQ(action.GetClock(), clock);
        action.Execute(0.0f);
        EXPECT_FLOAT_EQ(clock->GetTime(), c.expected);
        // Reset must drop the clock and also leave no entry in the clock's list of output actions.
        action.Reset();
        EXPECT_EQ(action.GetClock(), nullptr);
        EXPECT_EQ(clock->GetOutputActions().GetCount(), 0);
    }
    // The rounding on its own: 5.26 lies nearer to 5.3 than to 5.2.
    EXPECT_FLOAT_EQ(ZRoundToTenth(5.26f), 5.3f);
}

TEST(GotoTimeAction, AnActionNeverReadHasNoClockAndOnlyStartsFromItsTriggers) {
    ZBuiltFramework built;
    CZClock* clock = built.fw.GetClock();
    // From 1.0 to 9.0 would be a forward move, so a clock still at 1.0 shows that having the
    // framework is not enough without the reference pass.
    clock->SetTime(1.0f);
    CZGotoTimeAction action;
    action.SetFramework(&built.fw);
    action.SetTime(9.0f);
    action.Execute(0.0f);
    EXPECT_FLOAT_EQ(clock->GetTime(), 1.0f);
    EXPECT_FALSE(action.IsEdgeFilterAllowed(2));
    EXPECT_TRUE(action.IsEdgeFilterAllowed(1));
    EXPECT_FALSE(action.IsStopModeAllowed(2));
    EXPECT_TRUE(action.IsStopModeAllowed(4));
    EXPECT_EQ(action.GetDefaultStopMode(), 4);
    EXPECT_FALSE(action.IsTriggerModeAllowed(2)) << "started, never stopped";
}

TEST(ControlTimeAction, StartsAndStopsTheClockAndEveryActionHearsEachChangeOnce) {
    ZBuiltFramework built;
    CZClock* clock = built.fw.GetClock();
    ZLinkedTestAction listener("listener", 9401);
    built.world->AddAction(&listener);
    // No reference pass is made here, unlike for the go-to-time action.
    CZControlTimeAction action;
    action.SetFramework(&built.fw);
    built.world->AddAction(&action);
    // The clock must stand still first, or the first Execute would change nothing and the
    // listener's count would stay 0.
    ASSERT_FALSE(clock->IsPlaying());

    action.Execute(0.0f);
    EXPECT_TRUE(clock->IsPlaying());
    action.Execute(0.0f);
    EXPECT_EQ(listener.clockStarts, 1) << "an already running clock tells nobody";
    action.Stop();
    EXPECT_FALSE(clock->IsPlaying());
    action.Stop();
    EXPECT_EQ(listener.clockStops, 1);
    EXPECT_TRUE(action.IsStopModeAllowed(2));
    EXPECT_FALSE(action.IsStopModeAllowed(4));
    // Both actions are locals destroyed before the framework, so they leave the world while they
    // still exist.
    built.world->RemoveAction(&action);
    built.world->RemoveAction(&listener);
}

}  // namespace time_actions_test
