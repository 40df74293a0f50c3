// The custom action on real script maps whose trees are read from
// hand-built expression records, writing real targets; the delete action
// through the built framework's deletion queue and its update scheduler.
#include "animation/AnimationClasses.h"
#include "behaviours/BehaviorClasses.h"
#include "behaviours/actions/ActionTrigger.h"
#include "behaviours/actions/CustomAction.h"
#include "behaviours/actions/DeleteAction.h"
#include "behaviours/scripts/ScriptMap.h"
#include "foundation/values/TypedValueText.h"
#include "framework/loop/UpdateScheduler.h"
#include "scene/entity/EntityAddr.h"
#include "scene/entity/OwnerLists.h"
#include "scene/objects/FullKS.h"
#include "scene/world/Clock.h"
#include "tests/TestPaths.h"
#include "tests/behaviours/ExpressionTestSupport.h"
#include "tests/behaviours/PlayActionTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/framework/RealStreamFramework.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace custom_delete_actions_test {

using namespace zexpr;

// A script map holding the tree of the record, owned by the test.
struct Script {
    // The tree that ReadTree returns is released into the map, which takes it over; the test keeps
    // no pointer to it and must not delete it.
    Script(IZFramework& fw, const Bytes& record, bool displayUnits = true) {
        map.SetFramework(&fw);
        map.SetBool(CZScriptMap::kDisplayUnitsParam, displayUnits);
        map.SetCompiledTree(ReadTree(record).release());
    }
    // Resets the map before its members are destroyed. The tests reset their action earlier, so
    // that it has left the map by then.
    ~Script() { map.Reset(); }
    CZScriptMap map;
};

TEST(CustomAction, WritesTheValueConvertedToTheParametersKindAndFromDisplayUnits) {
    const float halfPi = std::numbers::pi_v<float> / 2.0f;
    // The rows with unit 2 turn degrees into radians and the row with unit 3 turns percent into a
    // fraction. The option must be on for this: with it off, 90 is written as it stands.
    struct Case {
        const char* name;
        Bytes record;
        bool displayUnits;
        int32_t unit;
        bool written;
        // A row that expects no write repeats the starting value 7 here, so the same comparison
        // covers both outcomes.
        float value;  // the float parameter afterwards (it starts at 7)
    };
    // clang-format off
    const Case cases[] = {
        {"90 degrees, option on",        Float(90.0f),  true,  2, true,  halfPi},
        {"90, option off",                Float(90.0f),  false, 2, true,  90.0f},
        {"90, no unit",                   Float(90.0f),  true,  0, true,  90.0f},
        {"50 percent",                    Float(50.0f),  true,  3, true,  0.5f},
        {"a long becomes a float",        Long(3),       true,  0, true,  3.0f},
        {"a bool becomes a float",        Bool(true),    true,  0, true,  1.0f},
        {"a text that reads as a number", Str("2.5"),    true,  0, true,  2.5f},
        {"a text that is no number",      Str("abc"),    true,  0, false, 7.0f},
        {"no value",                      Ident(),       true,  0, false, 7.0f},
        {"a sum",                         Add(0, Float(1.5f), Long(2)), true, 0, true, 3.5f},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZFakeRoleFramework<ZFakeInteractionServices> fw;
        CZTestEntity target;
        target.SetFramework(&fw);
        target.own = 7.0f;
        Script script(fw, c.record, c.displayUnits);
        // The code the evaluation answers decides whether anything is written.
        CZTypedValue probe;
        const int32_t code = script.map.Evaluate(probe);
        // An odd code means that the evaluation gave a value, which in these rows fails just for
        // the lone identifier. "abc" evaluates well and is turned away later, when it cannot be
        // converted to a float.
        EXPECT_EQ(code % 2 == 1, c.record != Ident()) << code;

        CZCustomAction action;
        action.SetFramework(&fw);
        action.SetScript(&script.map);
        action.SetTarget(&target, CZTestEntity::kOwnFloat, 0, c.unit);
        action.Execute(0.0f);
        // The conversion of 90 degrees may round in the last bit, so that row gets a tolerance of
        // one step, 2^-23 near π/2. The other expected values can be held exactly in a float and
        // are compared without one.
        if (c.unit == 2 && c.written && c.displayUnits) {
            // Within one unit in the last place of the single-precision π/2.
            EXPECT_LE(std::fabs(target.own - halfPi), std::nextafter(halfPi, 2.0f) - halfPi);
        } else {
            EXPECT_EQ(target.own, c.value);
        }
        // The reset takes the action off the script map and the target while both still exist.
        action.Reset();
    }
}

