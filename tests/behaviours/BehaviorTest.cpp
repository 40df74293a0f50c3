// Behaviours and the sensor base: membership, enabling, ports and the
// conditions under which a trigger may be added.
#include "behaviours/BehaviorClasses.h"
#include "interaction/InteractionClasses.h"
#include "scene/stream/EntityFactory.h"
#include "tests/behaviours/BehaviorTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace behavior_test {

// The common starting point: one behaviour holding a sensor with two ports and an action, plus an
// empty second behaviour. Sensor and action share a behaviour because AddTrigger refuses an action
// from elsewhere.
struct Rig {
    Rig() {
        for (CZEntity* e : std::initializer_list<CZEntity*>{&behavior, &other, &sensor, &action})
            e->SetFramework(&fw);
        sensor.AddPort("Press");
        sensor.AddPort("Release");
        behavior.AddSensor(&sensor);
        behavior.AddAction(&action);
    }
    // Declared first, so it is destroyed last and outlives the entities that point to it.
    ZStreamFramework fw;
    CZBehavior behavior, other;
    ZTestSensor sensor;
    ZRecordingAction action;
};

TEST(Sensor, PortNamesOutsideTheListAreInvalidEvent) {
    Rig rig;
    EXPECT_STREQ(rig.sensor.GetPortName(0), "Press");
    EXPECT_STREQ(rig.sensor.GetPortName(-1), "InvalidEvent");
    // Two ports make 0 and 1 valid, so 2 is the first index past the end.
    EXPECT_STREQ(rig.sensor.GetPortName(2), "InvalidEvent");
    EXPECT_EQ(rig.sensor.GetParamCount(CZSensor::kPortsParam), 2);
    EXPECT_FALSE(rig.sensor.IsParamAnimatable(CZSensor::kPortsParam));
    EXPECT_TRUE(rig.sensor.IsParamAnimatable(CZSensor::kActiveParam));
}

TEST(Sensor, PortIndicesOutsideTheListDoNothing) {
    Rig rig;
    ASSERT_NE(rig.sensor.AddTrigger(&rig.action, 0), nullptr);
    // One index below the list, the first one past its end and one far beyond.
    for (int32_t bad : {-1, 2, 1000}) {
        EXPECT_FALSE(rig.sensor.FirePort(bad, true, 0.0f));
        EXPECT_FALSE(rig.sensor.FirePortMasked(bad, true, 0, 0.0f));
        rig.sensor.MovePort(bad, 0);
        // MovePort is tried with the bad index as source and as destination, since either one must
        // leave the order alone.
        rig.sensor.MovePort(0, bad);
        rig.sensor.RemovePort(bad);
        rig.sensor.ClearPortTriggers(bad);
        rig.sensor.RemoveActionTrigger(&rig.action, bad);
        EXPECT_EQ(rig.sensor.GetTriggerCount(bad), 0);
        EXPECT_EQ(rig.sensor.GetTrigger(0, bad), nullptr);
        EXPECT_EQ(rig.sensor.AddTrigger(&rig.action, bad), nullptr);
    }
    EXPECT_EQ(rig.sensor.InsertPort("X", -1), -1);
    // With two ports, 3 would leave a gap. Index 2, the end of the list, is not among the refused
    // values.
    EXPECT_EQ(rig.sensor.InsertPort("X", 3), -1);
    EXPECT_EQ(rig.sensor.GetPortCount(), 2);
    // The trigger made at the start must outlast all the calls with bad indices, and its action
    // must not have run.
    EXPECT_EQ(rig.sensor.GetTriggerCount(0), 1);
    EXPECT_EQ(rig.action.Calls(), "");
}

