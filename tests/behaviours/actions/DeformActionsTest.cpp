// The bend and push actions on the built framework: a real mesh on a shape
// in the current world, the universe clock stepped by the real update
// scheduler and the deformers' progress by the manual millisecond clock.
// A table of runs counts the processors of each kind after execute, stop
// and finish; after every finish the vertices are the positions they had
// before the action ran. The parameters' clamps and the bend's axis index
// are checked against the rules one by one.
#include "behaviours/actions/DeformActions.h"

#include "foundation/runtime/Result.h"
#include "foundation/streams/IMemoryStream.h"
#include "framework/loop/UpdateScheduler.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/deformers/BendDeform.h"
#include "geometry/deformers/PushSurfaceDeform.h"
#include "geometry/model/Geometry.h"
#include "geometry/modifiers/CopyGeometry.h"
#include "platform/system/TimeSource.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/processing/UniverseEventHandler.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Clock.h"
#include "tests/framework/FrameworkTestSupport.h"
#include "tests/scene/processing/PDGTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

namespace deform_actions_test {

struct Heard : IZUniverseEventHandler {
    void OnUniverseEvent(CZEntity* e) override { events.push_back(e); }
    std::vector<CZEntity*> events;
};

// A shape in the current world whose geometry is a mesh of a column of
// points along y (or a particle system), the universe clock playing and
// the manual millisecond clock installed.
struct Scene {
    explicit Scene(int32_t geometryClass = zcid::kMeshSurface) {
        ZSetTimeSource(&wall);
        IZFramework& fw = built.fw;
        geometry = dynamic_cast<CZGeometry*>(fw.Entities().CreateDataMap(geometryClass));
        EXPECT_NE(geometry, nullptr);
        fw.WorldLists().AddDataMapToWorld(geometry, built.Index());
        if (geometryClass == zcid::kMeshSurface) {
            CZGeometryLock lock(*geometry, zgeom::kRebuild);
            geometry->InsertVertices(5, 0);
            for (int32_t i = 0; i < 5; ++i)
                geometry->SetVertexPosition(i, {0.25f * float(i % 2), float(i) - 1.0f, 0.5f});
        }
        pose = dynamic_cast<CZFullKS*>(fw.Entities().CreateProperty(zcid::kFullKS));
        fw.WorldLists().AddPropertyToWorld(pose, built.Index());
        shape = dynamic_cast<CZShape*>(fw.Entities().CreateObject(zcid::kShape));
        shape->SetKS(pose);
        shape->SetGeometry(geometry);
        built.fw.Lifecycle().AddObject(shape, built.Index());
        EXPECT_EQ(zr::kOk, built.world->InsertChild(shape, built.world->GetChildCount()));
        built.fw.GetClock()->SetPlaying(true);
        before = Positions();
    }
    ~Scene() {
        bend.Reset();
        push.Reset();
        ZSetTimeSource(nullptr);
    }
    template <typename A>
    A& Bind(A& action) {
        action.SetFramework(&built.fw);
        action.SetShape(shape);
        // The column's bent zone (the action's own length is 0: nothing bends).
        if constexpr (std::is_same_v<A, CZBendDeformAction>) action.SetLength(2.0f);
        return action;
    }
    std::vector<CZVector3> Positions() const {
        std::vector<CZVector3> out;
        for (const CZVertex& v : geometry->GetVertices()) out.push_back(v.position);
        return out;
    }
    int32_t Count(int32_t classId) const {
        int32_t n = 0;
        const auto& list = built.world->GetProcessors();
        for (int32_t i = 0; i < list.GetCount(); ++i)
            if (list[i] && list[i]->IsKindOf(classId)) ++n;
        return n;
    }
    // One timer tick of the real scheduler: seconds on both clocks.
    void Tick(float seconds) {
        wall.Advance(static_cast<uint32_t>(seconds * 1000.0f));
        built.fw.GetScheduler()->OnTimerTick(seconds, true);
    }
    // Gives the running bend a set angle (no pointer drags it here).
    void Angle(float a) {
        if (auto* d = dynamic_cast<CZBendDeform*>(bend.GetDeformer())) d->SetAngle(a);
    }
    bool Bent() const { return Positions() != before; }

