// The ray tracer's main sample pass over a 1024 x 768 view of a waved grid
// of 100,352 triangles with a box above it, lit by one shadow-casting
// point light, on one thread.
//   Yardstick/PrimaryAndShadowRays: the same primary rays (one per pixel,
//     tile by tile) cast through the scene and mesh kd-trees, and for each
//     hit one shadow ray towards the light, nothing else.
//   Figure/MainPass: the renderer's main pass over every tile with its
//     samples stale: primaries, hit attributes, shadows, shading, tone
//     mapping and the 8-bit pixels. At most 2x the yardstick.
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/math/RTSurfacePoint.h"
#include "bench/RTBenchWorld.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kGrid = 224;  // 2 x 224^2 = 100,352 triangles

struct ZMainPassScene : zbench::ZRTBenchWorld {
    ZMainPassScene() : ZRTBenchWorld(false) {
        MakeRenderer();

        // The grid, centred on the origin.
        CZMeshSurface* grid = Mesh();
        zbench::FillWavedGrid(*grid, kGrid, 0.3f, -kGrid / 2);
        Shape(grid, Material({0.8f, 0.7f, 0.6f}), {0.0f, 0.0f, 0.0f}, 1.0f);
        CZMeshSurface* box = Mesh();
        zbench::FillUnitBox(*box);
        Shape(box, Material({0.8f, 0.7f, 0.6f}), {-20.0f, -10.0f, 8.0f}, 30.0f);

        PointLight({40.0f, 30.0f, 120.0f}, 300.0f);
        AimCamera({0.0f, -150.0f, 150.0f}, 0.78f, 1000.0f, kWidth, kHeight, false);

        CZRTRenderer& r = *renderer;
        r.SetLightTracing(false);
        r.SetView(kWidth, kHeight, &camera);
        zrtworld::SyncShapes(r);
        const CZKdBuildSettings meshSettings = ZKdMeshSettings();
        for (int32_t i = 0; i < r.GetMeshCount(); ++i)
            r.GetMesh(i).mesh->SetKdTreeSettings(true, &meshSettings, nullptr, nullptr);
        r.UpdateSceneTree();
        zrtworld::SyncLights(r);
        ok = r.SetupImageFrame() && r.GetShapeCount() == 2 && r.GetLightCount() == 1;
        r.LockMeshes();
        // Tone data from one pass of the tone samples, as the tone step
        // leaves it.
        r.Reset();
        while (r.GetState() < 5) r.Advance();
        r.RunToneDataStep();
        ok = ok && r.GetLuminanceStats().GetCount() > 100;
    }
    ~ZMainPassScene() { renderer->UnlockMeshes(); }

    bool ok = false;
};

ZMainPassScene& Scene() {
    static ZMainPassScene* scene = new ZMainPassScene;
    return *scene;
}

void Yardstick_PrimaryAndShadowRays(benchmark::State& state) {
    ZMainPassScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene not built");
        return;
    }
    CZRTRenderer& r = *s.renderer;
    CZRTThreadTraversal& traversal = r.GetCallerTraversal();
    traversal.Bind(nullptr);
    traversal.data.Reserve(traversal.context, ZKdSceneSettings(r.GetShapeCount()), ZKdMeshSettings());
    const CZRTLight& light = *r.GetLight(0);
    std::vector<CZRTRay> rays(64);
    int64_t hits = 0, lit = 0;
    for (auto _ : state) {
        hits = lit = 0;
        for (int32_t t = 0; t < r.GetTileCount(); ++t) {
            CZRTTile tile;
            r.GetTile(t, tile);
            const int32_t n = r.MakePixelRays(tile, rays.data());
            for (int32_t i = 0; i < n; ++i) {
                CZRTHit hit;
                if (!r.GetSceneTree().IntersectClosest(rays[i], false, traversal.data, hit)) continue;
                ++hits;
                CZRTSurfacePoint point;
                point.position = rays[i].origin + rays[i].direction * rays[i].tMax;
                CZRTRay shadow;
                if (!light.MakeShadowRay(point, r.GetSceneTolerance(), false, shadow)) continue;
                shadow.lastHitShape = hit.shape;
                shadow.skipFace = hit.faceId;
                CZRTHit blocker;
                if (!r.GetSceneTree().IntersectAny(shadow, hit.shape, traversal.data, blocker)) ++lit;
            }
        }
        benchmark::DoNotOptimize(lit);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["lit"] = static_cast<double>(lit);
}

void Figure_MainPass(benchmark::State& state) {
    ZMainPassScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene not built");
        return;
    }
    CZRTRenderer& r = *s.renderer;
    CZRTTaskData_RayTracing& data = r.GetCallerSampleData();
    CZRTThreadTraversal& traversal = r.GetCallerTraversal();
    for (auto _ : state) {
        r.GetFlags().mainSamples = true;
        r.TraceMainTiles(0, r.GetTileCount(), data, traversal);
        benchmark::DoNotOptimize(r.GetImagePixels()[kWidth * kHeight]);
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 2.0;
}

}  // namespace

BENCHMARK(Yardstick_PrimaryAndShadowRays)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(Figure_MainPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
