// The play-animation action on a recording two-key driver and a stepped
// universe clock: the timed run from idle through running, paused,
// continued and finished, teardown's null event, restarts, the driver's
// parameters seen through the action, and saving and restoring the driver's
// target (a pose mixer standing for its pose, the pose's group constraint
// recapturing its offsets).
#include "behaviours/actions/PlayAnimAction.h"

#include "scene/objects/FullKS.h"
#include "tests/behaviours/PlayActionTestSupport.h"

#include <gtest/gtest.h>

#include <cfloat>

namespace play_anim_action_test {

// Runs the action against a driver that records its calls and a key map going from 0 to 8 in 4 s,
// so the driven value changes by 2 a second. The tests set the clock, call the action and then
// check three things together: the text of the driver's calls, the value in the target, and the
// framework's list of event handlers. The driver, the map and the framework belong to the base rig
// and therefore outlive the action, which is reset first.
struct AnimRig : ZPlayRig {
    AnimRig() {
        map.times[1] = 4.0f;  // a 4 s run
        map.values[0].SetFloat(0.0f);
        map.values[1].SetFloat(8.0f);
        action.SetFramework(&fw);
        action.SetDriver(&driver);
    }
    ~AnimRig() { action.Reset(); }
    CZPlayAnimAction action;
};

TEST(PlayAnimAction, ATimedRunGoesFromIdleThroughPauseAndContinueToItsFinishedEvent) {
    AnimRig rig;
    EXPECT_FALSE(rig.action.IsRunning());
    EXPECT_EQ(rig.action.GetStartTime(), FLT_MAX) << "idle";
    EXPECT_EQ(rig.action.GetDuration(), 4.0f);

    rig.At(10.0f);
    rig.action.Execute(0.5f);
    // The run is placed 0.5 s in the past because the action was executed that much late: 10.0 -
    // 0.5 = 9.5. The start time below stays at the clock's 10.0.
    EXPECT_EQ(rig.driver.Calls(), "Resume(restart) Forward Offset(9.50)");
    EXPECT_TRUE(rig.action.IsRunning());
    EXPECT_FALSE(rig.action.IsPaused());
    EXPECT_TRUE(rig.driver.IsActive()) << "the driver is enabled for the run";
    EXPECT_EQ(rig.action.GetStartTime(), 10.0f);
    ASSERT_EQ(rig.fw.fake.eventHandlers.size(), 1u);

    // Run time is 11.5 - 9.5 = 2 s, half of the 4 s map, which gives half of 8.
    rig.Tick(11.5f);
    EXPECT_FLOAT_EQ(rig.target.own, 4.0f) << "2 s into the run of 0..8 over 4 s";
    rig.driver.calls.clear();
    rig.action.Pause();
    EXPECT_TRUE(rig.action.IsPaused());
    rig.Tick(12.5f);
    EXPECT_FLOAT_EQ(rig.target.own, 4.0f) << "held while paused";
    rig.action.PlayForward();
    EXPECT_EQ(rig.driver.Calls(), "Pause Resume(continue) Forward") << "continued: no new offset";
    EXPECT_FALSE(rig.action.IsPaused());
    EXPECT_EQ(rig.fw.fake.registrations, 1) << "the handler is registered once per run";
    // The pause lasted from 11.5 to 12.5, so the run time is 13.0 - 9.5 - 1.0 = 2.5 s and the
    // value 2.5 * 2 = 5.
    rig.Tick(13.0f);
    EXPECT_FLOAT_EQ(rig.target.own, 5.0f) << "the second paused does not count";

    // With the pause added, the end lies at 9.5 + 4.0 + 1.0 = 14.5, not at 13.5.
    rig.Tick(14.0f);
    EXPECT_TRUE(rig.action.IsRunning()) << "half a second to go";
    rig.Tick(14.5f);
    EXPECT_FALSE(rig.action.IsRunning()) << "the driver's finished event stopped it";
    EXPECT_FALSE(rig.driver.IsActive());
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty());
    EXPECT_EQ(rig.action.GetStartTime(), FLT_MAX);
}

