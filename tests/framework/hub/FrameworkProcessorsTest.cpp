// Processor, pose and clock services: the group constraint of a nested
// object told which pose channels stay free per (kind, reason), enabling
// twice, pose mixers found and made, resources of a removed processor, and
// the clock telling the actions once.
#include "framework/hub/FrameworkProcessors.h"

#include "foundation/runtime/Result.h"
#include "geometry/primitives/MeshCube.h"
#include "scene/entity/EntityAddr.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/processing/AnimationInterfaces.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace framework_processors_test {

using Channels = std::array<bool, 3>;  // position, orientation, scale enabled

// Stands for the group constraint and records which channels it was told to keep. All three start
// enabled, so a row that expects no update also expects three true values.
class ZGroupCns : public CZTestProcessorOf<zcid::kGroupCns>, public IZPoseCnsSetup {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    void Setup(CZEntity*, CZProcessor*, int32_t) override {}
    // Only this setter counts, so an update that sets position, orientation and scale adds one to
    // updates, not three.
    void SetPositionEnabled(bool on) override {
        enabled[0] = on;
        ++updates;
    }
    void SetOrientationEnabled(bool on) override { enabled[1] = on; }
    void SetScaleEnabled(bool on) override { enabled[2] = on; }
    void RecaptureOffsets(CZParamID id) override { recaptured.push_back(id); }
    // An entry of -1 marks a recapture of all offsets, apart from those naming a single parameter.
    void RecaptureAllOffsets() override { recaptured.push_back(-1); }
    std::vector<CZParamID> recaptured;
    Channels enabled{true, true, true};
    int updates = 0;
};

// A mixer whose answers are set by the test: the driven channels and the contributor count are
// plain fields, and nothing in the class keeps them in step with the processors that write to it.
class ZMixer : public CZTestProcessorOf<zcid::kPoseMixer>, public IZPoseMixer {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    CZEntity* GetTargetPose() const override { return pose; }
    int32_t GetDrivenChannels(bool) const override { return channels; }
    // Besides storing the pose and priority it declares the pose as an output through Writes.
    // Setting the pose field alone would leave the mixer without that link.
    void SetTarget(CZEntity* p, int32_t pr) override {
        pose = p;
        priority = pr;
        Writes(p, zparam::kAny);
    }
    int32_t GetContributorCount() const override { return contributors; }
    CZEntity* pose = nullptr;
    int32_t channels = 0;
    int32_t contributors = 0;
};

// Has no SetTarget as the mixer has, so a test must set pose and call Writes itself; one without
// the other gives a driver that names a pose it does not write.
class ZRigidBody : public CZTestProcessorOf<zcid::kRigidBodySimulator>, public IZPoseChannelDriver {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    CZEntity* GetTargetPose() const override { return pose; }
    int32_t GetDrivenChannels(bool) const override { return channels; }
    CZEntity* pose = nullptr;
    int32_t channels = 0;
};

class ZDriver : public CZTestProcessorOf<zcid::kAnimDriver>, public IZProcessorResources {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    CZEntity* GetAnimMap() const override { return map; }
    CZEntity* map = nullptr;
};

// A world holding a composite whose child's pose has a group mixer (1000)
// written by a group constraint.
struct ZNested : ZBuiltFramework {
    // Builds the chain from the outside in: the group in the world, the child in the group, the
    // child's pose, the mixer writing the pose, and last the constraint writing the mixer.
    ZNested() {
        group = dynamic_cast<CZCompositeObject*>(fw.Entities().CreateObject(zcid::kCompositeObject));
        fw.Lifecycle().AddObject(group, Index());
        EXPECT_EQ(zr::kOk, world->InsertChild(group, 0));
        child = AddObject("child", group);
        pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
        fw.Lifecycle().AddPropertyToWorld(pose, Index());
        child->SetKS(pose);
        groupMixer = Add(new ZMixer("group mixer"), true);
        groupMixer->prefersPredecessor = true;
        groupMixer->SetTarget(pose, 1000);
        cns = Add(new ZGroupCns("group cns"), true);
        cns->prefersPredecessor = true;
        cns->Writes(groupMixer, zparam::kAny);
        // Wiring the chain may itself touch the constraint, so the count is cleared and tests
        // start from zero.
        cns->updates = 0;
    }
    // The outputs are declared by the caller after this returns, so a processor added with enable
    // true is switched on before it writes anything. A test that wants enabling to act on the pose
    // adds it disabled, calls Writes and then EnableProcessor.
    template <typename T>
    T* Add(T* p, bool enable) {
        p->SetFramework(&fw);
        fw.Lifecycle().AddProcessorToWorld(p, Index(), enable);
        return p;
    }
    CZFrameworkProcessors& procs() { return fw.Processors(); }

