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

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/math/RTSurfacePoint.h"
#include "foundation/runtime/ClassIds.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "raytrace/MeshKdTree.h"
#include "raytrace/RTRenderer.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/world/World.h"
#include "host/framework/Framework.h"
#include "tests/raytrace/RTWorldTestSupport.h"

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kGrid = 224;  // 2 x 224^2 = 100,352 triangles

struct ZMainPassScene {
    ZMainPassScene() {
        // The builder the plug-in registers at load.
        ZSetMeshKdTreeBuilder(&builder);
        framework.Build();
        world = zrtworld::AddWorld(fw());
        renderer = zrtworld::MakeRenderer(fw());

        // The grid, centred on the origin.
        auto* grid = Mesh();
        {
            CZGeometryLock lock(*grid, zgeom::kRebuild);
            const int32_t side = kGrid + 1;
            grid->InsertVertices(side * side, 0);
            for (int32_t j = 0; j < side; ++j)
                for (int32_t i = 0; i < side; ++i) {
                    const float z = 0.3f * std::sin(0.11f * static_cast<float>(i)) *
                                    std::cos(0.07f * static_cast<float>(j));
                    grid->SetVertexPosition(i + side * j, {static_cast<float>(i - kGrid / 2),
                                                           static_cast<float>(j - kGrid / 2), z});
                }
            grid->AddTriangles(2 * kGrid * kGrid);
            for (int32_t j = 0, t = 0; j < kGrid; ++j)
                for (int32_t i = 0; i < kGrid; ++i, t += 2) {
                    const int32_t a = i + side * j;
                    grid->SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
                }
        }
        Shape(grid, {0.0f, 0.0f, 0.0f}, 1.0f);
        auto* box = Mesh();
        {
            CZGeometryLock lock(*box, zgeom::kRebuild);
            box->InsertVertices(8, 0);
            for (int32_t i = 0; i < 8; ++i)
                box->SetVertexPosition(i, {static_cast<float>(i & 1), static_cast<float>((i >> 1) & 1),
                                           static_cast<float>((i >> 2) & 1)});
            // The unit cube's six faces, wound outward.
            static constexpr int32_t kFaces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
            box->AddQuads(6);
            for (int32_t f = 0; f < 6; ++f)
                box->SetQuad(f, kFaces[f][0], kFaces[f][1], kFaces[f][2], kFaces[f][3], false);
        }
        Shape(box, {-20.0f, -10.0f, 8.0f}, 30.0f);

        auto* light = dynamic_cast<CZPointLight*>(Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetRadius(300.0f);
        light->SetDiffuseColorValue({1.0f, 0.95f, 0.9f, 1.0f});
        const_cast<CZFullKS*>(light->GetKS())->SetPosition({40.0f, 30.0f, 120.0f});

        cameraPose.SetPosition({0.0f, -150.0f, 150.0f});
        cameraPose.SetEuler({0.78f, 0.0f, 0.0f});
        camera.SetKS(&cameraPose);
        camera.SetOrthographic(false);
        camera.SetFieldOfView(0.9f);
        camera.SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
        camera.SetNear(1.0f);
        camera.SetFar(1000.0f);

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
    ~ZMainPassScene() {
        renderer->UnlockMeshes();
        renderer.reset();
        framework.Teardown();
        ZSetMeshKdTreeBuilder(nullptr);
    }
    CZFramework& fw() { return framework; }
    CZObject* Object(int32_t classId) { return zrtworld::AddObject(fw(), world, classId); }
    CZMeshSurface* Mesh() { return zrtworld::AddMesh(fw(), world); }
    void Shape(CZMeshSurface* mesh, const CZVector3& at, float scale) {
        CZMaterial* m = zrtworld::AddMaterial(fw(), world);
        m->SetMainColorRGB({0.8f, 0.7f, 0.6f, 1.0f});
        m->SetHighlightSize(1.0f);
        CZShape* shape = zrtworld::AddShape(fw(), world, mesh, m);
        const_cast<CZFullKS*>(shape->GetKS())->SetPosition(at);
        const_cast<CZFullKS*>(shape->GetKS())->SetScaleXYZ(scale, scale, scale);
    }

    CZMeshKdTreeBuilder builder;
    CZFramework framework{false, false};
    CZWorld* world = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    std::unique_ptr<CZRTRenderer> renderer;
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