// A bool parameter that records every write.
class ZFlagTarget : public CZTestEntity {
public:
    static constexpr CZParamID kFlag = 30900301;
    // The action picks the conversion by the kind reported here; reporting Bool is what sends the
    // write to SetBool below.
    CZValueKind GetParamType(CZParamID id) const override {
        return id == kFlag ? CZValueKind::Bool : CZTestEntity::GetParamType(id);
    }
    void SetBool(CZParamID id, bool v) override {
        if (id != kFlag) return CZTestEntity::SetBool(id, v);
        // Values are appended, not overwritten, so a second write or a missing one would show in
        // the comparison.
        writes.push_back(v);
    }
    std::vector<bool> writes;
};

TEST(CustomAction, ATextWrittenToABoolIsTrueExactlyWhenItIsNotEmpty) {
    struct Case {
        const char* text;
        bool value;
    };
    // The words mean nothing: "false" and "no" are texts that are not empty.
    for (const Case c : {Case{"true", true}, Case{"false", true}, Case{"abc", true}, Case{"no", true},
                         Case{"0", true}, Case{"", false}}) {
        SCOPED_TRACE(c.text);
        ZFakeRoleFramework<ZFakeInteractionServices> fw;
        ZFlagTarget target;
        target.SetFramework(&fw);
        Script script(fw, Str(c.text));
        CZCustomAction action;
        action.SetFramework(&fw);
        action.SetScript(&script.map);
        action.SetTarget(&target, ZFlagTarget::kFlag, 0, 0);
        action.Execute(0.0f);
        // The braces build a list with one element, so this also checks that the action wrote
        // exactly once.
        EXPECT_EQ(target.writes, std::vector<bool>{c.value});
        action.Reset();
    }
}

TEST(CustomAction, ItsLinksTheScriptMapsOwnersAndADroppedDependency) {
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZTestEntity a, b, target;
    for (CZTestEntity* e : {&a, &b, &target}) e->SetFramework(&fw);
    a.own = 1.0f;
    b.own = 2.0f;
    // a + a + b: three inputs on two entities.
    auto id = [](CZEntity* e) {
        // The nodes are created with new and handed on: each parent takes its children through
        // AppendChild, and the map takes the root, so the test deletes none of them.
        auto* n = new CZJSNode_WorldIdentifier;
        n->m_target.SetParam(e, CZTestEntity::kOwnFloat);
        n->m_readMode = 0;  // the whole value
        return n;
    };
    auto* sum = new CZJSNode_AddExpr;
    auto* inner = new CZJSNode_AddExpr;
    // The same entity and parameter appear twice on purpose, to show that the links count distinct
    // inputs and not places in the tree.
    inner->AppendChild(id(&a));
    inner->AppendChild(id(&a));
    sum->AppendChild(inner);
    sum->AppendChild(id(&b));
    CZScriptMap map;
    map.SetFramework(&fw);
    map.SetCompiledTree(sum);

    CZCustomAction action;
    action.SetFramework(&fw);
    action.SetScript(&map);
    action.SetTarget(&target, CZTestEntity::kOwnFloat, 0, 0);
    // Setting the script enters the action in the map's owner list. Setting the target links it on
    // the target's output side, while the entities that the tree reads get it on their input side.
    EXPECT_EQ(ZGetOwnerList(&map)->GetOwnerAt(0), &action);
    EXPECT_EQ(a.GetInputActions().GetCount(), 1) << "each distinct input once";
    EXPECT_EQ(b.GetInputActions().GetCount(), 1);
    EXPECT_EQ(target.GetOutputActions().GetCount(), 1);
    EXPECT_EQ(action.GetLinkedInputCount(), 2);
    EXPECT_TRUE(action.AreLinksComplete());
    action.Execute(0.0f);
    // The sum is 1 + 1 + 2 = 4, so both uses of a count in the value although it is linked once.
    EXPECT_EQ(target.own, 4.0f);
    // The action itself answers for the parameter it writes. The parameters it reads belong to the
    // script's tree and are handled through DropDependency below.
    EXPECT_TRUE(action.DependsOnParam(&target, CZTestEntity::kOwnFloat));
    EXPECT_FALSE(action.DependsOnParam(&a, CZTestEntity::kOwnFloat));

    // A parameter the expression does not read keeps it; one it reads drops it.
    action.DropDependency(&target, CZTestEntity::kOwnFloat);
    EXPECT_TRUE(map.HasCompiledTree());
    // One lost input is enough to drop the whole tree, since the expression can no longer be
    // evaluated. That is why a is unlinked below although it was b that went.
    action.DropDependency(&b, CZTestEntity::kOwnFloat);
    EXPECT_FALSE(map.HasCompiledTree());
    EXPECT_EQ(a.GetInputActions().GetCount(), 0) << "the dropped tree's inputs are left";
    // The earlier result 4 is cleared first, so a write by the execution that follows would be
    // seen.
    target.own = 0.0f;
    action.Execute(0.0f);
    EXPECT_EQ(target.own, 0.0f) << "later executions write nothing";

    // The host's second option decides writability.
    EXPECT_TRUE(action.IsParamWritable(50000001));
    EXPECT_FALSE(action.IsParamWritable(zparam::kAny));
    // The option is changed after the action was set up and takes effect at once, so it is read at
    // each question and not stored in the action.
    fw.fake.hostOption2 = false;
    EXPECT_FALSE(action.IsParamWritable(50000001));

    // The action is reset before the map, while the map's owner list can still be asked whether
    // the action has left it.
    action.Reset();
    EXPECT_EQ(ZGetOwnerList(&map)->GetOwnerCount(), 0) << "the reset leaves the owner list";
    EXPECT_EQ(target.GetOutputActions().GetCount(), 0);
    EXPECT_FALSE(action.AreLinksComplete());
    map.Reset();
}

