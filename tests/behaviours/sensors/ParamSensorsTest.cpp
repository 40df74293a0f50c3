// The sensors that watch values, tick by tick on the scene's stepped clock
// with real poses: a parameter entering and leaving a range, changing
// beyond a tolerance, and an expression of a real script map (its tree and
// links read from hand-built records) turning true and false.
#include "behaviours/sensors/ParamSensors.h"

#include "behaviours/scripts/ScriptMap.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/behaviours/UniverseSensorTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace param_sensors_test {

using namespace zexpr;

// Port 0 reports entering the range and port 1 leaving it. Tick answers the ports that fired,
// separated by spaces, and an empty string when none did.
TEST(ParamRangeSensor, StartsInsideSilentlyThenReportsLeavingAndEnteringOnce) {
    ZSensorRig<CZParamRangeSensor> rig(2);
    CZFullKS pose;
    pose.SetPositionXYZ(1.5f, 0.0f, 0.0f);
    CZTypedValue low, high;
    low.SetFloat(1.0f);
    high.SetFloat(2.0f);
    rig.sensor.SetValue(CZParamRangeSensor::kLowParam, low);
    rig.sensor.SetValue(CZParamRangeSensor::kHighParam, high);
    // The bounds are written before the watched parameter is set, so the first tick already judges
    // x against [1, 2].
    rig.sensor.SetWatched(&pose, CZFullKS::kPositionX, 0);
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), 0) << "the sensor joins the pose's lists";

    // x per tick: the first tick only takes the state.
    struct Step {
        float x;
        const char* events;
    };
    // Both bounds belong to the range: 2.0 is still inside and fires nothing, and 1.0, coming from
    // 3.0, counts as entering. Moving from 2.5 to 3.0 stays outside and 1.7 to 1.8 stays inside,
    // so both are silent.
    const Step steps[] = {{1.5f, ""},  {2.0f, ""},  {2.5f, "1"}, {3.0f, ""},
                          {1.0f, "0"}, {0.5f, "1"}, {1.7f, "0"}, {1.8f, ""}};
    for (const Step& s : steps) {
        pose.SetPositionX(s.x);
        EXPECT_EQ(rig.Tick(0.05f), s.events) << "x " << s.x;
    }
}

TEST(ParamRangeSensor, BoundsAreWholeTypedValuesOfAnyKind) {
    ZSensorRig<CZParamRangeSensor> rig(2);
    // Before a low bound is written the parameter has no kind at all, since the kind comes from
    // the stored value.
    EXPECT_EQ(rig.sensor.GetParamType(CZParamRangeSensor::kLowParam), CZValueKind::None);
    CZTypedValue low;
    low.SetVct3(0.0f, 0.0f, 0.0f);
    rig.sensor.SetValue(CZParamRangeSensor::kLowParam, low);
    // The high bound becomes a float while the low one is a vector. The sensor accepts such a
    // mismatch, and the first tick below relies on it.
    rig.sensor.SetFloat(CZParamRangeSensor::kHighParam, 0, 4.0f);
    EXPECT_EQ(rig.sensor.GetParamType(CZParamRangeSensor::kLowParam), CZValueKind::Vct3);
    EXPECT_EQ(rig.sensor.GetParamType(CZParamRangeSensor::kHighParam), CZValueKind::Vct3)
        << "both answer the low bound's kind";
    EXPECT_EQ(rig.sensor.GetHigh().GetKind(), CZValueKind::Float) << "a write takes the value's kind";
    CZTypedValue back;
    back.ClearAndSetKind(CZValueKind::Vct3);
    rig.sensor.GetValue(CZParamRangeSensor::kLowParam, back);
    ASSERT_NE(back.GetVct3(), nullptr);
    EXPECT_EQ(back.GetVct3()->x, 0.0f);

    // Bounds of another kind than the watched value: never inside.
    CZFullKS pose;
    rig.sensor.SetWatched(&pose, CZFullKS::kPosition, 0);
    // The mismatch counts as outside, and this first tick records that state without an event.
    EXPECT_EQ(rig.Tick(), "");
    EXPECT_FALSE(rig.sensor.IsInside());
    CZTypedValue high;
    high.SetVct3(1.0f, 1.0f, 1.0f);
    rig.sensor.SetValue(CZParamRangeSensor::kHighParam, high);
    // The event proves that the mismatched tick had already taken a state, since a first
    // evaluation that finds the value inside is silent. The origin equals the low bound in each
    // component, and the bound itself is inside.
    EXPECT_EQ(rig.Tick(), "0") << "the pose at the origin is inside [0, 1] per component";
}

