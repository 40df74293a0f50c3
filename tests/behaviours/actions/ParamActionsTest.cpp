// The parameter actions: the animated set through a two-key linear driver
// checked tick by tick against the straight line between its keys, the
// immediate set and its undoing, the duration and interpolation settings,
// the toggle under alternating triggers, a deleted target, the group
// constraint of a pose written directly, and the colour shift.
#include "behaviours/actions/ParamActions.h"

#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "tests/behaviours/PlayActionTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace param_actions_test {

// Wraps a number as a value of kind Float; the kind matters because the action reports it as the
// type of its value parameter.
CZTypedValue Float(float f) {
    CZTypedValue v;
    v.SetFloat(f);
    return v;
}

// A target at 2 and a relative set of 5, so a full run ends at 7. The two-key driver is attached
// but runs only if a test sets a duration.
struct SetRig : ZPlayRig {
    SetRig() {
        target.own = 2.0f;
        action.SetFramework(&fw);
        action.SetTarget(&target, CZTestEntity::kOwnFloat, 0);
        action.SetDriver(&driver);
        action.SetValue(Float(5.0f));
        action.SetRelative(true);
    }
    // Undoes the action's links while the base's target and driver still exist.
    ~SetRig() { action.Reset(); }
    CZSetParamValAction action;
};

TEST(SetParamValAction, AnAnimatedRelativeSetFollowsTheLineFromTheValueFoundToItPlusTheValueSet) {
    SetRig rig;
    rig.action.SetDurationParam(1.0f);
    rig.action.SetInterpolation(1);
    rig.At(3.0f);
    // The argument says how late the event arrives. At time 3.0 and 0.1 late the run counts from
    // 2.9, which is the offset the driver is given below.
    rig.action.Execute(0.1f);
    EXPECT_TRUE(rig.action.IsRunning());
    EXPECT_TRUE(rig.action.IsTimed());
    // The action writes the duration into the driver's map: the first key goes to 0 and the second
    // to 1.0.
    EXPECT_EQ(rig.map.times[0], 0.0f);
    EXPECT_EQ(rig.map.times[1], 1.0f);
    EXPECT_EQ(rig.map.snaps, (std::vector<bool>{false, false})) << "key times are not rounded";
    EXPECT_EQ(rig.driver.interpolation, 1);
    EXPECT_EQ(rig.driver.Calls(), "Resume(restart) Forward Offset(2.90)");

    // v1 is 2 + 5, the value found plus the value set. At 3.2 the line gives 2 + 5 * 0.3 = 3.5,
    // and at 3.45 it gives 4.75.
    const float v0 = 2.0f, v1 = 7.0f, d = 1.0f, t0 = 2.9f;
    for (float t : {3.0f, 3.2f, 3.45f}) {
        rig.Tick(t);
        EXPECT_NEAR(rig.target.own, v0 + (v1 - v0) * (t - t0) / d, 1e-5f) << "at " << t;
    }
    rig.action.Stop();
    EXPECT_FALSE(rig.action.IsRunning());
    EXPECT_FALSE(rig.driver.IsActive());
    const float reached = rig.target.own;
    rig.Tick(3.7f);
    EXPECT_EQ(rig.target.own, reached) << "a stop midway keeps the value reached";
    // Stop has kept the value found at the start, so Restore can still put the 2 back after the
    // run has ended.
    rig.action.Restore();
    EXPECT_EQ(rig.target.own, 2.0f);
}

TEST(SetParamValAction, AnAnimatedSetEndsWithItsDriversFinishedEventKeepingTheEndValue) {
    SetRig rig;
    rig.action.SetDurationParam(1.0f);
    rig.At(0.0f);
    rig.action.Execute(0.0f);
    rig.Tick(0.5f);
    EXPECT_TRUE(rig.action.IsRunning());
    // The second key lies at 1.0, so this tick brings the finished event. The action must also
    // stop listening, or the empty handler list below would not hold.
    rig.Tick(1.0f);
    EXPECT_FALSE(rig.action.IsRunning());
    EXPECT_EQ(rig.target.own, 7.0f);
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty());
}

