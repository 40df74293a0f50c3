// A whole ray-traced render of a 1024 x 768 view, its passes over TBB's
// workers: 64 waved patches of 3,200 triangles each (204,800 in all) that
// reflect one level, a box above them casting shadows from one point
// light, anti-aliasing mode 3 with 16 samples, light tracing off (it runs
// on one thread by design).
//   Yardstick/RenderOneWorker: the render in an arena of one thread.
//   Figure/RenderEightWorkers: the same render in an arena of eight
//     threads. At most 1/6 of the yardstick where 8 cores exist.
#include <benchmark/benchmark.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <memory>
#include <thread>

#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "host/framework/Framework.h"
#include "raytrace/MeshKdTree.h"
#include "raytrace/RTRenderer.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kPatches = 8;  // 8 x 8 meshes
constexpr int32_t kCells = 40;   // 2 x 40^2 = 3,200 triangles each

struct ZRenderWorkersScene {
    ZRenderWorkersScene() {
        ZSetMeshKdTreeBuilder(&builder);
        framework.Build();
        framework.GetParallelContext().Init(true);
        auto* w = dynamic_cast<CZWorld*>(fw().Entities().CreateObject(zcid::kWorld));
        fw().GetUniverse()->AddWorld(w);
        world = w;
        auto* defaultMaterial =
            dynamic_cast<CZMaterial*>(fw().Entities().CreateProperty(CZMaterial::kClassID));
        defaultMaterial->SetAnonymous(true);
        fw().Lifecycle().AddPropertyToWorld(defaultMaterial, world->GetWorldIndex());

        CZMaterial* shiny = Material({0.7f, 0.75f, 0.8f});
        shiny->SetEnvironmentLevel(1);
        for (int32_t py = 0; py < kPatches; ++py)
            for (int32_t px = 0; px < kPatches; ++px) {
                CZMeshSurface* patch = Mesh();
                WavePatch(*patch, px, py);
                Shape(patch, shiny,
                      {static_cast<float>((px - kPatches / 2) * kCells),
                       static_cast<float>((py - kPatches / 2) * kCells), 0.0f},
                      1.0f);
            }
        CZMeshSurface* box = Mesh();
        {
            CZGeometryLock lock(*box, zgeom::kRebuild);
            box->InsertVertices(8, 0);
            for (int32_t i = 0; i < 8; ++i)
                box->SetVertexPosition(i, {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                           static_cast<float>((i >> 2) & 1)});
            static constexpr int32_t kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            box->AddQuads(6);
            for (int32_t f = 0; f < 6; ++f)
                box->SetQuad(f, kFaces[f][0], kFaces[f][1], kFaces[f][2], kFaces[f][3], false);
        }
        Shape(box, Material({0.8f, 0.3f, 0.2f}), {-30.0f, -20.0f, 15.0f}, 40.0f);

        auto* light = dynamic_cast<CZPointLight*>(Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetRadius(600.0f);
        light->SetCastsShadows(true);
        light->SetDiffuseColorValue({1.0f, 0.95f, 0.9f, 1.0f});
        const_cast<CZFullKS*>(light->GetKS())->SetPosition({60.0f, 40.0f, 200.0f});

        cameraPose.SetPosition({0.0f, -260.0f, 220.0f});
        cameraPose.SetEuler({0.85f, 0.0f, 0.0f});
        camera.SetKS(&cameraPose);
        camera.SetFieldOfView(0.9f);
        camera.SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
        camera.SetNear(1.0f);
        camera.SetFar(2000.0f);

        renderer = std::make_unique<CZRTRenderer>();
        renderer->Init(&fw());
        CZRTRenderer& r = *renderer;
        r.SetLightTracing(false);
        r.SetShadows(true);
        r.SetReflectionDepth(1);
        r.SetAAMode(3);
        r.SetAASampleCount(16);
        r.SetView(kWidth, kHeight, &camera);
        ok = r.AreSamplePassesThreaded();
    }
    ~ZRenderWorkersScene() {
        renderer.reset();
        framework.Teardown();
        ZSetMeshKdTreeBuilder(nullptr);
    }
    CZFramework& fw() { return framework; }
    CZObject* Object(int32_t classId) {
        auto* pose = dynamic_cast<CZFullKS*>(fw().Entities().CreateProperty(CZFullKS::kClassID));
        fw().Lifecycle().AddPropertyToWorld(pose, world->GetWorldIndex());
        CZObject* o = fw().Entities().CreateObject(classId);
        o->SetKS(pose);
        fw().Lifecycle().AddObject(o, world->GetWorldIndex());
        world->InsertChild(o, world->GetChildCount());
        return o;
    }
    CZMeshSurface* Mesh() {
        auto* mesh = dynamic_cast<CZMeshSurface*>(fw().Entities().CreateDataMap(CZMeshSurface::kClassID));
        fw().Lifecycle().AddDataMapToWorld(mesh, world->GetWorldIndex());
        return mesh;
    }
    CZMaterial* Material(const CZVector3& rgb) {
        auto* m = dynamic_cast<CZMaterial*>(fw().Entities().CreateProperty(CZMaterial::kClassID));
        fw().Lifecycle().AddPropertyToWorld(m, world->GetWorldIndex());
        m->SetMainColorRGB({rgb.x, rgb.y, rgb.z, 1.0f});
        m->SetHighlightSize(1.0f);
        return m;
    }
    void Shape(CZMeshSurface* mesh, CZMaterial* material, const CZVector3& at, float scale) {
        auto* shape = dynamic_cast<CZShape*>(Object(CZShape::kClassID));
        const_cast<CZFullKS*>(shape->GetKS())->SetPosition(at);
        const_cast<CZFullKS*>(shape->GetKS())->SetScaleXYZ(scale, scale, scale);
        shape->SetGeometry(mesh);
        shape->SetMaterial(material, false);
    }
    static void WavePatch(CZMeshSurface& mesh, int32_t px, int32_t py) {
        CZGeometryLock lock(mesh, zgeom::kRebuild);
        const int32_t side = kCells + 1;
        mesh.InsertVertices(side * side, 0);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i) {
                const float gx = static_cast<float>(i + px * kCells),
                            gy = static_cast<float>(j + py * kCells);
                const float z = 2.0f * std::sin(0.11f * gx) * std::cos(0.07f * gy);
                mesh.SetVertexPosition(i + side * j, {static_cast<float>(i), static_cast<float>(j), z});
            }
        mesh.AddTriangles(2 * kCells * kCells);
        for (int32_t j = 0, t = 0; j < kCells; ++j)
            for (int32_t i = 0; i < kCells; ++i, t += 2) {
                const int32_t a = i + side * j;
                mesh.SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
            }
    }

