// The light tracer in a closed room of 10^5 triangles (six tessellated walls
// and a few boxes, white of roughness 1) lit by one point light.
//   Figure/TracePhotons: 10^5 photons emitted and traced through up to four
//     bounces into the grid on one thread, against, in the same iteration, a bare loop of
//     CZKdTree::IntersectClosest over exactly the rays the tracer cast (the
//     tracer is deterministic: they are recorded once, in a run before the
//     measurements). The median of the iterations' ratios; at most 2.
#include "foundation/math/RTRay.h"
#include "framework/hub/Framework.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "raytrace/renderer/RTRenderer.h"
#include "raytrace/trees/MeshKdTree.h"
#include "scene/materials/Material.h"
#include "scene/objects/Camera.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Light.h"
#include "scene/objects/Shape.h"
#include "scene/stream/SceneClassIds.h"
#include "scene/world/Universe.h"
#include "scene/world/World.h"
#include "tests/raytrace/RTWorldTestSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

// Builds a room through the framework, lets the renderer make its shape, light and tree data, and
// times the light tracer against plain scene-tree queries. The constructor runs one untimed Trace
// with a ray log attached, and BareQueries later replays that log, so both sides work on the same
// rays. The scene, the scratch data and the recorded rays live in one room object, built on first
// use. If a setup check fails, ok is false and the benchmark is skipped.
constexpr int32_t kWallQuads = 90;  // 6 x 90 x 90 x 2 = 97,200 triangles
constexpr uint32_t kPhotons = 100000;

struct ZLightTracingRoom {
    ZLightTracingRoom() {
        // The builder the plug-in registers at load.
        ZSetMeshKdTreeBuilder(&builder);
        fw.Build();
        world = zrtworld::AddWorld(fw);
        material = zrtworld::AddMaterial(fw, world);
        material->SetMainColorRGB({0.8f, 0.8f, 0.8f, 1.0f});
        material->SetHighlightSize(1.0f);

        Shape(Room(), {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f});
        // Boxes standing on the floor.
        const float boxes[][6] = {
            {-6, -6, -10, 3, 3, 4}, {4, -8, -10, 4, 2, 6}, {-7, 5, -10, 2, 2, 9}, {5, 5, -10, 3, 3, 2}};
        // The cube spans [0, 1], so the position is a box's low corner and the scale its size: the
        // first reaches from (-6, -6, -10) to (-3, -3, -6).
        for (const auto& b : boxes) Shape(Cube(), {b[0], b[1], b[2]}, {b[3], b[4], b[5]});
        auto* light = dynamic_cast<CZLight*>(Object(zcid::kPointLight));
        light->SetIntensity(1.0f);
        light->SetDiffuseColorValue({1.0f, 0.9f, 0.8f, 1.0f});
        static_cast<CZPointLight*>(light)->SetRadius(30.0f);
        const_cast<CZFullKS*>(light->GetKS())->SetPosition({1.0f, 0.5f, 6.0f});

        renderer.Init(&fw);
        cameraPose.SetPosition({0.0f, 0.0f, 9.0f});
        camera.SetKS(&cameraPose);
        renderer.SetView(64, 64, &camera);
        renderer.SetPhotonCount(kPhotons);
        renderer.BuildShapeList();
        renderer.BuildMeshList();
        renderer.UpdateMaterialTextures();
        renderer.RefreshTextures();
        renderer.UpdateMaterials();
        renderer.UpdateShapeFlags();
        renderer.UpdateSceneTree();
        renderer.BuildLights();
        renderer.UpdateLights();
        renderer.LockMeshes();
        // The mesh trees, as the kd-tree step builds them.
        const CZKdBuildSettings meshSettings = ZKdMeshSettings();
        for (int32_t i = 0; i < renderer.GetMeshCount(); ++i)
            renderer.GetMesh(i).mesh->SetKdTreeSettings(true, &meshSettings, nullptr, nullptr);
        trees = renderer.GetMeshCount() > 0 && renderer.GetMesh(0).mesh->HasKdTree();
        traversal.Reserve(nullptr, ZKdSceneSettings(renderer.GetShapeCount()), ZKdMeshSettings());
        // The recorded run.
        tracer.SetRayLog(&rays);
        Trace();
        // Detached before the measurements, so the timed runs neither pay for logging nor touch
        // the list that BareQueries reads.
        tracer.SetRayLog(nullptr);
        // Having more rays than photons shows that at least some photons cast more than one ray.
        ok = trees && renderer.GetLightCount() == 1 &&
             renderer.GetLight(0)->photonCount == static_cast<int32_t>(kPhotons) && rays.size() > kPhotons;
    }
    // The meshes are unlocked while the renderer still has them, and the renderer is released
    // before the framework it was initialised with. The builder is a member, so its registration
    // is cleared before it is destroyed.
    ~ZLightTracingRoom() {
        traversal.Release(nullptr);
        renderer.UnlockMeshes();
        renderer.Release();
        fw.Teardown();
        ZSetMeshKdTreeBuilder(nullptr);
    }