    CZManualClock wall{10000};
    ZBuiltFramework built;
    CZGeometry* geometry = nullptr;
    CZFullKS* pose = nullptr;
    CZShape* shape = nullptr;
    std::vector<CZVector3> before;
    CZBendDeformAction bend;
    CZPushSurfaceAction push;
};

// Copy-geometry and deformer counts at the three moments of a run.
struct Counts {
    int32_t copies, deformers;
};

struct DeformRun {
    const char* name;
    std::function<void(Scene&)> setUp;    // before Execute
    std::function<void(Scene&)> execute;  // Execute and whatever follows it
    Counts afterExecute;
    std::function<void(Scene&)> stop;  // Stop (or what stands for it)
    Counts afterStop;
    std::function<void(Scene&)> finish;  // ticks until the action is idle
    Counts afterFinish;
    bool event;  // the deformer's finished event ends the run
};

void ExecuteAndBend(Scene& s) {
    s.bend.Execute(0.0f);
    s.Tick(0.1f);
    s.Angle(1.0f);
    s.Tick(0.5f);
    EXPECT_TRUE(s.Bent()) << "the bend shows while it runs";
}
void TickOut(Scene& s) {
    for (int i = 0; i < 40 && s.bend.GetDeformer(); ++i) s.Tick(0.1f);
}
void Nothing(Scene&) {}

TEST(DeformActions, ProcessorsAfterExecuteStopAndFinishAndTheShapeLeftAsItWas) {
    // clang-format off
    const DeformRun runs[] = {
        {"clock stopped", [](Scene& s) { s.built.fw.GetClock()->SetPlaying(false); },
         [](Scene& s) { s.bend.Execute(0.0f); }, {0, 0},
         [](Scene& s) { s.bend.Stop(); }, {0, 0}, Nothing, {0, 0}, false},
        {"release 0.5, finished event", Nothing, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.Stop(); }, {1, 1}, TickOut, {0, 0}, true},
        {"release 0 finishes at once", [](Scene& s) { s.bend.SetReleaseRate(0.0f); }, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.Stop(); }, {0, 0}, Nothing, {0, 0}, false},
        {"second execute", Nothing,
         [](Scene& s) { ExecuteAndBend(s); s.bend.Execute(0.0f); }, {1, 1},
         [](Scene& s) { s.bend.Stop(); s.bend.Execute(0.0f); }, {1, 1}, TickOut, {0, 0}, true},
        {"reset while deforming keeps the copy", Nothing, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.Reset(); }, {1, 0}, Nothing, {1, 0}, false},
        {"reset while releasing finishes", Nothing, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.Stop(); s.Tick(0.5f); s.bend.Reset(); }, {0, 0}, Nothing, {0, 0}, false},
        {"an existing copy-geometry writer", [](Scene& s) {
             s.geometry->CreateSeparatePositions();
             auto* copy = dynamic_cast<CZCopyGeometry*>(s.built.fw.Entities().CreateProcessor(zcid::kCopyGeometry));
             copy->SetTargetFromShape(s.shape);
             s.built.fw.WorldLists().AddProcessor(copy, true);
         }, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.Stop(); }, {1, 1}, TickOut, {0, 0}, true},
        {"a writer listed first survives", [](Scene& s) {
             // A processor that writes the vertices and reads nothing, as an
             // animation driver of the geometry does.
             auto* driver = new CZTestProcessor("driver");
             driver->SetFramework(&s.built.fw);
             driver->Writes(s.geometry, zparam::kAny);
             s.built.fw.WorldLists().AddProcessor(driver, false);
         }, ExecuteAndBend, {1, 1},
         [](Scene& s) { s.bend.SetReleaseRate(0.0f); s.bend.Stop(); }, {0, 0}, Nothing, {0, 0}, false},
    };
    // clang-format on
    for (const DeformRun& run : runs) {
        SCOPED_TRACE(run.name);
        Scene s;
        s.Bind(s.bend);
        run.setUp(s);
        const int32_t others = s.Count(CZTestProcessor::kClassID);
        run.execute(s);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), run.afterExecute.copies);
        EXPECT_EQ(s.Count(zcid::kBendDeform), run.afterExecute.deformers);
        run.stop(s);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), run.afterStop.copies);
        EXPECT_EQ(s.Count(zcid::kBendDeform), run.afterStop.deformers);
        CZProcessor* deformer = s.bend.GetDeformer();
        // Registered after the action's own handler: handlers hear an event
        // last registered first, so this one hears it before the action
        // finishes and the deformer goes.
        Heard heard;
        s.built.fw.Interaction().RegisterEventHandler(&heard);
        run.finish(s);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), run.afterFinish.copies);
        EXPECT_EQ(s.Count(zcid::kBendDeform), run.afterFinish.deformers);
        EXPECT_EQ(s.bend.GetDeformer(), nullptr);
        EXPECT_FALSE(s.bend.IsReleasing());
        EXPECT_EQ(s.Count(CZTestProcessor::kClassID), others) << "other writers stay";
        EXPECT_EQ(s.Positions(), s.before) << "the shape is left as it was";
        EXPECT_EQ(s.geometry->HasKeptPositions(), run.afterFinish.copies > 0);
        // The finished event came through the scheduler's tick, and the
        // action finished on it.
        EXPECT_EQ(heard.events, run.event ? std::vector<CZEntity*>{deformer} : std::vector<CZEntity*>{});
        s.built.fw.Interaction().UnregisterEventHandler(&heard);
    }
}