// The names go from Press, Release to First, Press, Release after the insert, then to Release,
// First, Press after the move, and to First, Press after the removal.
TEST(Sensor, PortsInsertMoveAndRemoveWithTheirTriggers) {
    Rig rig;
    // Put on "Release", so the later counts show that a trigger travels with its port and not with
    // its index.
    ASSERT_NE(rig.sensor.AddTrigger(&rig.action, 1), nullptr);
    EXPECT_EQ(rig.sensor.InsertPort("First", 0), 0);
    EXPECT_STREQ(rig.sensor.GetPortName(2), "Release");
    // A port keeps its own index, which has to be renumbered when another is inserted before it.
    EXPECT_EQ(rig.sensor.GetPort(2)->GetPortIndex(), 2);
    rig.sensor.MovePort(2, 0);
    EXPECT_STREQ(rig.sensor.GetPortName(0), "Release");
    EXPECT_EQ(rig.sensor.GetTriggerCount(0), 1);
    rig.sensor.MarkParam(CZSensor::kPortsParam, 0);
    EXPECT_TRUE(rig.sensor.IsParamMarked(CZSensor::kPortsParam, 0));
    EXPECT_FALSE(rig.sensor.IsParamMarked(CZSensor::kPortsParam, 1));
    rig.sensor.RemovePort(0);
    EXPECT_EQ(rig.action.GetTriggerCount(), 0) << "the port's triggers go with it";
    EXPECT_STREQ(rig.sensor.GetPortName(0), "First");
    // Port 1 is now "Press", which never had a trigger, so firing it reports false although the
    // index is valid.
    EXPECT_TRUE(rig.sensor.FirePort(1, true, 0.0f) == false);
    rig.sensor.ClearPorts();
    EXPECT_EQ(rig.sensor.GetPortCount(), 0);
}

TEST(Sensor, ATriggerIsAddedOnlyForAnActionOfItsBehaviourThatNoCompositeHolds) {
    Rig rig;
    ZRecordingAction stranger, child;
    CZCompositeAction composite;
    for (CZEntity* e : std::initializer_list<CZEntity*>{&stranger, &child, &composite})
        e->SetFramework(&rig.fw);
    rig.other.AddAction(&stranger);
    // The child joins the composite before the composite joins the behaviour, so adding the
    // composite has to bring the child along.
    composite.AddChild(&child);
    rig.behavior.AddAction(&composite);
    ASSERT_TRUE(child.HasBehavior(&rig.behavior)) << "came with the composite";
    EXPECT_EQ(rig.sensor.AddTrigger(&stranger, 0), nullptr);
    // Belonging to the right behaviour is not enough: the composite already holds this action, so
    // a sensor may not trigger it directly.
    EXPECT_EQ(rig.sensor.AddTrigger(&child, 0), nullptr);
    EXPECT_EQ(stranger.GetTriggerCount(), 0);
    EXPECT_EQ(child.GetTriggerCount(), 1) << "only the composite's own";
    CZActionTrigger* first = rig.sensor.AddTrigger(&rig.action, 0);
    ASSERT_NE(first, nullptr);
    // A port takes an action only once; the second request gives null and not the existing
    // trigger, which FindTriggerForAction returns.
    EXPECT_EQ(rig.sensor.AddTrigger(&rig.action, 0), nullptr);
    EXPECT_NE(rig.sensor.AddTrigger(&rig.action, 1), nullptr) << "another port may";
    EXPECT_EQ(rig.sensor.FindTriggerForAction(&rig.action, 0), first);
    EXPECT_TRUE(rig.sensor.HasTriggers());
    rig.sensor.RemoveActionTrigger(&rig.action, 0);
    // The action had a trigger on port 0 and one on port 1; only the one on port 0 was removed.
    EXPECT_EQ(rig.action.GetTriggerCount(), 1);
}

