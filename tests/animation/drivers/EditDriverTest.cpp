// The edit drivers: a pose edit driver moves its targets through their
// 1000-priority mixers (a 2000 writer still wins), skips null targets and
// names the channel its pending flags say; a parameter edit driver applies
// its queue in order and once, and drops the entries of deleted entities;
// a page-script write of a pose parameter goes through a one-shot edit
// driver at once.
#include "animation/AnimationClassIds.h"
#include "animation/drivers/AnimDrivers.h"
#include "animation/drivers/EditDrivers.h"
#include "foundation/runtime/Result.h"
#include "host/PluginClasses.h"
#include "scene/entity/WebParam.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/animation/AnimMapTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace edit_driver_test {

// Keeps the plugin classes' registration hook installed for as long as the object lives. The
// destructor clears the hook instead of restoring an earlier one, so two of these must not
// overlap.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A built framework plus helpers that put posed objects into it and reach their mixers.
struct ZEditWorld {
    // Leaves the position alone but gives the pose a rotation and an uneven scale, so a driver
    // that overwrites more than it was asked to shows up in ExpectPoseKept.
    CZFullKS* AddPosed(const char* name) {
        CZObject* object = f.AddObject(name);
        auto* pose = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(pose, f.Index());
        object->SetKS(pose);
        pose->SetEulerXYZ(0.25f, -0.5f, 1.0f);
        pose->SetScaleXYZ(2.0f, 3.0f, 4.0f);
        return pose;
    }
    // Asking again for the same pose and priority yields the same mixer, which lets the tests
    // compare ports against a fresh call.
    CZProcessor* Mixer(CZFullKS* pose, int32_t priority) {
        return f.fw.Animation().GetPoseMixer(pose, priority, true);
    }
    // Looks only at processors that write the pose directly; what writes into one of its mixers is
    // in that mixer's own list. Null entries count as 0.
    int32_t CountWriters(CZFullKS* pose, int32_t classId) {
        int32_t n = 0;
        for (CZIOEntity* w : pose->GetOutputProcessors()) n += w && w->GetClassID() == classId;
        return n;
    }
    // Must stay declared before f: members are built in order and destroyed in reverse, so the
    // hook is in place while the framework is built and until it is gone.
    ZClassHook hook;
    ZBuiltFramework f;
};

// The numbers repeat those in AddPosed and must change together with them. Position is not checked
// here, since each test moves it differently.
void ExpectPoseKept(const CZFullKS& pose) {
    EXPECT_NEAR(pose.GetOrientation().GetEuler().x, 0.25f, 1e-6f);
    EXPECT_NEAR(pose.GetOrientation().GetEuler().y, -0.5f, 1e-6f);
    EXPECT_NEAR(pose.GetOrientation().GetEuler().z, 1.0f, 1e-6f);
    EXPECT_TRUE(pose.GetScale().IsEqual(CZVector3{2.0f, 3.0f, 4.0f}));
}