TEST(PlayAnimAction, ASecondExecuteRestartsAndTeardownStopsARunningActionOrUnregistersAnIdleOne) {
    AnimRig rig;
    rig.At(10.0f);
    rig.action.Execute(0.0f);
    rig.At(12.0f);
    rig.driver.calls.clear();
    rig.action.Execute(0.0f);
    // Restarting needs no Stop in between: the driver gets the same three calls as on a first
    // start, and the handler list still holds a single entry.
    EXPECT_EQ(rig.driver.Calls(), "Resume(restart) Forward Offset(12.00)");
    EXPECT_EQ(rig.fw.fake.eventHandlers.size(), 1u);

    rig.Teardown();
    EXPECT_FALSE(rig.action.IsRunning());
    EXPECT_FALSE(rig.driver.IsActive());
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty());

    // An idle action still registered (its driver stopped it elsewhere)
    // leaves the list at teardown.
    rig.fw.fake.RegisterEventHandler(&rig.action);
    rig.Teardown();
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty());
}

TEST(PlayAnimAction, PlayForwardContinuesARunWhoseEndLiesAheadOfTheClockAndRestartsOnePastIt) {
    struct Row {
        float askedAt;
        const char* calls;
    };
    // Each run starts at 10 and lasts 4 s, so it ends at 14. The end itself still counts as ahead;
    // a restart needs a clock strictly past it.
    const Row rows[] = {
        {11.0f, "Resume(continue) Forward"},               // end 14 still ahead
        {14.0f, "Resume(continue) Forward"},               // at the end
        {15.0f, "Resume(restart) Forward Offset(15.00)"},  // past it
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.askedAt);
        AnimRig rig;
        rig.At(10.0f);
        rig.action.Execute(0.0f);
        rig.driver.calls.clear();
        rig.At(row.askedAt);
        rig.action.PlayForward();
        EXPECT_EQ(rig.driver.Calls(), row.calls);
        // The count covers registrations over the rig's life, so a restart shows as a second one
        // while a continued run keeps its first.
        EXPECT_EQ(rig.fw.fake.registrations, row.askedAt > 14.0f ? 2 : 1);
    }
}

TEST(PlayAnimAction, BackwardRunsStartFromTheEndAndAnIdleActionStartsOnPlayForward) {
    AnimRig rig;
    rig.At(10.0f);
    rig.action.PlayBackwardFromEnd();
    // The offset is the clock plus the duration, 10 + 4 = 14, and the start time reports the same
    // value.
    EXPECT_EQ(rig.driver.Calls(), "Resume(restart) Backward Offset(14.00)")
        << "the end input time is asked before the driver is set up again";
    EXPECT_EQ(rig.action.GetStartTime(), 14.0f);
    EXPECT_FALSE(rig.action.IsForward());
    // At 11 the clock is still 3 s short of the offset.
    rig.Tick(11.0f);
    EXPECT_FLOAT_EQ(rig.target.own, 8.0f) << "held at the map's end until the offset passes";

    // A fresh rig is needed because the first action is already running, and PlayForward treats a
    // running action differently.
    AnimRig idle;
    idle.At(3.0f);
    idle.action.PlayForward();
    EXPECT_EQ(idle.driver.Calls(), "Resume(restart) Forward Offset(3.00)");
    EXPECT_TRUE(idle.action.IsRunning());
}