TEST(SetParamValAction, DurationAndInterpolationWritesKeepTheirRules) {
    SetRig rig;
    rig.action.SetFloat(CZSetParamValAction::kDurationParam, 0, 1.24f);
    EXPECT_FLOAT_EQ(rig.action.GetDurationParam(), 1.2f) << "rounded to a tenth with a driver";
    // A write of 2 is turned into 3 and not refused; the later write of -1 leaves 1 standing.
    rig.action.SetLong(CZSetParamValAction::kInterpolationParam, 0, 2);
    EXPECT_EQ(rig.action.GetInterpolation(), 3) << "only 1 and 3 are stored";
    rig.action.SetLong(CZSetParamValAction::kInterpolationParam, 0, 1);
    EXPECT_EQ(rig.action.GetInterpolation(), 1);
    rig.action.SetLong(CZSetParamValAction::kInterpolationParam, 0, -1);
    EXPECT_EQ(rig.action.GetInterpolation(), 1);

    // The stored value as parameter 50004000, of the kind it holds.
    EXPECT_EQ(rig.action.GetParamType(CZSetParamValAction::kValueParam), CZValueKind::Float);
    // The write replaces the kind along with the number, so the parameter's type changes from
    // Float to Long.
    rig.action.SetLong(CZSetParamValAction::kValueParam, 0, 4);
    EXPECT_EQ(rig.action.GetParamType(CZSetParamValAction::kValueParam), CZValueKind::Long);
    EXPECT_EQ(rig.action.GetLong(CZSetParamValAction::kValueParam, 0), 4);

    CZSetParamValAction noDriver;
    noDriver.SetFramework(&rig.fw);
    noDriver.SetTarget(&rig.target, CZTestEntity::kOwnFloat, 0);
    // This set is not relative, so the target goes from 2 to 5 and not to 7.
    noDriver.SetValue(Float(5.0f));
    noDriver.SetFloat(CZSetParamValAction::kDurationParam, 0, 1.24f);
    EXPECT_EQ(noDriver.GetDurationParam(), 0.0f) << "no driver: no duration";
    noDriver.Execute(0.0f);
    EXPECT_EQ(rig.target.own, 5.0f) << "set at once";
    EXPECT_FALSE(noDriver.IsRunning());
    noDriver.Reset();
}

TEST(SetParamValAction, AnImmediateRelativeSetAddsAndItsStopPutsBackTheValueFound) {
    SetRig rig;
    // With duration 0 the set is immediate even though a driver is attached. Stopping then undoes
    // it, whereas stopping an animated set keeps the value reached.
    rig.action.SetDurationParam(0.0f);
    rig.action.Execute(0.0f);
    EXPECT_EQ(rig.target.own, 7.0f);
    EXPECT_TRUE(rig.fw.fake.eventHandlers.empty()) << "nothing to hear of";
    rig.action.Stop();
    EXPECT_EQ(rig.target.own, 2.0f);
    EXPECT_FALSE(rig.action.IsSaved());
}

TEST(SetParamValAction, ADriverWhoseMapHasNotTwoKeysIsDropped) {
    SetRig rig;
    rig.map.keyCount = 3;
    // The rig attached the driver while its map had two keys. Setting it again repeats the check,
    // now with three, and also removes the link that was there.
    rig.action.SetDriver(&rig.driver);
    EXPECT_EQ(rig.action.GetSource(0), nullptr);
    EXPECT_EQ(rig.action.GetSourceCount(), 0);
    rig.action.SetDurationParam(1.0f);
    // Without a driver there can be no duration, so the 1.0 just written reads back as 0.
    EXPECT_EQ(rig.action.GetDurationParam(), 0.0f);
}

TEST(SetParamValAction, AnActionWhoseTargetIsDeletedLosesItAndDoesNothing) {
    ZStreamFramework fw;
    // Held by pointer so that the target can be deleted in the middle of the test while both
    // actions live on.
    auto target = std::make_unique<CZTestEntity>();
    target->SetFramework(&fw);
    CZSetParamValAction set;
    CZToggleParamAction toggle;
    for (CZAction* a : std::initializer_list<CZAction*>{&set, &toggle}) a->SetFramework(&fw);
    set.SetTarget(target.get(), CZTestEntity::kOwnFloat, 0);
    toggle.SetTarget(target.get(), CZTestEntity::kOwnFloat, 0);
    EXPECT_TRUE(set.IsPersistent() && toggle.IsPersistent());
    EXPECT_TRUE(set.DependsOnParam(target.get(), CZTestEntity::kOwnFloat));
    EXPECT_EQ(target->GetOutputActions().GetCount(), 2);
    // Deleting the target must clear the address in both actions, since Execute and Stop below
    // would otherwise reach a dead object.
    target.reset();
    EXPECT_FALSE(set.AreLinksComplete());
    EXPECT_FALSE(toggle.AreLinksComplete());
    EXPECT_FALSE(set.IsPersistent()) << "an action without a target is not written";
    set.Execute(0.0f);
    toggle.Execute(0.0f);
    set.Stop();
    toggle.Stop();
    // With no target there is no old value to save, so neither action may claim to hold one.
    EXPECT_FALSE(set.IsSaved() || toggle.IsSaved());
}