TEST(ParamChangeSensor, ToleranceHalfAtTwoTenthsPerTickFiresOnTheThirdTickThenMeasuresAgain) {
    ZSensorRig<CZParamChangeSensor> rig(1);
    CZFullKS pose;
    rig.sensor.SetFloat(CZParamChangeSensor::kToleranceParam, 0, 0.5f);
    rig.sensor.SetWatched(&pose, CZFullKS::kPositionX, 0);
    // x is summed up in steps of 0.2 and measured against the last reported value, not against the
    // previous tick; a comparison per tick would never see more than 0.2 and would not fire.
    float x = 0.0f;
    std::string events;
    for (int tick = 0; tick <= 6; ++tick) {
        pose.SetPositionX(x);
        // An entry is the tick number, a colon and the ports that fired, so a silent tick reads
        // "1:" and a firing one "3:0".
        events += std::to_string(tick) + ":" + rig.Tick(0.05f) + " ";
        x += 0.2f;
    }
    // Tick 0 takes 0; 0.6 at tick 3 is more than 0.5 away; then 1.2 at tick 6.
    EXPECT_EQ(events, "0: 1: 2: 3:0 4: 5: 6:0 ");
    // The reference value moved to x at the second firing. The sum of six float steps is not
    // exactly 1.2, hence the tolerance.
    EXPECT_NEAR(rig.sensor.GetLastValue().GetFloat(), 1.2f, 1e-6f);
}

TEST(ParamChangeSensor, ANegativeToleranceStoresZeroAndZeroMeansAnyChange) {
    ZSensorRig<CZParamChangeSensor> rig(1);
    EXPECT_EQ(rig.sensor.GetParamType(CZParamChangeSensor::kToleranceParam), CZValueKind::Float);
    rig.sensor.SetFloat(CZParamChangeSensor::kToleranceParam, 0, -3.0f);
    EXPECT_EQ(rig.sensor.GetFloat(CZParamChangeSensor::kToleranceParam, 0), 0.0f);
    CZFullKS pose;
    rig.sensor.SetWatched(&pose, CZFullKS::kPositionX, 0);
    EXPECT_EQ(rig.Tick(), "");
    // With a tolerance of 0 the difference only has to be greater than 0, so a step of one
    // millionth is enough.
    pose.SetPositionX(1e-6f);
    EXPECT_EQ(rig.Tick(), "0");
    // The report made the new value the reference, so the same value on the next tick is no
    // change.
    EXPECT_EQ(rig.Tick(), "");
}

TEST(ParamSensors, LinksFollowTheWatchedEntityAndItsRemovedParameter) {
    ZSensorRig<CZParamChangeSensor> rig(1);
    // Without a watched entity the sensor has no links, calls them incomplete and is not
    // persistent; setting one changes the link count and the persistence together.
    EXPECT_EQ(rig.sensor.GetLinkCount(), 0);
    EXPECT_FALSE(rig.sensor.AreLinksComplete());
    EXPECT_FALSE(rig.sensor.IsPersistent());
    CZFullKS pose;
    rig.sensor.SetWatched(&pose, CZFullKS::kPositionX, 0);
    EXPECT_EQ(rig.sensor.GetLinkCount(), 1);
    EXPECT_EQ(rig.sensor.GetLink(0), &pose);
    EXPECT_TRUE(rig.sensor.IsPersistent());
    EXPECT_TRUE(rig.sensor.DependsOnParam(&pose, CZFullKS::kPosition))
        << "the pose relates x to the position";
    EXPECT_TRUE(rig.sensor.DependsOnParam(&pose, zparam::kAny));
    // Scale has no relation to the x position, unlike the whole position, so a change to it is no
    // concern of this sensor.
    EXPECT_FALSE(rig.sensor.DependsOnParam(&pose, CZFullKS::kScale));
    // Removing the watched parameter takes the sensor out of the pose's lists.
    pose.OnParamRemoved(CZFullKS::kPositionX);
    // Find answers a position in the list, or -1 when the sensor is not there. Once it is out,
    // ticking is silent and does not fail.
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), -1);
    EXPECT_EQ(rig.Tick(), "");
}

