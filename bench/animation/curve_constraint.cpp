// Beads of a curve constraint in steady state against the curve's
// closest-point search alone, for the same poses.
//   Yardstick/ClosestControlParams: GetControlParamAtPoint for the positions
//     of 50 beads on a waved curve of 1,000 control points.
//   Figure/Beads50: one evaluation of the curve constraint holding those 50
//     beads apart (multi-object mode, object collision on, nothing moved
//     since the last evaluation); at most 1.5x the yardstick.
#include "animation/AnimationClassIds.h"
#include "animation/constraints/CurveCns.h"
#include "animation/drivers/PoseMixer.h"
#include "framework/hub/Framework.h"
#include "geometry/GeometryClassIds.h"
#include "geometry/curves/SubdivCurve.h"
#include "host/PluginClasses.h"
#include "scene/objects/CompositeObject.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/NullObject.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kControlPoints = 1000;
constexpr int32_t kBeads = 50;

// A child with a box of its own.
class ZBenchBead : public CZNullObject {
public:
    ZBenchBead() {
        box.SetEmpty();
        box.AddPoint({-0.25f, -0.25f, -0.25f});
        box.AddPoint({0.25f, 0.25f, 0.25f});
    }
    const CZBox3D* GetLocalBBox() override { return &box; }
    CZBox3D box;
};

// A built framework with a world holding the curve and the composite of
// beads, and the constraint between them, evaluated into its steady state.
struct ZBeadScene {
    ZBeadScene() {
        ZSetFrameworkClassHook(&ZRegisterPluginClasses);
        fw = std::make_unique<CZFramework>(false, false);
        fw->Build();
        ZSetFrameworkClassHook(nullptr);
        auto& life = fw->Lifecycle();
        world = dynamic_cast<CZWorld*>(life.CreateObject(zcid::kWorld));
        fw->GetUniverse()->AddWorld(world);
        const int32_t w = world->GetWorldIndex();

        curve = dynamic_cast<CZSubdivCurve*>(life.CreateDataMap(zcid::kSubdivCurve));
        life.AddDataMapToWorld(curve, w);
        for (int32_t i = 0; i < kControlPoints; ++i) {
            const float x = static_cast<float>(i);
            curve->AppendControlPoint({x, 2.0f * std::sin(0.05f * x), 0.5f * std::cos(0.11f * x)});
        }
        auto* rail = dynamic_cast<CZShape*>(life.CreateObject(zcid::kShape));
        rail->SetKS(NewPose(w, {0.0f, 0.0f, 0.0f}));
        rail->SetGeometry(curve);
        life.AddObject(rail, w);
        (void)world->AppendChild(rail);  // the bench's own tree: a fresh object, never refused

        group = dynamic_cast<CZCompositeObject*>(life.CreateObject(zcid::kCompositeObject));
        group->SetKS(NewPose(w, {0.0f, 0.0f, 0.0f}));
        life.AddObject(group, w);
        (void)world->AppendChild(group);  // the bench's own tree: a fresh object, never refused
        for (int32_t i = 0; i < kBeads; ++i) {
            auto* bead = new ZBenchBead;
            bead->SetFramework(fw.get());
            const float x = 3.0f + 19.5f * static_cast<float>(i);
            bead->SetKS(NewPose(w, curve->GetPointAtControlParam(x)));
            life.AddObject(bead, w);
            (void)group->AppendChild(bead);  // the bench's own tree: a fresh object, never refused
            beads.push_back(bead);
        }

        cns = dynamic_cast<CZCurveCns*>(life.CreateProcessor(zcid::kCurveCns));
        cns->Setup(group->GetKS(), rail, fw->Animation().GetPoseMixer(group->GetKS(), 2000, true));
        life.AddProcessorToWorld(cns, w, true);
        cns->SetMultiObject(true);
        cns->SetObjectCollision(true);
        for (int32_t k = 0; k < 3; ++k) Step();
    }
    CZFullKS* NewPose(int32_t w, const CZVector3& at) {
        auto* pose = dynamic_cast<CZFullKS*>(fw->Lifecycle().CreateProperty(zcid::kFullKS));
        fw->Lifecycle().AddPropertyToWorld(pose, w);
        pose->SetPosition(at);
        return pose;
    }
    // The constraint, then each bead's mixer.
    // The answers are not what is timed: the scene is built so that every
    // bead has its links, and the mixer always answers 7.
    void Step() {
        (void)cns->Evaluate();
        for (int32_t i = 0; i < cns->GetBeadCount(); ++i)
            if (CZPoseMixer* mixer = cns->GetBead(i)->Mixer()) (void)mixer->Evaluate();
    }
    std::unique_ptr<CZFramework> fw;
    CZWorld* world = nullptr;
    CZSubdivCurve* curve = nullptr;
    CZCompositeObject* group = nullptr;
    std::vector<CZObject*> beads;
    CZCurveCns* cns = nullptr;
};

ZBeadScene& Scene() {
    static ZBeadScene scene;
    return scene;
}

// 0
void Yardstick_ClosestControlParams(benchmark::State& state) {
    ZBeadScene& s = Scene();
    const CZFullKS* curvePose = s.cns->GetCurvePose();
    for (auto _ : state) {
        for (const CZObject* bead : s.beads) {
            CZVector3 local;
            curvePose->InverseTransformPoint(bead->GetKS()->GetPosition(), local);
            benchmark::DoNotOptimize(s.curve->GetControlParamAtPoint(local));
        }
    }
}
BENCHMARK(Yardstick_ClosestControlParams)->Unit(benchmark::kMicrosecond);

// 1
void Figure_Beads50(benchmark::State& state) {
    ZBeadScene& s = Scene();
    for (auto _ : state) benchmark::DoNotOptimize(s.cns->Evaluate());
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.5;
}
BENCHMARK(Figure_Beads50)->Unit(benchmark::kMicrosecond);

}  // namespace
