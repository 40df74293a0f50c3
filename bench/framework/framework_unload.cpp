// Unloading a world through the framework against building it through the
// framework's services, in the same run.
//
//   Build/shapes20000    20,000 shapes, each with its own pose and mesh and
//                        one shared material, made, registered with the
//                        world and put under it (the yardstick)
//   Unload/shapes20000   the world unload of the same world (at most 1.5
//                        times Build)
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/materials/Material.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace {

constexpr int32_t kShapes = 20000;

// A built framework with one empty world.
std::unique_ptr<CZFramework> MakeFramework() {
    auto fw = std::make_unique<CZFramework>(false, false);
    fw->Build();
    auto* world = dynamic_cast<CZWorld*>(fw->Entities().CreateObject(zcid::kWorld));
    fw->GetUniverse()->AddWorld(world);
    return fw;
}

// The world's shapes, through the services a stream reader uses.
bool BuildShapes(CZFramework& fw) {
    CZWorld* world = fw.GetUniverse()->GetWorld(0);
    auto& life = fw.Lifecycle();
    auto* material = dynamic_cast<CZMaterial*>(life.CreateProperty(zcid::kMaterial));
    if (!material) return false;
    life.AddPropertyToWorld(material, 0);
    life.ReserveWorldObjects(kShapes, 0);
    life.ReserveWorldProperties(kShapes, 0);
    life.ReserveWorldDataMaps(kShapes, 0);
    for (int32_t i = 0; i < kShapes; ++i) {
        auto* pose = dynamic_cast<CZFullKS*>(life.CreateProperty(zcid::kFullKS));
        CZEntity* mesh = life.CreateDataMap(CZMeshSurface::kClassID);
        auto* shape = dynamic_cast<CZShape*>(life.CreateObject(zcid::kShape));
        if (!pose || !mesh || !shape) return false;
        pose->SetPositionXYZ(static_cast<float>(i), 0.0f, 0.0f);
        life.AddPropertyToWorld(pose, 0);
        life.AddDataMapToWorld(mesh, 0);
        shape->SetKS(pose);
        shape->SetGeometry(mesh);
        shape->SetMaterial(material, false);
        life.AddObject(shape, 0);
        (void)world->AppendChild(shape);  // the bench's own tree: a fresh object, never refused
    }
    return world->GetObjects().GetCount() == kShapes;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

void Build(benchmark::State& state) {
    for (auto _ : state) {
        auto fw = MakeFramework();
        const auto start = std::chrono::steady_clock::now();
        const bool built = BuildShapes(*fw);
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
        if (!built) {
            state.SkipWithError("the shapes were not built");
            return;
        }
        fw->Teardown();
    }
}

void Unload(benchmark::State& state, int32_t yardstick, double limit) {
    for (auto _ : state) {
        auto fw = MakeFramework();
        if (!BuildShapes(*fw)) {
            state.SkipWithError("the shapes were not built");
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        fw->UnloadWorld(0);
        state.SetIterationTime(Seconds(start, std::chrono::steady_clock::now()));
        if (fw->GetUniverse()->GetWorldCount() != 0) {
            state.SkipWithError("the world is still there");
            return;
        }
        fw->Teardown();
    }
    state.counters["yardstick"] = yardstick;
    state.counters["limit"] = limit;
}

// Run order (the yardstick counters name these indexes).
const int kRegistered = [] {
    const auto ms = benchmark::kMillisecond;
    benchmark::RegisterBenchmark("Build/shapes20000", Build)->UseManualTime()->Unit(ms);            // 0
    benchmark::RegisterBenchmark("Unload/shapes20000", Unload, 0, 1.5)->UseManualTime()->Unit(ms);  // 1
    return 0;
}();

}  // namespace