// A real script map: the expression "pose.x > 1" or another tree read from
// its records, the world identifier bound by the link pass.
class CustomSensorTest : public ::testing::Test {
protected:
    CustomSensorTest() {
        map.SetFramework(&rig.fw);
        pose.SetFramework(&rig.fw);
        // The address is set before the pose is entered in the table under it. SetTree writes the
        // same address into its link record, and that is how reading the record finds this pose
        // again.
        pose.SetStreamAddress(0x00010000);
        rig.fw.fake.entities[pose.GetStreamAddress()] = &pose;
        object.SetKS(&pose);
    }
    // Reads the tree, then its world identifier's link to the pose's x.
    void SetTree(const Bytes& tree, bool withLink = true) {
        // ReadTree answers an owning pointer. It is checked before release hands the tree over to
        // the script map. A failed ASSERT leaves only this helper, not the test that called it.
        auto node = ReadTree(tree);
        ASSERT_NE(node, nullptr);
        map.SetCompiledTree(node.release());
        if (!withLink) return;
        // One link record: the address of the entity, the parameter and three zero fields. The
        // tree must already be in the map when it is read, because the link binds to the
        // identifier inside that tree.
        const Bytes links =
            Cat({I32(pose.GetStreamAddress()), I32(CZFullKS::kPositionX), I32(0), U8(0), U8(0)});
        CZIMemoryStream in(links.data(), links.size());
        in.SetVersion(5, 0, 7, 0);
        // A negative answer means that the read failed. The version has to be set on the stream
        // before this call.
        ASSERT_GE(map.ReadRefs(in), 0);
    }
    // The rig is the last member and so is destroyed first: the sensor goes while the script map
    // and the pose it is linked to still exist.
    CZFullKS pose;
    CZNullObject object;
    CZScriptMap map;
    // The entity role resolves the script's references from its table.
    ZSensorRig<CZCustomSensor, ZFakeRoleFramework<ZFakeEntityServices>> rig{3};
};

TEST_F(CustomSensorTest, TrueAtFirstFiresPortZeroOnlyThenFalseFiresOneThenTwo) {
    // Rel with 1 acts as "greater than" here: x = 2 makes the expression true and x = 0.5 makes it
    // false.
    SetTree(Rel(1, WorldId(), Float(1.0f)));
    rig.sensor.SetScript(&map);
    EXPECT_EQ(map.FindOwner(&rig.sensor), 0) << "the sensor is a client of the script map";
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), 0) << "and watches the pose the expression reads";
    EXPECT_EQ(rig.sensor.GetLinkCount(), 1);
    EXPECT_EQ(rig.sensor.GetLink(0), &pose);
    EXPECT_TRUE(rig.sensor.AreLinksComplete());

    pose.SetPositionX(2.0f);
    // Port 0 reports true, port 1 false, and port 2 a change between them. The first evaluation
    // has nothing to compare with, so port 2 stays silent; afterwards it follows the port of the
    // new truth, as in "1 2".
    EXPECT_EQ(rig.Tick(), "0");
    EXPECT_TRUE(rig.sensor.IsValid());
    EXPECT_EQ(rig.Tick(), "");
    pose.SetPositionX(0.5f);
    EXPECT_EQ(rig.Tick(), "1 2");
    pose.SetPositionX(3.0f);
    EXPECT_EQ(rig.Tick(), "0 2");

    // False on the first evaluation: port 1 alone.
    ZSensorRig<CZCustomSensor, ZFakeRoleFramework<ZFakeEntityServices>> other(3);
    // The second sensor takes the framework that the map and the pose already use, in place of the
    // one from its own rig.
    other.sensor.SetFramework(&rig.fw);
    pose.SetPositionX(0.0f);
    other.sensor.SetScript(&map);
    EXPECT_EQ(other.Tick(), "1");
    // Reset also ends the registration with the script map, which goes on serving the first
    // sensor.
    other.sensor.Reset();
    EXPECT_EQ(map.FindOwner(&other.sensor), -1);
}

