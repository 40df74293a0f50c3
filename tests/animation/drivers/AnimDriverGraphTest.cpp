// Drivers and mixers in a built framework's dependency graph, ticked on the
// universe clock by hand, for what a stream cannot hold (every target's value
// tick by tick is AnimDriverStreamTest's, from a stream): switching relative
// on in play, two mixers on one pose running in priority order, the
// framework's rebinding moving a driver to the mixer of its priority and
// dropping the emptied one, and deleting what a playing driver reads or
// writes removing the driver.
#include "animation/drivers/AnimDrivers.h"
#include "host/PluginClasses.h"
#include "scene/entity/EntityAddr.h"
#include "scene/materials/Material.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/animation/AnimMapTestSupport.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

namespace anim_driver_graph_test {

// The hook is global to the process. It is set while this object lives and cleared to null
// afterwards, not put back to an earlier value, so two of these must not overlap.
struct ZClassHook {
    ZClassHook() { ZSetFrameworkClassHook(&ZRegisterPluginClasses); }
    ~ZClassHook() { ZSetFrameworkClassHook(nullptr); }
};

// A built framework holding one object and its pose, with helpers to attach drivers and step the
// graph. Nothing runs between ticks, so a test sees just the updates it asks for.
struct ZAnimWorld {
    ZAnimWorld() {
        object = f.AddObject("animated");
        pose = NewPose();
        object->SetKS(pose);
    }
    CZFullKS* NewPose() {
        auto* p = dynamic_cast<CZFullKS*>(f.fw.Entities().CreateProperty(zcid::kFullKS));
        f.fw.Lifecycle().AddPropertyToWorld(p, f.Index());
        return p;
    }
    CZClock* Clock() { return f.fw.GetClock(); }
    // A pose driver on the mixer of its priority (or the one given).
    template <class D, class Map>
    D* PoseDriver(Map* map, int32_t mixerPriority = 0) {
        // The driver gets its time source, map and mixer before its ports are linked, and joins
        // the world last, when it is complete. A priority of 0 means the driver's own, and any
        // other value places it on that mixer instead.
        auto* d = dynamic_cast<D*>(f.fw.Entities().CreateProcessor(D::kClassID));
        d->SetTimeSource(Clock(), CZClock::kTimeParam);
        d->SetAnimMap(map);
        CZProcessor* mixer =
            f.fw.Animation().GetPoseMixer(pose, mixerPriority ? mixerPriority : d->GetPriority(), true);
        d->SetOutputMixer(mixer, true);
        d->LinkInputsOutputs();
        f.fw.Lifecycle().AddProcessorToWorld(d, f.Index(), true);
        return d;
    }
    void Tick(float t) {
        // Time is set directly and the graph run once, so results do not depend on real time and a
        // test can jump to any moment.
        Clock()->SetTimeParam(t);
        f.fw.Scheduler().RunGraphUpdate();
    }
    CZPoseMixer* Mixer(int32_t priority) {
        // Looks the mixer up without creating it, so null means that no mixer of that priority
        // exists.
        return static_cast<CZPoseMixer*>(f.fw.Animation().GetPoseMixer(pose, priority, false));
    }