TEST(Behavior, DisablingAndEnablingSwitchEverySensor) {
    Rig rig;
    ZTestSensor s2, s3;
    rig.behavior.AddSensor(&s2);
    rig.behavior.AddSensor(&s3);
    // Switched off on its own beforehand. Enabling the behaviour later turns it on too, so earlier
    // states of single sensors are not restored.
    s3.SetBool(CZSensor::kActiveParam, false);
    rig.behavior.SetBool(CZBehavior::kEnabledParam, false);
    EXPECT_FALSE(rig.behavior.GetBool(CZBehavior::kEnabledParam));
    for (CZSensor* s : rig.behavior.GetSensors()) EXPECT_FALSE(s->IsActive());
    rig.behavior.SetBool(CZBehavior::kEnabledParam, true);
    for (CZSensor* s : rig.behavior.GetSensors()) EXPECT_TRUE(s->IsActive());
}

TEST(Behavior, ASensorBelongsToOneBehaviourAndNoListHoldsAnEntryTwice) {
    Rig rig;
    EXPECT_FALSE(rig.behavior.AddSensor(&rig.sensor));
    // Adding a sensor that belongs elsewhere succeeds and moves it, so the first behaviour loses
    // it without an explicit removal.
    EXPECT_TRUE(rig.other.AddSensor(&rig.sensor));
    EXPECT_EQ(rig.sensor.GetOwnerBehavior(), &rig.other);
    EXPECT_FALSE(rig.behavior.HasSensor(&rig.sensor));
    EXPECT_FALSE(rig.behavior.AddAction(&rig.action));
    EXPECT_TRUE(rig.other.AddAction(&rig.action));
    EXPECT_EQ(rig.action.GetOwnerBehaviorCount(), 2) << "an action may be in several";
    {
        // Destroyed at the end of this block while still a member. The rig's own sensor has moved
        // away already, so the expected count afterwards is 0.
        ZTestSensor gone;
        rig.behavior.AddSensor(&gone);
    }
    EXPECT_EQ(rig.behavior.GetSensorCount(), 0) << "a deleted sensor leaves its behaviour";
    rig.behavior.Reset();
    // Reset gives up the first behaviour's hold on the action; the second behaviour still has it,
    // so 2 becomes 1.
    EXPECT_EQ(rig.action.GetOwnerBehaviorCount(), 1);
}

TEST(Behavior, HiddenBehavioursAreNotFoundByName) {
    CZBehavior b;
    EXPECT_TRUE(b.IsExposedByName());
    b.SetHidden(true);
    EXPECT_FALSE(b.IsExposedByName());
    EXPECT_TRUE(b.IsLoaded());
}

TEST(Action, TheRunParameterExecutesAndStopsOnlyWhereStopModeTwoIsAllowed) {
    Rig rig;
    EXPECT_FALSE(rig.action.GetBool(CZAction::kRunParam));
    rig.action.SetBool(CZAction::kRunParam, true);
    rig.action.SetBool(CZAction::kRunParam, false);
    // Setting the parameter to true executes at time 0, and setting it to false stops.
    EXPECT_EQ(rig.action.Calls(), "Execute(0.00) Stop");
    CZCompositeAction composite;
    composite.SetBool(CZAction::kRunParam, false);  // accepts stop mode 2: runs a stop of nothing
    EXPECT_TRUE(composite.IsStopModeAllowed(2));
    EXPECT_FALSE(composite.IsStopModeAllowed(1));
}

TEST(SensorClasses, EveryRowAgreesWithTheFactoryTables) {
    // The sensors are registered by behaviours, the selection sensor by interaction.
    CZEntityFactory factory;
    ZRegisterBehaviorClasses(factory);
    ZRegisterInteractionClasses(factory);
    for (const ZSensorClassInfo& row : kSensorClasses) {
        SCOPED_TRACE(row.name);
        // Checks that the static table and the registered factory agree in both directions: the
        // begin tag must lead to the row's class, and the factory must be able to make that class.
        EXPECT_EQ(factory.ClassIdForCode(CZEntityFactory::Family::Sensor, row.beginTag), row.classId);
        EXPECT_EQ(row.endTag, row.beginTag + 1);
        EXPECT_TRUE(factory.FamilyMakes(CZEntityFactory::Family::Sensor, row.classId));
    }
    // Fixes the size of the table, so adding or removing a sensor class means changing this number
    // too.
    EXPECT_EQ(std::size(kSensorClasses), 14u);
}