    void Trace() {
        CZRTLight& light = *renderer.GetLight(0);
        // The count left by the last run must not carry over: each run has to start as the
        // recorded one did, or the replayed rays would not be the ones it casts.
        light.photonsEmitted = 0;
        tracer.Prepare(renderer.GetShapeList(), renderer.GetLightList(), &renderer.GetSceneTree(),
                       renderer.GetSceneEpsilon());
        // One thread, as the yardstick's loop.
        tracer.TraceLight(light, false, [this] {
            // Every walker asked for gets this same scratch and traversal, so two threads must not
            // trace at once.
            return CZRTLightTracingParams::ZWalker{&scratch, &traversal};
        });
        tracer.Finish();
    }
    // The scene tree's closest hit (shadow casters only) for every recorded
    // ray; answers the hits found.
    int64_t BareQueries() {
        int64_t found = 0;
        for (const CZRTRay& recorded : rays) {
            // Queries a copy, because a hit shortens the ray's tMax; using the record itself would
            // give later iterations shorter rays.
            CZRTRay ray = recorded;
            CZRTHit hit;
            if (renderer.GetSceneTree().IntersectClosest(ray, true, traversal, hit)) ++found;
        }
        return found;
    }

    CZObject* Object(int32_t classId) { return zrtworld::AddObject(fw, world, classId); }
    void Shape(CZMeshSurface* mesh, const CZVector3& at, const CZVector3& scale) {
        CZShape* shape = zrtworld::AddShape(fw, world, mesh, material);
        const_cast<CZFullKS*>(shape->GetKS())->SetPosition(at);
        const_cast<CZFullKS*>(shape->GetKS())->SetScale(scale);
    }
    CZMeshSurface* NewMesh() { return zrtworld::AddMesh(fw, world); }
    // The room [-10, 10]^3: each wall a grid of kWallQuads^2 squares, two
    // triangles each.
    CZMeshSurface* Room() {
        CZMeshSurface* mesh = NewMesh();
        CZGeometryLock lock(*mesh, zgeom::kRebuild);
        // 90 squares need 91 vertices a side. The walls share none, which makes 6 x 91 x 91 =
        // 49,686.
        constexpr int32_t n = kWallQuads + 1;
        mesh->InsertVertices(6 * n * n, 0);
        mesh->AddTriangles(6 * 2 * kWallQuads * kWallQuads);
        int32_t t = 0;
        for (int32_t wall = 0; wall < 6; ++wall) {
            // Each axis serves two walls, at -10 and at 10, with u and v the other axes in cyclic
            // order. Wall 4 has axis = 1, u = 2, v = 0 and side = 10.
            const int32_t axis = wall % 3, u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float side = wall < 3 ? -10.0f : 10.0f;
            const int32_t base = wall * n * n;
            for (int32_t j = 0; j < n; ++j)
                for (int32_t i = 0; i < n; ++i) {
                    CZVector3 p;
                    p[axis] = side;
                    // Gives -10 at i = 0, 0 at i = 45 and exactly 10 at i = 90, so neighbouring
                    // walls meet without a gap.
                    p[u] = -10.0f + 20.0f * static_cast<float>(i) / kWallQuads;
                    p[v] = -10.0f + 20.0f * static_cast<float>(j) / kWallQuads;
                    mesh->SetVertexPosition(base + i + n * j, p);
                }
            for (int32_t j = 0; j < kWallQuads; ++j)
                for (int32_t i = 0; i < kWallQuads; ++i) {
                    // The square's corners in order around it, split along the diagonal from a to
                    // c. Wall 0 with i = j = 0 gives 0, 1, 92 and 91.
                    const int32_t a = base + i + n * j, b = a + 1, c = a + n + 1, d = a + n;
                    mesh->SetTriangle(t++, a, b, c, false);
                    mesh->SetTriangle(t++, a, c, d, false);
                }
        }
        return mesh;
    }
    // The unit cube [0, 1]^3 of twelve triangles.
    CZMeshSurface* Cube() {
        CZMeshSurface* mesh = NewMesh();
        CZGeometryLock lock(*mesh, zgeom::kRebuild);
        mesh->InsertVertices(8, 0);
        // The bits of k are the coordinates, x lowest: k = 5 is (1, 0, 1).
        for (int32_t k = 0; k < 8; ++k)
            mesh->SetVertexPosition(k, {static_cast<float>(k & 1), static_cast<float>((k >> 1) & 1),
                                        static_cast<float>((k >> 2) & 1)});
        // Corners run so that each face's normal points out of the cube. For {0, 2, 3, 1}, the
        // face z = 0, (0, 1, 0) x (1, 1, 0) = (0, 0, -1).
        const int32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        mesh->AddTriangles(12);
        int32_t t = 0;
        for (const auto& f : faces) {
            mesh->SetTriangle(t++, f[0], f[1], f[2], false);
            mesh->SetTriangle(t++, f[0], f[2], f[3], false);
        }
        return mesh;
    }