    // The hook comes before the framework because members are built in order and destroyed in
    // reverse. It is in place while the framework is built and is cleared after the framework is
    // gone.
    ZClassHook hook;
    ZBuiltFramework f;
    CZObject* object = nullptr;
    CZFullKS* pose = nullptr;
};

// Maps outlive the framework that plays them (declared first).
struct ZMaps {
    std::unique_ptr<CZKeyedAnimMap_Vct3> position =
        zanimtest::ZVct3Map({0.0f, 4.0f}, {{0.0f, 0.0f, 0.0f}, {4.0f, 8.0f, 12.0f}}, 0.0f);
};

TEST(AnimDriverGraph, RelativeNeedsAReferenceAndReadsItsScale) {
    // Both keys hold 2, so the driven scale does not depend on the time and just the reference's
    // part shows in the result.
    auto twos = zanimtest::ZVct3Map({0.0f, 4.0f}, {{2.0f, 2.0f, 2.0f}, {2.0f, 2.0f, 2.0f}}, 0.0f);
    ZAnimWorld w;
    CZFullKS* reference = w.NewPose();
    reference->SetScale({0.5f, 1.0f, 3.0f});
    auto* d = w.PoseDriver<CZKSSclAnimDriver>(twos.get());
    d->SetBool(zdriverparam::kRelative, true);
    EXPECT_FALSE(d->IsRelative()) << "relative needs a reference";
    EXPECT_FALSE(d->IsParamWritable(zdriverparam::kRelative));
    d->SetReference(reference);
    d->SetBool(zdriverparam::kRelative, true);
    EXPECT_TRUE(d->IsRelative());
    EXPECT_EQ(d->GetInputCount(), 3);
    // Relative adds a third input, the reference's scale, so the graph knows that the driver
    // depends on it.
    EXPECT_EQ(ZGetInputPort(*d, 2).id, CZFullKS::kScale);
    w.Tick(1.0f);
    // The reference scales the driven value axis by axis: 2 * 0.5 = 1, 2 * 1 = 2 and 2 * 3 = 6.
    EXPECT_EQ(w.pose->GetScale(), (CZVector3{1.0f, 2.0f, 6.0f})) << "switched on in play";
    d->SetReference(nullptr);
    EXPECT_FALSE(d->IsRelative()) << "clearing the reference turns relative off";
}

TEST(AnimDriverGraph, AHigherMixerRunsLastOverridingAbsoluteAndAddingAdditive) {
    auto about = [](float degrees) {
        const float half = 0.5f * degrees * static_cast<float>(M_PI) / 180.0f;
        // A rotation about z by the given angle, which a quaternion stores as the cosine and sine
        // of half of it. Both keys are the same, so the map holds still over time.
        const CZQuat q{std::cos(half), 0.0f, 0.0f, std::sin(half)};
        return zanimtest::ZOriMap({0.0f, 4.0f}, {q, q}, 1.0f);
    };
    auto thirty = about(30.0f), sixty = about(60.0f), ten = about(10.0f);
    ZAnimWorld w;
    w.PoseDriver<CZKSOriAnimDriver>(thirty.get(), 2000);  // placed on the lower mixer
    auto* over = w.PoseDriver<CZKSOriAnimDriver>(sixty.get());
    auto* add = w.PoseDriver<CZKSOriAnimDriver>(ten.get());
    add->SetAdditive(true);
    EXPECT_EQ(ZGetOutputPort(*add, 0).id, zmixer::kOrientationAdd) << "the additive channel";
    EXPECT_EQ(add->GetInputCount(), 3);
    EXPECT_EQ(ZGetInputPort(*add, 2).entity, w.Mixer(5000)) << "it reads the absolute channel";
    EXPECT_EQ(ZGetInputPort(*add, 2).id, zmixer::kOrientation);
    auto degrees = [&] {
        CZVector3 axis;
        float angle = 0.0f;
        w.pose->GetOrientation().GetAxisAngle(axis, angle);
        // Multiplying by the axis's z gives the angle a sign, so a turn the other way about z
        // would not pass for the expected one.
        return angle * axis.z * 180.0f / static_cast<float>(M_PI);
    };
    w.Tick(1.0f);
    // The 60 on the 5000 mixer replaces the 30 from the 2000 mixer, then 10 is added: 70. Adding
    // all three would give 100.
    EXPECT_NEAR(degrees(), 70.0f, 1e-3f) << "absolute overrides, additive adds";
    // The 5000 mixer comes after the 2000 one in the graph's order.
    const CZPDG* graph = w.f.fw.GetGraph();
    int low = -1, high = -1, i = 0;
    for (const CZPDGNode* n = graph->GetFirstInOrder(); n; n = n->GetNextInOrder(), ++i) {
        if (n->GetProcessor() == w.Mixer(2000)) low = i;
        if (n->GetProcessor() == w.Mixer(5000)) high = i;
    }
    // Both start at -1, so these two checks also prove that both mixers were found in the graph's
    // order.
    EXPECT_GE(low, 0);
    EXPECT_GT(high, low);
    w.f.fw.Processors().DisableProcessor(over);
    w.Tick(2.0f);
    // With the absolute driver disabled, the 30 from the lower mixer comes through and the
    // additive 10 goes on top of it.
    EXPECT_NEAR(degrees(), 40.0f, 1e-3f) << "additive on the 2000 result";
    EXPECT_EQ(w.f.fw.Animation().GetPoseMixer(w.pose, 1000, true)->GetInputCount(), 1);
}

TEST(AnimDriverGraph, RebindingMovesADriverToItsPriorityAndDropsTheEmptiedMixer) {
    ZMaps maps;
    ZAnimWorld w;
    // Placed on the 5000 mixer on purpose, although its own priority is 2000, so that rebinding
    // has something to move.
    auto* d = w.PoseDriver<CZKSPosAnimDriver>(maps.position.get(), 5000);
    ASSERT_NE(w.Mixer(5000), nullptr);
    EXPECT_EQ(w.Mixer(2000), nullptr);
    w.f.fw.Animation().RebindProcessorMixers(d);
    ASSERT_NE(w.Mixer(2000), nullptr);
    EXPECT_EQ(d->GetOutputMixer(), w.Mixer(2000));
    EXPECT_EQ(w.Mixer(5000), nullptr) << "the emptied mixer is gone";
    w.Tick(1.0f);
    EXPECT_EQ(w.pose->GetPosition(), (CZVector3{1.0f, 2.0f, 3.0f}));
}

TEST(AnimDriverGraph, DeletingWhatAPlayingDriverUsesRemovesTheDriver) {
    enum What { kMap, kTimeSource, kReference, kPose };
    for (What what : {kMap, kTimeSource, kReference, kPose}) {
        SCOPED_TRACE(what);
        ZAnimWorld w;
        // The map is released from its unique_ptr because it is handed to the framework, and one
        // case below deletes it there. Keeping both owners would delete it twice.
        auto* map =
            zanimtest::ZVct3Map({0.0f, 4.0f}, {{0.0f, 0.0f, 0.0f}, {4.0f, 4.0f, 4.0f}}, 0.0f).release();
        map->SetFramework(&w.f.fw);
        w.f.fw.Lifecycle().AddDataMapToWorld(map, w.f.Index());
        auto* source = dynamic_cast<CZMaterial*>(w.f.fw.Entities().CreateProperty(zcid::kMaterial));
        w.f.fw.Lifecycle().AddPropertyToWorld(source, w.f.Index());
        source->SetFloat(CZMaterial::kTransparency, 0, 0.5f);
        CZFullKS* reference = w.NewPose();
        auto* d = w.PoseDriver<CZKSPosAnimDriver>(map);
        // The material's transparency serves as the time. It is 0.5, so the driver gives 0.5 on
        // each axis although the clock stands at 1.
        d->SetTimeSource(source, CZMaterial::kTransparency);
        d->SetReference(reference);
        d->SetRelative(true);
        w.Tick(1.0f);
        EXPECT_EQ(w.pose->GetPosition(), (CZVector3{0.5f, 0.5f, 0.5f}));
        // Taken while the driver exists. The address gives null once the driver is deleted, where
        // a plain pointer would dangle.
        const CZEntityAddr driver(d);
        switch (what) {
            case kMap:
                w.f.fw.Entities().DeleteDataMap(map);
                break;
            case kTimeSource:
                w.f.fw.Entities().DeleteProperty(source);
                break;
            case kReference:
                w.f.fw.Entities().DeleteProperty(reference);
                break;
            case kPose:
                // The object gives up the pose before the pose is deleted, and the test's own
                // pointer is cleared afterwards.
                w.object->SetKS(nullptr);
                w.f.fw.Entities().DeleteProperty(w.pose);
                w.pose = nullptr;
                break;
        }
        EXPECT_EQ(driver.GetEntity(), nullptr);
        w.Tick(2.0f);  // the graph runs on without it
    }
}

}  // namespace anim_driver_graph_test