TEST(PlayAnimAction, TheDriversParametersAnswerThroughTheActionOnlyWhileItHasADriver) {
    AnimRig rig;
    rig.action.SetLong(CZPlayAnimAction::kInterpolationParam, 0, 1);
    EXPECT_EQ(rig.driver.interpolation, 1);
    rig.action.SetBool(CZPlayAnimAction::kIgnoreEditsParam, true);
    EXPECT_TRUE(rig.driver.IgnoresEdits());
    EXPECT_TRUE(rig.action.GetBool(CZPlayAnimAction::kIgnoreEditsParam));

    // Shares the rig's framework but never gets a driver, so the driver's parameters have no type,
    // the duration is 0 and Execute leaves the action idle.
    CZPlayAnimAction bare;
    bare.SetFramework(&rig.fw);
    EXPECT_EQ(bare.GetParamType(CZPlayAnimAction::kSpeedParam), CZValueKind::None);
    EXPECT_EQ(bare.GetDuration(), 0.0f);
    bare.Execute(0.0f);
    EXPECT_FALSE(bare.IsRunning()) << "nothing to run";
    EXPECT_EQ(bare.GetTarget(0), nullptr);
}

TEST(PlayAnimAction, UnderAHostInputHandlerTheTargetIsSavedAndRestoreWritesItBack) {
    AnimRig rig;
    rig.fw.fake.hostInputHandler = true;
    // Set before Execute, which saves the target's value before the run overwrites it. At clock
    // 2.0 the run has written 4.0, so getting 2.5 back can only come from the saved value.
    rig.target.own = 2.5f;
    rig.At(0.0f);
    rig.action.Execute(0.0f);
    ASSERT_TRUE(rig.action.IsSaved());
    rig.Tick(2.0f);
    EXPECT_FLOAT_EQ(rig.target.own, 4.0f);
    rig.action.Stop();
    rig.action.Restore();
    EXPECT_FLOAT_EQ(rig.target.own, 2.5f);
    EXPECT_FALSE(rig.action.IsSaved());
}

TEST(PlayAnimAction, APoseMixerDriversChannelIsSavedAndRestoredOnThePoseAndItsGroupConstraintRecaptures) {
    AnimRig rig;
    rig.fw.fake.hostInputHandler = true;
    CZFullKS pose;
    pose.SetFramework(&rig.fw);
    pose.SetVct3(CZFullKS::kPosition, 0, CZVector3(1.0f, 2.0f, 3.0f));
    ZMixerDouble mixer("mixer");
    mixer.Writes(&pose, zparam::kAny);
    // The constraint writes to this second mixer, which writes to the pose. The constraint is thus
    // tied to the pose only through the mixer, and restoring has to follow that chain to reach it.
    ZMixerDouble groupMixer("group mixer");
    groupMixer.priority = 1000;
    groupMixer.Writes(&pose, zparam::kAny);
    ZGroupCnsDouble cns("group cns");
    cns.Writes(&groupMixer, zparam::kAny);
    rig.driver.target = &mixer;
    rig.driver.targetParam = 40400000;  // the mixer's position channel

    rig.action.Execute(0.0f);
    ASSERT_TRUE(rig.action.IsSaved());
    // The saved value is a vector, the pose's position, although the driver's target is a mixer
    // channel.
    ASSERT_NE(rig.action.GetSavedValue().GetVct3(), nullptr);
    // Moves the pose away from its saved position, so that the restore is visible.
    pose.SetVct3(CZFullKS::kPosition, 0, CZVector3(9.0f, 9.0f, 9.0f));
    rig.action.Stop();
    rig.action.Restore();
    CZVector3 p;
    pose.GetVct3(CZFullKS::kPosition, 0, p);
    EXPECT_EQ(p, CZVector3(1.0f, 2.0f, 3.0f));
    // Exactly one recapture, for the position alone: the restored parameter decides what the
    // constraint takes again.
    EXPECT_EQ(cns.recaptured, std::vector<CZParamID>{CZFullKS::kPosition});
    // The mixers and the pose are declared after the rig and die before it. Resetting the action
    // and clearing the driver's target here keeps the rig's destructor from reaching them.
    rig.action.Reset();
    rig.driver.target = nullptr;
}

}  // namespace play_anim_action_test