TEST(CustomAction, APoseTargetRecapturesItsGroupConstraint) {
    ZFakeRoleFramework<ZFakeInteractionServices> fw;
    CZFullKS pose;
    pose.SetFramework(&fw);
    ZMixerDouble groupMixer("group mixer");
    groupMixer.priority = 1000;
    // The doubles form a chain: the constraint writes to the group mixer, and the mixer writes to
    // the pose. The action has to follow it backwards from the pose to find the constraint.
    groupMixer.Writes(&pose, zparam::kAny);
    ZGroupCnsDouble cns("group cns");
    cns.Writes(&groupMixer, zparam::kAny);
    Script script(fw, V3(1.0f, 2.0f, 3.0f));
    CZCustomAction action;
    action.SetFramework(&fw);
    action.SetScript(&script.map);
    action.SetTarget(&pose, CZFullKS::kPosition, 0, 0);
    action.Execute(0.0f);
    EXPECT_EQ(pose.GetPosition(), (CZVector3{1.0f, 2.0f, 3.0f}));
    // One entry is expected: a single recapture, for the parameter that was written.
    EXPECT_EQ(cns.recaptured, std::vector<CZParamID>{CZFullKS::kPosition});
    action.Reset();
}

TEST(CustomAction, TriggersMayNeitherStopItNorFilterByEdge2) {
    CZCustomAction custom;
    CZDeleteAction del;
    for (CZAction* a : {static_cast<CZAction*>(&custom), static_cast<CZAction*>(&del)}) {
        EXPECT_EQ(a->GetDefaultStopMode(), 4);
        // The loop runs past both ends of the stop modes 1 to 6 used with triggers, so values such
        // as 0 and 8 must be refused too.
        for (int32_t mode = 0; mode <= 8; ++mode) EXPECT_EQ(a->IsStopModeAllowed(mode), mode == 4) << mode;
        EXPECT_FALSE(a->IsEdgeFilterAllowed(2));
        EXPECT_TRUE(a->IsEdgeFilterAllowed(1) && a->IsEdgeFilterAllowed(3));
        EXPECT_TRUE(a->IsStartModeAllowed(1) && !a->IsStartModeAllowed(2));
        CZActionTrigger trigger;
        // The trigger is attached without a source port, which is enough here: its stop mode comes
        // from the action, and the action decides which values it accepts.
        trigger.Attach(a, nullptr);
        trigger.SetStopMode(2);
        EXPECT_EQ(trigger.GetStopMode(), 4) << "stop mode 2 is refused";
        trigger.Reset();
    }
    EXPECT_TRUE(custom.IsKindOf(197) && custom.IsKindOf(173) && del.IsKindOf(198) && del.IsKindOf(4));
}