TEST_F(CustomSensorTest, AStringResultIsInvalidAndFiresNothing) {
    // No link record is read for this tree, because it has no world identifier that a link could
    // bind to.
    SetTree(Str("maybe"), false);
    rig.sensor.SetScript(&map);
    EXPECT_EQ(rig.Tick(), "");
    EXPECT_FALSE(rig.sensor.IsValid());
    // A tree that fails to evaluate (an identifier) is invalid too.
    SetTree(Ident(), false);
    EXPECT_EQ(rig.Tick(), "");
    EXPECT_FALSE(rig.sensor.IsValid());
}

TEST_F(CustomSensorTest, AReplacedTreeIsReportedAgainOnTheNextTick) {
    SetTree(Rel(1, WorldId(), Float(1.0f)));
    rig.sensor.SetScript(&map);
    pose.SetPositionX(2.0f);
    EXPECT_EQ(rig.Tick(), "0");
    EXPECT_EQ(rig.Tick(), "");
    // x is still 2, which is above the new limit of 0, so the truth does not change, only the tree
    // does.
    SetTree(Rel(1, WorldId(), Float(0.0f)));
    // Replacing the tree makes the earlier result invalid at once, before the next tick evaluates
    // the new tree.
    EXPECT_FALSE(rig.sensor.IsValid());
    EXPECT_EQ(rig.Tick(), "0") << "the same truth, reported afresh; no change port";
    SetTree(Bool(false), false);
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), -1) << "a tree that reads nothing links nothing";
    // Port 2 stays silent although true became false: the replaced tree starts afresh and has no
    // earlier truth to differ from.
    EXPECT_EQ(rig.Tick(), "1");
}

TEST_F(CustomSensorTest, DroppingADependencyDropsTheTreeAndTheLinks) {
    SetTree(Rel(1, WorldId(), Float(1.0f)));
    rig.sensor.SetScript(&map);
    // The sensor does not claim the dependency through this query even though its expression reads
    // x. DropDependency below asks the expression itself.
    EXPECT_FALSE(rig.sensor.DependsOnParam(&pose, CZFullKS::kPositionX));
    rig.sensor.DropDependency(&pose, CZFullKS::kScale);
    EXPECT_TRUE(map.HasCompiledTree()) << "the expression does not read the scale";
    // The expression reads only x, but x is part of the position, so dropping the position drops
    // the whole tree and with it the link to the pose.
    rig.sensor.DropDependency(&pose, CZFullKS::kPosition);
    EXPECT_FALSE(map.HasCompiledTree());
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), -1);
    EXPECT_EQ(rig.Tick(), "");
    EXPECT_FALSE(rig.sensor.IsValid());
    EXPECT_EQ(rig.sensor.GetLinkCount(), 0);
    EXPECT_TRUE(rig.sensor.AreLinksComplete()) << "a script without a tree has nothing missing";
}

TEST_F(CustomSensorTest, WritabilityFollowsTheHostsSecondOptionAndTheScriptMapMayGoFirst) {
    EXPECT_TRUE(rig.sensor.IsParamWritable(CZSensor::kActiveParam));
    // Only known parameters are writable; the wildcard is refused even when the host allows
    // writing.
    EXPECT_FALSE(rig.sensor.IsParamWritable(zparam::kAny));
    {
        // The host's answer is the interaction role's, faked here alone.
        ZSensorRig<CZCustomSensor, ZFakeRoleFramework<ZFakeInteractionServices>> host{3};
        EXPECT_TRUE(host.sensor.IsParamWritable(CZSensor::kActiveParam));
        // The host's answer takes precedence: once it is false, even the active flag that was
        // writable a moment ago is refused.
        host.fw.fake.hostOption2 = false;
        EXPECT_FALSE(host.sensor.IsParamWritable(CZSensor::kActiveParam));
        EXPECT_FALSE(host.sensor.IsParamWritable(12345));
    }

    SetTree(Rel(1, WorldId(), Float(1.0f)));
    rig.sensor.SetScript(&map);
    // The script map's owners let go of it before it is deleted.
    ZDetachOwnersOf(&map);
    // After the detach the sensor holds no script and has left the pose's lists, so the following
    // tick has nothing to evaluate.
    EXPECT_EQ(rig.sensor.GetScriptMap(), nullptr);
    EXPECT_EQ(pose.GetSensors().Find(&rig.sensor), -1);
    EXPECT_EQ(rig.Tick(), "");
}

}  // namespace param_sensors_test