    CZMeshKdTreeBuilder builder;
    CZFramework framework{false, false};
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
    bool ok = false;
};

ZRenderWorkersScene& Scene() {
    static ZRenderWorkersScene* scene = new ZRenderWorkersScene;
    return *scene;
}

// The whole render again: every pass's work stale, the trees kept.
void RenderIn(benchmark::State& state, int32_t workers) {
    ZRenderWorkersScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene not built");
        return;
    }
    CZRTRenderer& r = *s.renderer;
    tbb::task_arena arena(workers);
    // The trees and lights once, outside the timing.
    arena.execute([&] {
        r.Reset();
        int32_t result = r.Start(1 << 30, nullptr, 0);
        while (result == 10) result = r.Continue(1 << 30);
    });
    for (auto _ : state) {
        CZRTStaleFlags& f = r.GetFlags();
        f.lights = f.toneData = f.mainSamples = f.edges = f.antiAliasing = true;
        int32_t result = 0;
        arena.execute([&] {
            r.Reset();
            result = r.Start(1 << 30, nullptr, 0);
            while (result == 10) result = r.Continue(1 << 30);
        });
        if (result != 7) state.SkipWithError("render did not finish");
        benchmark::DoNotOptimize(r.GetImagePixels()[kWidth * kHeight]);
    }
    state.counters["cores"] = static_cast<double>(std::thread::hardware_concurrency());
}

void Yardstick_RenderOneWorker(benchmark::State& state) {
    RenderIn(state, 1);
}

void Figure_RenderEightWorkers(benchmark::State& state) {
    RenderIn(state, 8);
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.0 / 6.0;
}

}  // namespace

BENCHMARK(Yardstick_RenderOneWorker)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(Figure_RenderEightWorkers)->Unit(benchmark::kMillisecond)->Iterations(2);