TEST(BehaviorClasses, TheFactoryMakesBehavioursAndCompositeActions) {
    CZEntityFactory factory;
    ZRegisterBehaviorClasses(factory);
    std::unique_ptr<CZEntity> behavior(factory.CreateBehavior());
    ASSERT_NE(behavior, nullptr);
    EXPECT_TRUE(behavior->IsBehavior());
    // The behaviour must answer to its base kinds as well as to its own.
    for (int32_t id : {11, 5, 4, 1}) EXPECT_TRUE(behavior->IsKindOf(id)) << id;
    EXPECT_EQ(behavior->GetRecordTag(), 41000);
    CZEntity* composite = nullptr;
    ASSERT_EQ(factory.CreateActionFromTag(40134, composite), 7);
    // Takes ownership before the next ASSERT, which may leave the test early.
    std::unique_ptr<CZEntity> owned(composite);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->GetClassID(), 175);
    EXPECT_TRUE(composite->IsKindOf(173));
    EXPECT_NE(ZAsCompositeAction(composite), nullptr);
}

// What the behaviour classes answer about their parameters: kind, access
// and the value a fresh entity reads; ids beside them are unknown.
TEST(BehaviourParams, KindsAccessAndFreshValues) {
    Rig rig;
    // Made through the sensor, so the trigger is attached to a real port and action when its
    // parameters are queried.
    CZActionTrigger* trigger = rig.sensor.AddTrigger(&rig.action, 0);
    ASSERT_NE(trigger, nullptr);
    struct Row {
        CZEntity* entity;
        CZParamID id;
        CZValueKind kind;
        bool writable, animatable;
    };
    const Row rows[] = {
        {&rig.behavior, CZBehavior::kEnabledParam, CZValueKind::Bool, true, true},
        {&rig.action, CZAction::kRunParam, CZValueKind::Bool, true, true},
        {&rig.sensor, CZSensor::kActiveParam, CZValueKind::Bool, true, true},
        {&rig.sensor, CZSensor::kPortsParam, CZValueKind::None, true, false},
        {trigger, CZActionTrigger::kEdgeFilterParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kTriggerModeParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kStartModeParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kStopModeParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kModifierMaskParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kRepeatLimitParam, CZValueKind::Long, true, true},
        {trigger, CZActionTrigger::kDelayParam, CZValueKind::Float, true, true},
        {trigger, CZActionTrigger::kMinIntervalParam, CZValueKind::Float, true, true},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.entity->GetParamType(row.id), row.kind) << row.id;
        EXPECT_EQ(row.entity->IsParamWritable(row.id), row.writable) << row.id;
        EXPECT_EQ(row.entity->IsParamAnimatable(row.id), row.animatable) << row.id;
        // An id 100 above a known one must have no kind. None alone does not mark an unknown id,
        // though: the ports parameter is known and writable and also reports None.
        EXPECT_EQ(row.entity->GetParamType(row.id + 100), CZValueKind::None) << row.id + 100;
    }
    EXPECT_TRUE(rig.behavior.GetBool(CZBehavior::kEnabledParam));
    EXPECT_TRUE(rig.sensor.GetBool(CZSensor::kActiveParam));
    rig.sensor.SetBool(CZSensor::kActiveParam, false);
    EXPECT_FALSE(rig.sensor.IsActive());
    trigger->SetLong(CZActionTrigger::kModifierMaskParam, 0, 6);
    EXPECT_EQ(trigger->GetModifierMask(), 6);
    trigger->SetFloat(CZActionTrigger::kMinIntervalParam, 0, -1.0f);
    // A negative interval is not kept: -1 reads back as 0.
    EXPECT_EQ(trigger->GetFloat(CZActionTrigger::kMinIntervalParam, 0), 0.0f);
}

}  // namespace behavior_test