// ---------------------------------------------------------------------------
// Delete action

struct DeleteRig {
    // The clock is stopped, and the tests drive the scheduler by hand through Tick.
    DeleteRig() { built.fw.GetClock()->SetPlaying(false); }
    // A delete action listed in the world, aimed at the entity.
    CZDeleteAction* Action(CZEntity* target) {
        // The action is listed in the world through the framework's lifecycle and is not deleted
        // by the test. It can be deleted together with its target, so its pointer must not be used
        // after a tick that does so.
        auto* a = new CZDeleteAction;
        a->SetFramework(&built.fw);
        built.fw.Lifecycle().AddAction(a, built.Index());
        a->SetTargetEntity(target);
        return a;
    }
    // Execute on a delete action just queues the target; the entity goes when the scheduler ticks.
    void Tick() { built.fw.GetScheduler()->OnTimerTick(0.05f, true); }
    ZBuiltFramework built;
};

TEST(DeleteAction, QueuesItsTargetWhichTheNextTickDeletesOnce) {
    DeleteRig rig;
    CZObject* doomed = rig.built.AddObject("doomed");
    CZDeleteAction* first = rig.Action(doomed);
    CZDeleteAction* second = rig.Action(doomed);
    // These links read as null once their entity is gone, so they can be asked after the tick,
    // when the plain pointers no longer point to anything.
    const CZEntityAddr target(doomed), a1(first), a2(second);
    EXPECT_EQ(first->GetTargetCount(), 1);
    // The action depends on the entity as a whole, not on one of its parameters, so a question
    // about a single parameter is answered with false.
    EXPECT_TRUE(first->DependsOnParam(doomed, zparam::kAny));
    EXPECT_FALSE(first->DependsOnParam(doomed, 30000016));
    first->Execute(0.0f);
    second->Execute(0.0f);
    // Repeated requests are not merged: three calls from two actions give three entries for one
    // entity. The tick has to delete it at the first and pass over the other two.
    first->Execute(0.0f);
    EXPECT_EQ(rig.built.fw.Lifecycle().GetQueuedCount(), 3);
    EXPECT_NE(target.GetEntity(), nullptr) << "alive until the next tick";
    rig.Tick();
    EXPECT_EQ(target.GetEntity(), nullptr);
    EXPECT_EQ(rig.built.fw.Lifecycle().GetQueuedCount(), 0);
    EXPECT_EQ(a1.GetEntity(), nullptr) << "actions that depend on the entity go with it";
    EXPECT_EQ(a2.GetEntity(), nullptr);
}

TEST(DeleteAction, WithoutUserInteractionOrWithoutATargetNothingIsQueued) {
    DeleteRig rig;
    CZObject* kept = rig.built.AddObject("kept");
    CZDeleteAction* none = rig.Action(nullptr);
    EXPECT_EQ(none->GetTargetCount(), 0);
    EXPECT_FALSE(none->AreLinksComplete());
    none->Execute(0.0f);
    CZDeleteAction* action = rig.Action(kept);
    // Interaction is switched off after the action has its target, so the refusal comes from
    // Execute and not from a missing link. The count below covers both actions.
    rig.built.SetInteractive(false);
    action->Execute(0.0f);
    EXPECT_EQ(rig.built.fw.Lifecycle().GetQueuedCount(), 0);
}