TEST(DeformActions, AParticleSystemGetsNoCopyAndAPushRunsLikeABend) {
    {
        Scene s(zcid::kParticleSystem);
        s.Bind(s.bend);
        s.bend.Execute(0.0f);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), 0);
        EXPECT_EQ(s.Count(zcid::kBendDeform), 1);
        EXPECT_FALSE(s.geometry->HasKeptPositions());
        s.bend.SetReleaseRate(0.0f);
        s.bend.Stop();
        EXPECT_EQ(s.Count(zcid::kBendDeform), 0);
    }
    {
        Scene s;
        s.Bind(s.push);
        s.push.SetValueA(0.7f);
        s.push.SetValueB(0.4f);
        s.push.SetValueC(0.3f);
        s.push.SetPushRate(0.25f);
        s.push.Execute(0.0f);
        auto* d = dynamic_cast<CZPushSurfaceDeform*>(s.push.GetDeformer());
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->GetDentRadius(), 0.7f);
        EXPECT_EQ(d->GetContactRadius(), 0.4f);
        EXPECT_EQ(d->GetDepth(), 0.3f);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), 1);
        EXPECT_EQ(s.Count(zcid::kPushSurfaceDeform), 1);
        s.Tick(0.5f);
        s.push.Stop();
        for (int i = 0; i < 40 && s.push.GetDeformer(); ++i) s.Tick(0.1f);
        EXPECT_EQ(s.Count(zcid::kPushSurfaceDeform), 0);
        EXPECT_EQ(s.Count(zcid::kCopyGeometry), 0);
        EXPECT_EQ(s.Positions(), s.before);
    }
}

TEST(DeformActions, TheBendHandsItsSettingsToTheDeformer) {
    Scene s;
    s.Bind(s.bend);
    s.bend.SetCentre({0.0f, -1.0f, 0.0f});
    s.bend.SetAxisIndex(0);
    s.bend.SetMinAngle(-1.0f);
    s.bend.SetMaxAngle(2.0f);
    s.bend.SetLength(3.0f);
    s.bend.Execute(0.0f);
    auto* d = dynamic_cast<CZBendDeform*>(s.bend.GetDeformer());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetCentre(), (CZVector3{0.0f, -1.0f, 0.0f}));
    EXPECT_NEAR(d->GetAxis().x, 1.0f, 1e-6f);
    EXPECT_EQ(d->GetMinAngle(), -1.0f);
    EXPECT_EQ(d->GetMaxAngle(), 2.0f);
    EXPECT_EQ(d->GetLength(), 3.0f) << "the action's length, not the box's";
    EXPECT_TRUE(d->IsBending());
    EXPECT_TRUE(d->IsActive());
}

TEST(DeformActions, ARecordKeepsItsValuesAndTheDeformerGetsSafeOnes) {
    // The bend's data part: the entity's name, then centre, axis (zero),
    // minimum above maximum, a negative length and rates outside [0, 1].
    std::vector<uint8_t> bytes{1, 'B', 0};
    for (float f : {0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 1.0f, -1.0f, 1.5f, -2.0f}) {
        uint8_t b[4];
        std::memcpy(b, &f, 4);
        bytes.insert(bytes.end(), b, b + 4);
    }
    Scene s;
    s.bend.SetFramework(&s.built.fw);
    CZIMemoryStream stream(bytes.data(), bytes.size());
    stream.SetVersion(5, 0, 7, 0);
    stream.SetPhase(2);
    ASSERT_EQ(s.bend.ReadData(stream), 7);
    EXPECT_EQ(stream.BytesRemaining(), 0);
    EXPECT_EQ(s.bend.GetMinAngle(), 3.0f);
    EXPECT_EQ(s.bend.GetMaxAngle(), 1.0f);
    EXPECT_EQ(s.bend.GetLength(), -1.0f);
    EXPECT_EQ(s.bend.GetBendRate(), 1.5f);
    EXPECT_EQ(s.bend.GetReleaseRate(), -2.0f);
    EXPECT_EQ(s.bend.GetAxis(), (CZVector3{0.0f, 0.0f, 0.0f}));
    s.bend.SetShape(s.shape);
    s.bend.Execute(0.0f);
    auto* d = dynamic_cast<CZBendDeform*>(s.bend.GetDeformer());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetLength(), 0.0f);
    // A running deformation is not what the action base calls running.
    EXPECT_FALSE(s.bend.IsRunning());
    s.Tick(0.1f);
    s.Angle(1.0f);
    s.Tick(0.5f);
    // The release rate the deformer got is 0: stopping finishes at once.
    s.bend.Stop();
    EXPECT_EQ(s.bend.GetDeformer(), nullptr);
    EXPECT_EQ(s.Count(zcid::kBendDeform), 0);
    EXPECT_EQ(s.Count(zcid::kCopyGeometry), 0);
}