TEST(ToggleParamAction, WithDefaultTriggerSettingsSuccessiveEventsWriteTheOnAndTheOffValue) {
    ZStreamFramework fw;
    CZTestEntity target;
    CZBehavior behavior;
    ZTestSensor sensor;
    CZToggleParamAction toggle;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&target, &behavior, &sensor, &toggle})
        e->SetFramework(&fw);
    sensor.AddPort("Go");
    behavior.AddSensor(&sensor);
    behavior.AddAction(&toggle);
    toggle.SetTarget(&target, CZTestEntity::kOwnFloat, 0);
    // The on value is given as a typed value and the off value through the float setter; both end
    // up as Float, the kind of the target parameter.
    toggle.SetCustomParam(CZToggleParamAction::kOnValueParam, Float(1.0f));
    toggle.SetFloat(CZToggleParamAction::kOffValueParam, 0, -1.0f);
    EXPECT_EQ(toggle.GetParamType(CZToggleParamAction::kOffValueParam), CZValueKind::Float);
    ASSERT_NE(sensor.AddTrigger(&toggle, 0), nullptr);
    target.own = 0.5f;

    std::vector<float> written;
    for (int i = 0; i < 4; ++i) {
        // The event value is true each time, so the alternation comes from the trigger and the
        // toggle and not from the event.
        sensor.FirePort(0, true, 0.0f);
        written.push_back(target.own);
    }
    EXPECT_EQ(written, (std::vector<float>{1.0f, -1.0f, 1.0f, -1.0f}));
    toggle.Restore();
    EXPECT_EQ(target.own, -1.0f) << "the value the last execution found";
    // The toggle and the sensor are declared after the behavior and so destroyed before it. They
    // are taken out first so that it is not left listing dead objects.
    behavior.RemoveAction(&toggle);
    behavior.RemoveSensor(&sensor);
    toggle.Reset();
}

TEST(SetParamValAction, AnImmediateSetOnAPoseRecapturesItsGroupConstraint) {
    ZStreamFramework fw;
    CZFullKS pose;
    pose.SetFramework(&fw);
    ZMixerDouble other("mixer 2000");
    other.priority = 2000;
    other.Writes(&pose, zparam::kAny);
    ZMixerDouble groupMixer("group mixer");
    groupMixer.priority = 1000;
    groupMixer.Writes(&pose, zparam::kAny);
    ZGroupCnsDouble cns("group cns");
    cns.Writes(&groupMixer, zparam::kAny);
    // Two mixers write the pose, and the constraint is found through the one at priority 1000
    // because it writes that mixer; the one at 2000 has none.
    EXPECT_EQ(ZFindGroupCns(&pose), &cns);

    CZSetParamValAction set;
    set.SetFramework(&fw);
    set.SetTarget(&pose, CZFullKS::kScale, 0);
    CZTypedValue scale;
    scale.SetVct3(2.0f, 2.0f, 2.0f);
    set.SetValue(scale);
    // The pose is written directly, behind the constraint's back. Execute and the undoing Stop
    // each change the scale, hence two recaptures of kScale.
    set.Execute(0.0f);
    set.Stop();
    EXPECT_EQ(cns.recaptured, (std::vector<CZParamID>{CZFullKS::kScale, CZFullKS::kScale}))
        << "the set and the undoing stop";
    set.Reset();
}

TEST(ColorShiftAction, ReplacesTheMaterialsMainColourAndPutsTheOldOneBack) {
    ZStreamFramework fw;
    CZColorShiftAction shift;
    shift.SetFramework(&fw);
    shift.Execute(0.0f);  // no material: nothing
    EXPECT_EQ(shift.GetTarget(0), nullptr);

    CZMaterial material;
    material.SetFramework(&fw);
    material.SetMainColorRGB(CZColor(0.1f, 0.5f, 0.9f, 1.0f));
    shift.SetMaterial(&material);
    shift.SetShiftColor(CZColor(1.0f, 0.0f, 0.0f, 1.0f));
    shift.Execute(0.0f);
    // The main colour is read back as the diffuse colour. Green going from 0.5 to 0 shows that the
    // colour is replaced, not added to.
    EXPECT_EQ(material.GetDiffuseColor().r, 1.0f);
    EXPECT_EQ(material.GetDiffuseColor().g, 0.0f);
    // Stop puts back the colour that Execute found, so Execute has to save it before writing the
    // shift colour.
    shift.Stop();
    EXPECT_FLOAT_EQ(material.GetDiffuseColor().g, 0.5f);
    EXPECT_FLOAT_EQ(material.GetDiffuseColor().b, 0.9f);
    shift.Reset();
}

}  // namespace param_actions_test