    CZMeshKdTreeBuilder builder;
    CZFramework fw{false, false};
    CZWorld* world = nullptr;
    CZMaterial* material = nullptr;
    CZFullKS cameraPose;
    CZCamera camera;
    CZRTRenderer renderer;
    CZRTLightTracingParams tracer;
    CZRTTaskData_Traversal traversal;
    CZRTTaskData_LightTracing scratch;
    std::vector<CZRTRay> rays;
    bool trees = false;
    bool ok = false;
};

// Out here the name means the shared scene; inside the struct, Room() is the member that makes the
// wall mesh. The object is never deleted, so its destructor does not run at exit.
ZLightTracingRoom& Room() {
    static ZLightTracingRoom* room = new ZLightTracingRoom;
    return *room;
}

void TracePhotons(benchmark::State& state) {
    ZLightTracingRoom& room = Room();
    if (!room.ok) {
        state.SkipWithError("the room, its mesh trees, its light or its recorded rays are missing");
        return;
    }
    std::vector<double> ratios;
    using Clock = std::chrono::steady_clock;
    // The time the library reports covers both halves of an iteration, so the ratio counter is the
    // result to read.
    for (auto _ : state) {
        const auto t0 = Clock::now();
        room.Trace();
        const auto t1 = Clock::now();
        benchmark::DoNotOptimize(room.BareQueries());
        const auto t2 = Clock::now();
        ratios.push_back(std::chrono::duration<double>(t1 - t0).count() /
                         std::chrono::duration<double>(t2 - t1).count());
    }
    // With 7 iterations, index 7 / 2 = 3 of the sorted ratios is the middle one.
    std::sort(ratios.begin(), ratios.end());
    state.counters["ratio"] = ratios[ratios.size() / 2];
    state.counters["limit"] = 2.0;
    state.counters["rays"] = static_cast<double>(room.rays.size());
    state.SetLabel("yardstick: IntersectClosest over the rays the tracer cast");
}

// Runs during static initialisation, before main. The BENCHMARK macro names a benchmark after its
// function, and an identifier cannot hold a slash, so the name is passed as a string here.
const bool kRegistered = [] {
    benchmark::RegisterBenchmark("Figure/TracePhotons", TracePhotons)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(7);
    return true;
}();

}  // namespace