TEST(DeformActions, ParameterClampsAndTheAxisIndex) {
    CZBendDeformAction bend;
    const float twoPi = 6.2831855f;
    bend.SetVct3(CZBendDeformAction::kAxisParam, 0, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(bend.GetAxis(), (CZVector3{0.0f, 0.0f, 1.0f})) << "a zero axis is ignored";
    bend.SetFloat(CZBendDeformAction::kMinAngleParam, 0, 10.0f);
    EXPECT_EQ(bend.GetMinAngle(), twoPi);
    bend.SetMinAngle(-twoPi);
    bend.SetFloat(CZBendDeformAction::kMaxAngleParam, 0, -10.0f);
    EXPECT_EQ(bend.GetMaxAngle(), -twoPi);
    bend.SetFloat(CZBendDeformAction::kLengthParam, 0, -2.0f);
    EXPECT_EQ(bend.GetLength(), 0.0f);
    bend.SetFloat(CZBendDeformAction::kBendRateParam, 0, 1.5f);
    EXPECT_EQ(bend.GetBendRate(), 1.0f);
    bend.SetFloat(CZBendDeformAction::kReleaseRateParam, 0, -0.5f);
    EXPECT_EQ(bend.GetReleaseRate(), 0.0f);

    // Written index -> stored axis -> index read back.
    struct Case {
        int32_t write;
        CZVector3 axis;
        int32_t read;
    };
    const Case cases[] = {
        {0, {1, 0, 0}, 0},  {1, {0, 1, 0}, 1},  {2, {0, 0, 1}, 2}, {3, {-1, 0, 0}, 3},
        {4, {0, -1, 0}, 4}, {5, {0, 0, -1}, 5}, {6, {1, 1, 1}, 6}, {7, {0, 0, 1}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.write);
        bend.SetAxis({0.0f, 1.0f, 0.0f});
        bend.SetLong(CZBendDeformAction::kAxisIndexParam, 0, c.write);
        EXPECT_EQ(bend.GetAxis(), c.axis);
        EXPECT_EQ(bend.GetLong(CZBendDeformAction::kAxisIndexParam, 0), c.read);
    }
    // 6 over an axis that is already none of the six changes nothing.
    bend.SetAxis({0.0f, 0.6f, 0.8f});
    bend.SetAxisIndex(6);
    EXPECT_EQ(bend.GetAxis(), (CZVector3{0.0f, 0.6f, 0.8f}));
    // Within 0.001 per component still names the axis.
    bend.SetAxis({0.0009f, -1.0f, 0.0f});
    EXPECT_EQ(bend.GetAxisIndex(), 4);
    bend.SetAxis({0.0011f, -1.0f, 0.0f});
    EXPECT_EQ(bend.GetAxisIndex(), 6);

    CZPushSurfaceAction push;
    push.SetFloat(CZPushSurfaceAction::kValueBParam, 0, 0.01f);
    EXPECT_EQ(push.GetValueB(), 0.1f);
    push.SetFloat(CZPushSurfaceAction::kValueAParam, 0, 0.05f);
    EXPECT_EQ(push.GetValueA(), 0.1f);
    push.SetFloat(CZPushSurfaceAction::kValueCParam, 0, -1.0f);
    EXPECT_EQ(push.GetValueC(), 0.0f);
    push.SetFloat(CZPushSurfaceAction::kPushRateParam, 0, std::nanf(""));
    EXPECT_EQ(push.GetPushRate(), 0.0f);
    EXPECT_EQ(push.GetParamType(CZPushSurfaceAction::kReleaseRateParam), CZValueKind::Float);
    EXPECT_EQ(bend.GetParamType(CZBendDeformAction::kCentreParam), CZValueKind::Vct3);
    EXPECT_EQ(bend.GetParamType(CZBendDeformAction::kAxisIndexParam), CZValueKind::Long);
    EXPECT_TRUE(bend.IsKindOf(173) && bend.IsKindOf(178) && bend.IsKindOf(5) && !bend.IsKindOf(177));
    EXPECT_TRUE(bend.IsEdgeFilterAllowed(2) && !bend.IsEdgeFilterAllowed(1));
    EXPECT_TRUE(bend.IsStopModeAllowed(2) && !bend.IsStopModeAllowed(4));
}

}  // namespace deform_actions_test