    CZCompositeObject* group = nullptr;
    CZObject* child = nullptr;
    CZFullKS* pose = nullptr;
    ZMixer* groupMixer = nullptr;
    ZGroupCns* cns = nullptr;
};

TEST(FrameworkProcessors, TheGroupConstraintKeepsTheChannelsNoOtherProcessorDrives) {
    enum Kind { kPlain, kMixer, kRigidBody };
    struct Row {
        const char* what;
        Kind kind;
        int32_t channels;
        int32_t reason;
        int updates;
        Channels enabled;
    };
    using namespace zposechannel;
    // A channel stays enabled when no other processor drives it: a rigid body on orientation and
    // scale, rebound, leaves {true, false, false}. The reasons used are 0 for added, 1 for removed
    // and 4 for rebound. Processors that prefer their predecessor bring an update here only when
    // rebound.
    const Row rows[] = {
        {"a plain writer added drives no channel", kPlain, 0, 0, 1, {true, true, true}},
        {"a position mixer added: the processor prefers its predecessor",
         kMixer,
         kPosition,
         0,
         0,
         {true, true, true}},
        {"a position mixer rebound", kMixer, kPosition, 4, 1, {false, true, true}},
        {"a mixer of all channels rebound", kMixer, kAll, 4, 1, {false, false, false}},
        {"a rigid body on orientation and scale, removed",
         kRigidBody,
         kOrientation | kScale,
         1,
         0,
         {true, true, true}},
        {"a rigid body on orientation and scale, rebound",
         kRigidBody,
         kOrientation | kScale,
         4,
         1,
         {true, false, false}},
    };
    for (const Row& row : rows) {
        // A new world for every row, so neither the channel flags nor the processors of one row
        // carry over to the next.
        ZNested t;
        CZTestProcessor* p = nullptr;
        switch (row.kind) {
            case kPlain:
                p = t.Add(new CZTestProcessor("plain"), true);
                // The plain writer leaves prefersPredecessor alone, which is why its row expects
                // an update for reason 0 while the mixer's row expects none.
                p->Writes(t.pose, zparam::kAny);
                break;
            case kMixer: {
                auto* m = t.Add(new ZMixer("mixer"), true);
                m->prefersPredecessor = true;
                // The priority differs from the group mixer's 1000, so the pose has two distinct
                // mixers and this one counts as the other driver.
                m->SetTarget(t.pose, 2000);
                m->channels = row.channels;
                p = m;
                break;
            }
            case kRigidBody: {
                auto* r = t.Add(new ZRigidBody("rigid"), true);
                r->prefersPredecessor = true;
                r->pose = t.pose;
                r->channels = row.channels;
                r->Writes(t.pose, zparam::kAny);
                p = r;
                break;
            }
        }
        // Adding and wiring the processor may already have updated the constraint; clearing the
        // count leaves only what the next call does.
        t.cns->updates = 0;
        t.procs().UpdateGroupCnsChannelsFor(p, row.reason);
        EXPECT_EQ(t.cns->updates, row.updates) << row.what;
        EXPECT_EQ(t.cns->enabled, row.enabled) << row.what;
    }
}

TEST(FrameworkProcessors, DisablingADrivingMixerHandsItsChannelsBack) {
    ZNested t;
    auto* mixer = t.Add(new ZMixer("position mixer"), true);
    mixer->SetTarget(t.pose, 2000);
    mixer->channels = zposechannel::kPosition;
    // A plain writer of the pose brings the update (it does not prefer its
    // predecessor); the mixer's enabled state decides the channels.
    auto* plain = t.Add(new CZTestProcessor("plain"), false);
    plain->Writes(t.pose, zparam::kAny);
    t.procs().EnableProcessor(plain);
    EXPECT_EQ(t.cns->enabled, (Channels{false, true, true}));
    // The mixer goes first, so that the update brought by disabling the plain writer finds it
    // already off. The position channel then returns and {false, true, true} becomes {true, true,
    // true}.
    t.procs().DisableProcessor(mixer);
    t.procs().DisableProcessor(plain);
    EXPECT_EQ(t.cns->enabled, (Channels{true, true, true}));
}