TEST(DeleteAction, TheWorldItsPoseAndGeometryAndTheClockAreNeverDeleted) {
    DeleteRig rig;
    CZWorld* world = rig.built.world;
    CZClock* clock = rig.built.fw.GetClock();
    std::vector<CZEntity*> owned = {world, clock};
    // The pose and the geometry are added only if the world has them, so no null reaches the loop.
    if (world->GetKS()) owned.push_back(world->GetKS());
    if (world->GetCompositeGeomEntity()) owned.push_back(world->GetCompositeGeomEntity());
    std::vector<std::unique_ptr<CZEntityAddr>> alive;
    for (CZEntity* e : owned) {
        rig.Action(e)->Execute(0.0f);
        // Each link has its own allocation, so it stays at one address while the vector grows.
        alive.push_back(std::make_unique<CZEntityAddr>(e));
        // Asked directly, too.
        rig.built.fw.Entities().QueueEntityDeletion(e);
    }
    // The requests are turned away when they are queued, both through the action and directly. The
    // tick that follows confirms that nothing is deleted by another way.
    EXPECT_EQ(rig.built.fw.Lifecycle().GetQueuedCount(), 0);
    rig.Tick();
    for (const auto& a : alive) EXPECT_NE(a->GetEntity(), nullptr);
    EXPECT_EQ(rig.built.fw.GetUniverse()->GetCurrentWorld(), world);
}

}  // namespace custom_delete_actions_test

// ---------------------------------------------------------------------------
// The actions of a hand-built stream (tools/fixtures/ivx_actions.py) read by
// the real reader: the deletes naming the world and the clock delete nothing.

namespace custom_delete_actions_test {

TEST(DeleteAction, AStreamNamingTheWorldOrTheClockDeletesOnlyWhatItMay) {
    ZRealStreamFramework fw;
    // The classes must be known to the factory before the download, because the reader creates the
    // entities of the stream through it.
    ZRegisterAnimationClasses(*fw.GetFactory());
    ZRegisterBehaviorClasses(*fw.GetFactory());
    std::ifstream file(std::string(VARNEL_GEN_DATA_DIR) + "/actions.ivx", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                     std::istreambuf_iterator<char>());
    CZReaderZWS reader;
    ASSERT_EQ(zfixture::ZPlayDownload(bytes.data(), bytes.size(), reader, &fw).code, 7);
    // No bytes left over means that the reader and the stream agree on the length of what was
    // read.
    EXPECT_EQ(fw.universeBytesLeft, 0);
    CZWorld* world = fw.Universe().GetCurrentWorld();
    ASSERT_NE(world, nullptr);
    std::vector<int32_t> classes;
    std::vector<CZDeleteAction*> deletes;
    CZCustomAction* custom = nullptr;
    // One pass notes the class numbers in world order and picks out the actions needed later. The
    // order matters: the deletes are told apart by their position, first the light, then the
    // world, then the clock.
    for (int32_t i = 0; i < world->GetActions().GetCount(); ++i) {
        CZEntity* a = world->GetActions()[i];
        classes.push_back(a->GetClassID());
        if (auto* d = dynamic_cast<CZDeleteAction*>(a)) deletes.push_back(d);
        if (auto* c = dynamic_cast<CZCustomAction*>(a)) custom = c;
    }
    EXPECT_EQ(classes, (std::vector<int32_t>{182, 181, 180, 178, 177, 186, 197, 198, 198, 198}));
    ASSERT_EQ(deletes.size(), 3u);
    CZEntity* light = deletes[0]->GetTargetEntity();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(deletes[1]->GetTargetEntity(), world);
    EXPECT_EQ(deletes[2]->GetTargetEntity(), fw.GetClock());

    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->GetTargetEntity(), light);
    // This has to come before the deletes, because the light it writes to is gone after the tick.
    custom->Execute(0.0f);
    EXPECT_EQ(light->GetFloat(30100005, 0), 90.0f) << "the expression's 90 written";

    const CZEntityAddr lightLink(light), worldLink(world), clockLink(fw.GetClock());
    // Three actions run and one entry results. After the tick the light must be asked about
    // through its link, no longer through the plain pointer.
    for (CZDeleteAction* d : deletes) d->Execute(0.0f);
    EXPECT_EQ(fw.Lifecycle().GetQueuedCount(), 1) << "only the light is queued";
    fw.GetScheduler()->OnTimerTick(0.05f, true);
    EXPECT_EQ(lightLink.GetEntity(), nullptr);
    EXPECT_NE(worldLink.GetEntity(), nullptr);
    EXPECT_NE(clockLink.GetEntity(), nullptr);
    EXPECT_EQ(fw.Universe().GetCurrentWorld(), world);
}

}  // namespace custom_delete_actions_test