TEST(EditDrivers, TwoTargetsMoveThroughTheirMixersAndAHigherWriterWins) {
    // Both keys hold the same value, so the result does not depend on where between 0 and 10 the
    // clock stands. Declared before the world so that the map outlives the driver using it.
    auto held = zanimtest::ZVct3Map({0.0f, 10.0f}, {{7.0f, 7.0f, 7.0f}, {7.0f, 7.0f, 7.0f}}, 0.0f);
    ZEditWorld w;
    CZFullKS* a = w.AddPosed("a");
    CZFullKS* b = w.AddPosed("b");
    auto* edit = dynamic_cast<CZKSEditDriver*>(w.f.fw.Entities().CreateProcessor(zcid::kKSEditDriver));
    ASSERT_NE(edit, nullptr);
    EXPECT_FALSE(edit->IsPersistent());
    EXPECT_FALSE(edit->IsExposedByName());
    EXPECT_EQ(edit->GetRecordTag(), 1);
    // AddTarget returns the slot number, which the setters and the output ports then use as their
    // index.
    EXPECT_EQ(edit->AddTarget(w.Mixer(a, 1000)), 0);
    EXPECT_EQ(edit->AddTarget(w.Mixer(b, 1000)), 1);
    edit->SetPosition(0, {1.0f, 2.0f, 3.0f});
    edit->SetPosition(1, {-4.0f, 5.0f, -6.0f});
    EXPECT_EQ(ZGetOutputPort(*edit, 1).entity, w.Mixer(b, 1000));
    EXPECT_EQ(ZGetOutputPort(*edit, 1).id, zmixer::kPosition);

    // A pose driver of priority 2000 on b.
    auto* driver =
        dynamic_cast<CZKSPosAnimDriver*>(w.f.fw.Entities().CreateProcessor(zcid::kKSPosAnimDriver));
    driver->SetTimeSource(w.f.fw.GetClock(), CZClock::kTimeParam);
    driver->SetAnimMap(held.get());
    // This gives b two mixers, 1000 and 2000, each with its own writer, so the final position
    // shows which one commits last.
    driver->SetOutputMixer(w.Mixer(b, 2000), true);
    driver->LinkInputsOutputs();
    w.f.fw.Lifecycle().AddProcessorToWorld(driver, w.f.Index(), true);

    w.f.fw.Lifecycle().AddProcessor(edit, true);
    // Runs the frame in which the edit driver is evaluated and then dropped, so edit must not be
    // used below this line.
    w.f.fw.Scheduler().ForceImmediateUpdate(false);
    EXPECT_TRUE(a->GetPosition().IsEqual(CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(b->GetPosition().IsEqual(CZVector3{7.0f, 7.0f, 7.0f}))
        << "the 2000 mixer commits after the 1000 one";
    ExpectPoseKept(*a);
    ExpectPoseKept(*b);
    EXPECT_EQ(w.Mixer(a, 1000)->GetOutputProcessors().GetCount(), 0) << "a one-shot: gone after the frame";
}

TEST(EditDrivers, AKindOneTargetSetsLeavesTheOtherTargetsPoseAsItWas) {
    // The pending flags hold for every target: b is given a position only,
    // a an orientation only; each keeps the other part of its pose.
    ZEditWorld w;
    CZFullKS* a = w.AddPosed("a");
    CZFullKS* b = w.AddPosed("b");
    // Set before the targets are added, so that what a slot takes over from its pose is already
    // the value expected at the end.
    a->SetPositionXYZ(1.0f, 1.0f, 1.0f);
    b->SetPositionXYZ(2.0f, 2.0f, 2.0f);
    auto* edit = dynamic_cast<CZKSEditDriver*>(w.f.fw.Entities().CreateProcessor(zcid::kKSEditDriver));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->AddTarget(w.Mixer(a, 1000)), 0);
    EXPECT_EQ(edit->AddTarget(w.Mixer(b, 1000)), 1);
    CZOrientation turn;
    turn.SetFromAxisAngle({0.0f, 0.0f, 1.0f}, 0.5f);
    edit->SetOrientation(0, turn);
    edit->SetPosition(1, {5.0f, 6.0f, 7.0f});
    // Slot 1 was given only a position, yet its port names both kinds, because the orientation set
    // on slot 0 raised a flag that all slots share.
    EXPECT_EQ(ZGetOutputPort(*edit, 1).id, zmixer::kPosOri);
    w.f.fw.Lifecycle().AddProcessor(edit, true);
    w.f.fw.Scheduler().ForceImmediateUpdate(false);
    EXPECT_TRUE(a->GetOrientation().GetQuat().IsNear(turn.GetQuat(), 1e-6f));
    EXPECT_TRUE(a->GetPosition().IsEqual(CZVector3{1.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(b->GetPosition().IsEqual(CZVector3{5.0f, 6.0f, 7.0f}));
    ExpectPoseKept(*b);
}

// Works without a framework, so each step is run by hand: edit.Evaluate() hands the values to the
// mixer, and mixer.Evaluate() commits them to the pose.
TEST(EditDrivers, ClearedNullAndOutOfRangeEditsWriteNothing) {
    CZFullKS pose;
    pose.SetPositionXYZ(1.0f, 1.0f, 1.0f);
    pose.SetScaleXYZ(2.0f, 2.0f, 2.0f);
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 1000);
    CZKSEditDriver edit;
    edit.SetTargetCount(3);
    EXPECT_EQ(edit.GetTargetCount(), 3);
    // Only the middle slot gets a mixer; 0 and 2 stay null to show that evaluation passes over
    // them and still reaches 1.
    edit.SetTarget(1, &mixer);
    edit.SetTargetCount(2);
    EXPECT_EQ(edit.GetTargetCount(), 3) << "never shrinks";
    EXPECT_EQ(mixer.GetOutputProcessors().Find(&edit), 0);

    // Pending scale only: the new slot held the pose's position, so raising
    // the orientation flag alone writes the identity and nothing else.
    edit.SetScale(1, {5.0f, 5.0f, 5.0f});
    edit.SetPosition(7, {9.0f, 9.0f, 9.0f});  // ignored
    edit.SetScale(-1, {9.0f, 9.0f, 9.0f});    // ignored
    // The call on slot 7 must not raise the shared flag either, or slot 1 would write a position
    // too.
    EXPECT_FALSE(edit.ArePositionsPending());
    EXPECT_EQ(edit.Evaluate(), 7) << "null targets 0 and 2 are skipped";
    ASSERT_EQ(zr::kOk, mixer.Evaluate());
    EXPECT_TRUE(pose.GetScale().IsEqual(CZVector3{5.0f, 5.0f, 5.0f}));
    EXPECT_TRUE(pose.GetPosition().IsEqual(CZVector3{1.0f, 1.0f, 1.0f}));

    edit.ClearEdits();
    pose.SetScaleXYZ(3.0f, 3.0f, 3.0f);
    // Read after the scale was set to 3, so that change is not counted. An equal counter later
    // means no write at all, which comparing values alone could not show.
    const int32_t counter = pose.GetChangeCounter();
    EXPECT_EQ(edit.Evaluate(), 7);
    ASSERT_EQ(zr::kOk, mixer.Evaluate());
    EXPECT_EQ(pose.GetChangeCounter(), counter) << "cleared edits write nothing";

    // The channel follows the pending flags.
    const struct {
        bool p, o, s;
        CZParamID channel;
    } channels[] = {{false, false, false, 40400012}, {true, false, false, 40400000},
                    {false, true, false, 40400002},  {false, false, true, 40400004},
                    {true, true, false, 40400006},   {true, false, true, 40400007},
                    {false, true, true, 40400008},   {true, true, true, 40400012}};
    for (const auto& c : channels) {
        // Flags add up until cleared: without this, the orientation row would still carry the
        // position flag of the row before and report 40400006 instead of 40400002.
        edit.ClearEdits();
        if (c.p) edit.SetPosition(1, {1.0f, 1.0f, 1.0f});
        if (c.o) edit.SetEulerOrientation(1, {0.0f, 0.0f, 0.0f});
        if (c.s) edit.SetScale(1, {1.0f, 1.0f, 1.0f});
        EXPECT_EQ(ZGetOutputPort(edit, 1).id, c.channel) << c.p << c.o << c.s;
    }
    // Unlinks the driver from the mixer while both still exist; the mixer is then reset before its
    // pose goes out of scope.
    edit.Reset();
    EXPECT_EQ(edit.GetTargetCount(), 0);
    EXPECT_EQ(mixer.GetOutputProcessors().Find(&edit), -1);
    mixer.Reset();
}

TEST(EditDrivers, QueuedValuesApplyInOrderOnceAndDeadEntriesGo) {
    CZTestEntity kept;
    // On the heap so that it can be deleted while the queue still holds an entry for it.
    auto* doomed = new CZTestEntity;
    CZParamEditDriver queue;
    CZTypedValue first, second, third;
    first.SetFloat(1.5f);
    second.SetFloat(2.5f);
    third.SetFloat(9.0f);
    queue.QueueValue(&kept, CZTestEntity::kOwnFloat, 0, first);
    queue.QueueValue(&kept, CZTestEntity::kOwnFloat, 0, second);
    queue.QueueValue(doomed, CZTestEntity::kOwnFloat, 0, third);
    queue.QueueValue(nullptr, CZTestEntity::kOwnFloat, 0, third);
    // Four calls but three entries: the null entity is refused. Outputs are counted per entry, not
    // per entity, so kept appears as ports 0 and 1.
    EXPECT_EQ(queue.GetQueueLength(), 3);
    EXPECT_EQ(queue.GetOutputCount(), 3);
    EXPECT_EQ(ZGetOutputPort(queue, 1).entity, &kept);
    EXPECT_EQ(ZGetOutputPort(queue, 1).id, CZTestEntity::kOwnFloat);
    EXPECT_EQ(kept.GetOutputProcessors().Find(&queue), 0);

    delete doomed;
    EXPECT_EQ(queue.GetOutputCount(), 2) << "the deleted entity's entry is dropped";
    EXPECT_EQ(queue.Evaluate(), 7);
    EXPECT_FLOAT_EQ(kept.own, 2.5f) << "both applied in queue order";
    // Overwritten so that a second application of the queue would show as 2.5 again.
    kept.own = 0.0f;
    EXPECT_EQ(queue.Evaluate(), 5555) << "each value once";
    EXPECT_FLOAT_EQ(kept.own, 0.0f);
    queue.Reset();
    EXPECT_EQ(queue.GetQueueLength(), 0);
    EXPECT_EQ(kept.GetOutputProcessors().Find(&queue), -1);
    EXPECT_EQ(queue.GetOutputCount(), 0);
}

TEST(EditDrivers, APageScriptPoseWriteMovesThePoseAtOnce) {
    ZEditWorld w;
    CZFullKS* pose = w.AddPosed("scripted");
    // Each round binds a new parameter. The scale round comes second, so the position check below
    // also shows that it left the earlier write in place.
    for (const auto& [id, text] :
         {std::pair<CZParamID, const char*>{CZFullKS::kPosition, "1 2 3"}, {CZFullKS::kScale, "0.5 0.5 2"}}) {
        CZWebParam param;
        ASSERT_GE(param.Bind(pose, id, 0, 0), 0);
        // No update is forced in this test; the call itself has to carry the value through to the
        // pose before it returns.
        ASSERT_EQ(param.SetValueFromString(text, w.f.fw), 7);
    }
    EXPECT_TRUE(pose->GetPosition().IsEqual(CZVector3{1.0f, 2.0f, 3.0f}));
    EXPECT_TRUE(pose->GetScale().IsEqual(CZVector3{0.5f, 0.5f, 2.0f}));
    // Passes false, unlike the Mixer helper, so the lookup does not create the mixer and a
    // non-null result proves that the page write did.
    ASSERT_NE(w.f.fw.Animation().GetPoseMixer(pose, 1000, false), nullptr)
        << "written through the 1000 mixer";
    EXPECT_EQ(w.CountWriters(pose, zcid::kKSEditDriver), 0);
    CZProcessor* mixer = w.f.fw.Animation().GetPoseMixer(pose, 1000, false);
    EXPECT_EQ(mixer->GetOutputProcessors().GetCount(), 0) << "the one-shot driver went after the frame";
}

}  // namespace edit_driver_test