TEST(FrameworkProcessors, EnablingTwiceOrDisablingTwiceChangesNothing) {
    ZNested t;
    auto* plain = t.Add(new CZTestProcessor("plain"), false);
    plain->Writes(t.pose, zparam::kAny);
    // From here the count follows the real changes of state: 1 after the first enabling, still 1
    // after the second, 2 after the first disabling and still 2 after the second.
    t.cns->updates = 0;
    t.procs().EnableProcessor(plain);
    EXPECT_TRUE(plain->IsActive());
    EXPECT_EQ(plain->starts, 1);
    EXPECT_EQ(t.cns->updates, 1);
    t.procs().EnableProcessor(plain);
    EXPECT_EQ(plain->starts, 1);
    EXPECT_EQ(t.cns->updates, 1) << "the group constraint is not touched again";
    t.procs().DisableProcessor(plain);
    t.procs().DisableProcessor(plain);
    EXPECT_FALSE(plain->IsActive());
    EXPECT_EQ(plain->stops, 1);
    EXPECT_EQ(t.cns->updates, 2);
}

TEST(FrameworkProcessors, PoseMixersAreFoundByPriorityAndMadeOnlyOnRequest) {
    ZNested t;
    // The lookup goes by pose and priority together: the same pose has a mixer at 1000 but none at
    // 2000.
    EXPECT_EQ(t.procs().GetPoseMixer(t.pose, 1000, false), t.groupMixer);
    // The processor count is kept to show that a failed lookup, with or without the request to
    // create, leaves nothing behind in the world.
    const int32_t processors = t.world->GetProcessors().GetCount();
    EXPECT_EQ(t.procs().GetPoseMixer(t.pose, 2000, false), nullptr);
    EXPECT_EQ(t.world->GetProcessors().GetCount(), processors) << "create false adds nothing";
    // No mixer class is registered in this build: none can be made.
    EXPECT_EQ(t.procs().GetPoseMixer(t.pose, 2000, true), nullptr);
    EXPECT_EQ(t.world->GetProcessors().GetCount(), processors);
}

TEST(FrameworkProcessors, UnusedPoseMixersAreRemovedAndTheWalkEnds) {
    ZNested t;
    auto* idle = t.Add(new ZMixer("idle"), true);
    idle->SetTarget(t.pose, 2000);
    auto* busy = t.Add(new ZMixer("busy"), true);
    busy->SetTarget(t.pose, 5000);
    busy->contributors = 1;
    // The group mixer needs a contributor as well, or it would count as unused and be removed
    // along with the idle one.
    t.groupMixer->contributors = 1;
    // The links turn null when their entity is deleted, so the checks never have to touch a freed
    // mixer.
    const CZEntityAddr idleLink(idle), busyLink(busy);
    EXPECT_TRUE(t.procs().RemoveUnusedPoseMixers(t.pose));
    EXPECT_EQ(idleLink.GetEntity(), nullptr);
    EXPECT_EQ(busyLink.GetEntity(), busy);
    // The result tells whether anything was removed. With only mixers in use left, the second call
    // finds nothing to do.
    EXPECT_FALSE(t.procs().RemoveUnusedPoseMixers(t.pose));
}

TEST(FrameworkProcessors, ARemovedDriverTakesItsMapOnlyWhenNobodyElseOwnsIt) {
    for (const bool shared : {true, false}) {
        ZNested t;
        CZEntity* map = t.fw.Entities().CreateDataMap(CZMeshCube::kClassID);
        t.fw.Lifecycle().AddDataMapToWorld(map, t.Index());
        // A second owner entered by hand stands for another user of the map. With it the map must
        // outlive the driver; without it the map must go too.
        if (shared) ZGetOwnerList(map)->AddOwner(t.child);
        auto* driver = t.Add(new ZDriver("driver"), true);
        driver->map = map;
        const CZEntityAddr link(map), driverLink(driver);
        t.procs().RemoveProcessor(driver);
        EXPECT_EQ(driverLink.GetEntity(), nullptr);
        EXPECT_EQ(link.GetEntity() != nullptr, shared);
        // Undoes the ownership entered by hand above, before the world is taken down.
        if (shared) ZGetOwnerList(map)->RemoveOwnerAt(0);
    }
}

// A keyed pose driver that, like the real one, is rebound when it takes a
// new reference: it leaves its mixer, and a mixer nothing feeds any more is
// removed.
class ZKSDriver : public CZTestProcessorOf<zcid::kBaseKSAnimDriver>, public IZPoseDriverReference {
public:
    using CZTestProcessorOf::CZTestProcessorOf;
    // Taking a reference can delete the mixer that the caller may be walking at that moment, which
    // is the situation the retargeting test sets up. A second call finds the link empty and only
    // stores the new pose.
    void SetReference(CZEntity* pose) override {
        reference = pose;
        if (auto* old = static_cast<ZMixer*>(mixer.GetEntity())) {
            // The driver cuts its own link and outputs before the mixer can be removed, so it
            // keeps nothing that points to a deleted mixer.
            mixer.Detach();
            outputs.clear();
            DetachFromOutputEntity(old);
            // The mixer counts as unused once this reaches zero. With three drivers it goes 3, 2,
            // 1, 0, so only the last driver's call removes it.
            --old->contributors;
            // Read out while the mixer is still there, since the call below may delete it.
            CZEntity* target = old->pose;
            fw->Animation().RemoveUnusedPoseMixers(target);
        }
    }
    CZEntity* GetReference() const override { return reference; }
    void SetRelative(bool) override {}
    bool IsRelative() const override { return false; }
    CZEntityAddr mixer;
    CZEntity* reference = nullptr;
    IZFramework* fw = nullptr;
};

TEST(FrameworkProcessors, RetargetingGivesEveryKeyedDriverTheGroupsPoseWhileItsMixerGoes) {
    // The mixer vanishes during the last driver's turn, so one, two and three drivers put that
    // moment at different places in the walk.
    for (const int count : {1, 2, 3}) {
        SCOPED_TRACE(count);
        ZNested t;
        t.group->SetCompositeMode(1);
        auto* groupPose = dynamic_cast<CZFullKS*>(t.fw.Entities().CreateProperty(zcid::kFullKS));
        t.fw.Lifecycle().AddPropertyToWorld(groupPose, t.Index());
        t.group->SetKS(groupPose);
        // Keeps the group mixer in use, so that clearing unused mixers from the pose takes only
        // the keyed one.
        t.groupMixer->contributors = 1;
        auto* keyed = t.Add(new ZMixer("keyed"), true);
        keyed->SetTarget(t.pose, 2000);
        // Must match the number of drivers made below: set higher, the mixer would never reach
        // zero; set lower, it would go before the last driver had left.
        keyed->contributors = count;
        std::vector<ZKSDriver*> drivers;
        for (int i = 0; i < count; ++i) {
            auto* d = t.Add(new ZKSDriver("driver"), true);
            d->fw = &t.fw;
            d->Writes(keyed, zparam::kAny);
            // Both links are needed: Writes makes the mixer an output of the driver, and this one
            // is what SetReference follows to leave it.
            d->mixer.SetEntity(keyed);
            drivers.push_back(d);
        }
        const CZEntityAddr keyedLink(keyed);
        t.procs().RetargetMixerAnimDrivers(t.child, t.group);
        for (ZKSDriver* d : drivers) EXPECT_EQ(d->reference, groupPose);
        EXPECT_EQ(keyedLink.GetEntity(), nullptr) << "the mixer nothing feeds went";
    }
}

TEST(FrameworkProcessors, ProcessorsAddedWhileAStreamIsReadJoinQuietly) {
    ZNested t;
    // Set before the processor is added, as the flag has to be up when it joins the world.
    t.fw.Blocks().SetGraphStreamingFlag(true);
    auto* plain = t.Add(new CZTestProcessor("streamed"), true);
    plain->Writes(t.pose, zparam::kAny);
    // The processor is still entered at the end of the world's list; streaming holds back only the
    // update of the constraint.
    EXPECT_EQ(t.world->GetProcessors()[t.world->GetProcessors().GetCount() - 1], plain);
    EXPECT_EQ(t.cns->updates, 0) << "no group-constraint update while streaming";
    t.fw.Blocks().SetGraphStreamingFlag(false);
}

TEST(FrameworkProcessors, StartingAndStoppingTheClockTellsEachActionOnce) {
    ZBuiltFramework t;
    auto* a = new ZLinkedTestAction("a", zcid::kAction);
    auto* b = new ZLinkedTestAction("b", zcid::kAction);
    for (ZLinkedTestAction* x : {a, b}) t.fw.Lifecycle().AddAction(x, t.Index());
    CZClock* clock = t.fw.GetClock();
    // Time left pending from before the start must not be played: the 0.5 is expected to be 0 once
    // the clock runs.
    clock->AddPendingDelta(0.5f);
    t.fw.Processors().StartClock();
    EXPECT_TRUE(clock->IsPlaying());
    EXPECT_EQ(clock->GetPendingDelta(), 0.0f);
    // The clock is already playing, so this call must not reach the actions; each start count
    // stays at 1.
    t.fw.Processors().StartClock();
    EXPECT_EQ(a->clockStarts, 1);
    EXPECT_EQ(b->clockStarts, 1);
    t.fw.Processors().StopClock();
    t.fw.Processors().StopClock();
    EXPECT_FALSE(clock->IsPlaying());
    EXPECT_EQ(a->clockStops, 1);
    EXPECT_EQ(b->clockStops, 1);
}

}  // namespace framework_processors_test
