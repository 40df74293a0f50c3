// The ray tracer's main sample pass over a 1024 x 768 view of a waved grid
// of 100,352 triangles with a box above it, lit by one shadow-casting
// point light, on one thread.
//   Figure/MainPass: the renderer's main pass over every tile with its
//     samples stale: primaries, hit attributes, shadows, shading, tone
//     mapping and the 8-bit pixels. At most 4 times casting the same rays
//     through Embree (2 for the pass over its own rays, times 2 for the
//     tracer's trees over Embree's, see kLimit): the same primary rays (one
//     per pixel, tile by tile, made by the renderer) through rtcIntersect1,
//     and for each hit one shadow ray from the light towards it through
//     rtcOccluded1 (with a filter that finds what the tracer's shadow rays
//     find), nothing else, over Embree's scene of the same triangles in
//     world space (one thread, default quality). Both sides in every round,
//     alternating in blocks of tiles, each timed by the thread's processor
//     time; the median of the rounds' ratios (bench/Interleaved.h). The same
//     rays through the tracer's own kd-trees are timed in the same rounds
//     and reported beside ("ratio_kd_rays", the yardstick before Embree).
//     Before the rounds the kd-trees and Embree cast every ray once: they
//     must find the same hits and lit points (the counters), or the figure
//     is not measured.
#include "bench/Interleaved.h"
#include "bench/RTBenchWorld.h"
#include "foundation/math/RTSurfacePoint.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

namespace {

constexpr int32_t kWidth = 1024, kHeight = 768;
constexpr int32_t kGrid = 224;  // 2 x 224^2 = 100,352 triangles
// The pass did at most twice the work of casting its rays through the
// tracer's own trees; those are to cast single rays within twice Embree's
// time (bench/raytrace/kd_trees.cpp), which makes twice of twice Embree's.
constexpr double kLimit = 4.0;
// Tiles per block: each side traces a block in turn.
constexpr int32_t kTileBlock = 512;

using zbench::ThreadSeconds;

// Adds the shape's faces, in world space, to Embree's corner and index
// buffers: triangles as they are, quads as the halves the tracer tests
// (q0, q1, q2) and (q0, q2, q3).
void AppendWorldFaces(const CZShape& shape, CZMeshSurface& mesh, std::vector<float>& corners,
                      std::vector<unsigned>& indices) {
    const auto base = static_cast<unsigned>(corners.size() / 3);
    for (const CZVertex& v : mesh.GetVertices()) {
        CZVector3 p;
        shape.GetKS()->TransformPoint(v.position, p);
        corners.insert(corners.end(), {p.x, p.y, p.z});
    }
    auto add = [&](int32_t a, int32_t b, int32_t c) {
        indices.insert(indices.end(), {base + static_cast<unsigned>(a), base + static_cast<unsigned>(b),
                                       base + static_cast<unsigned>(c)});
    };
    for (const auto& t : mesh.GetTriangles()) add(t[0], t[1], t[2]);
    for (const auto& q : mesh.GetQuads()) {
        add(q[0], q[1], q[2]);
        add(q[0], q[2], q[3]);
    }
}

// A shadow ray's context. The tracer's shadow ray skips the face whose
// point it tests, and finds a face of that point's own shape only from
// behind (a face turned away from the light leaves its own points to the
// shading's cosine): the filter rejects what the tracer would not find, so
// that both sides answer the same question.
struct ZShadowContext {
    RTCIntersectContext context;
    unsigned skipFace = RTC_INVALID_GEOMETRY_ID;
    // The faces [startFirst, startEnd) are the start shape's.
    unsigned startFirst = 0, startEnd = 0;
    const float* corners = nullptr;
    const unsigned* indices = nullptr;
};

void ShadowFilter(const RTCFilterFunctionNArguments* args) {
    const auto* shadow = reinterpret_cast<const ZShadowContext*>(args->context);
    for (unsigned i = 0; i < args->N; ++i) {
        if (args->valid[i] == 0) continue;
        const unsigned face = RTCHitN_primID(args->hit, args->N, i);
        if (face == shadow->skipFace) {
            args->valid[i] = 0;
            continue;
        }
        if (face < shadow->startFirst || face >= shadow->startEnd) continue;
        const float* a = shadow->corners + 3 * size_t{shadow->indices[3 * size_t{face}]};
        const float* b = shadow->corners + 3 * size_t{shadow->indices[3 * size_t{face} + 1]};
        const float* c = shadow->corners + 3 * size_t{shadow->indices[3 * size_t{face} + 2]};
        CZVector3 n;
        n.SetCross({b[0] - a[0], b[1] - a[1], b[2] - a[2]}, {c[0] - a[0], c[1] - a[1], c[2] - a[2]});
        const float dot = RTCRayN_dir_x(args->ray, args->N, i) * n.x +
                          RTCRayN_dir_y(args->ray, args->N, i) * n.y +
                          RTCRayN_dir_z(args->ray, args->N, i) * n.z;
        if (!(dot > 0.0f)) args->valid[i] = 0;
    }
}

struct ZMainPassScene : zbench::ZRTBenchWorld {
    ZMainPassScene() : ZRTBenchWorld(false) {
        MakeRenderer();

        // The grid, centred on the origin.
        CZMeshSurface* grid = Mesh();
        zbench::FillWavedGrid(*grid, kGrid, 0.3f, -kGrid / 2);
        CZShape* gridShape = Shape(grid, Material({0.8f, 0.7f, 0.6f}), {0.0f, 0.0f, 0.0f}, 1.0f);
        CZMeshSurface* box = Mesh();
        zbench::FillUnitBox(*box);
        CZShape* boxShape = Shape(box, Material({0.8f, 0.7f, 0.6f}), {-20.0f, -10.0f, 8.0f}, 30.0f);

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

        // Embree's scene of the same faces.
        AppendWorldFaces(*gridShape, *grid, corners, indices);
        shapeFaces.push_back(static_cast<unsigned>(indices.size() / 3));
        AppendWorldFaces(*boxShape, *box, corners, indices);
        shapeFaces.push_back(static_cast<unsigned>(indices.size() / 3));
        ok = ok && r.GetShape(0)->GetObject() == gridShape && r.GetShape(1)->GetObject() == boxShape;
        device = rtcNewDevice("threads=1");
        scene = rtcNewScene(device);
        RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), corners.size() / 3));
        std::copy(corners.begin(), corners.end(), v);
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), indices.size() / 3));
        std::copy(indices.begin(), indices.end(), idx);
        rtcSetGeometryOccludedFilterFunction(g, ShadowFilter);
        rtcCommitGeometry(g);
        rtcAttachGeometry(scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(scene);
    }
    ~ZMainPassScene() {
        rtcReleaseScene(scene);
        rtcReleaseDevice(device);
        renderer->UnlockMeshes();
    }

    bool ok = false;
    // Embree's faces in world space, the grid's then the box's, and the end
    // of each shape's faces among them (the shapes in the renderer's order).
    std::vector<float> corners;
    std::vector<unsigned> indices;
    std::vector<unsigned> shapeFaces;
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

ZMainPassScene& Scene() {
    static ZMainPassScene* scene = new ZMainPassScene;
    return *scene;
}

struct ZCast {
    int64_t hits = 0;
    int64_t lit = 0;
};

// The primary rays of tiles [first, end) and a shadow ray per hit through
// Embree.
void EmbreeTiles(ZMainPassScene& s, int32_t first, int32_t end, std::vector<CZRTRay>& rays, ZCast& cast) {
    CZRTRenderer& r = *s.renderer;
    const CZRTLight& light = *r.GetLight(0);
    for (int32_t t = first; t < end; ++t) {
        CZRTTile tile;
        r.GetTile(t, tile);
        const int32_t n = r.MakePixelRays(tile, rays.data());
        for (int32_t i = 0; i < n; ++i) {
            const CZRTRay& ray = rays[static_cast<size_t>(i)];
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh;
            rh.ray.org_x = ray.origin.x;
            rh.ray.org_y = ray.origin.y;
            rh.ray.org_z = ray.origin.z;
            rh.ray.dir_x = ray.direction.x;
            rh.ray.dir_y = ray.direction.y;
            rh.ray.dir_z = ray.direction.z;
            rh.ray.tnear = ray.tMin;
            rh.ray.tfar = ray.tMax;
            rh.ray.mask = 0xFFFFFFFFu;
            rh.ray.time = 0.0f;
            rh.ray.flags = 0;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(s.scene, &context, &rh);
            if (rh.hit.geomID == RTC_INVALID_GEOMETRY_ID) continue;
            ++cast.hits;
            CZRTSurfacePoint point;
            point.position = ray.origin + ray.direction * rh.ray.tfar;
            CZRTRay shadow;
            if (!light.MakeShadowRay(point, r.GetSceneTolerance(), false, shadow)) continue;
            RTCRay sr;
            sr.org_x = shadow.origin.x;
            sr.org_y = shadow.origin.y;
            sr.org_z = shadow.origin.z;
            sr.dir_x = shadow.direction.x;
            sr.dir_y = shadow.direction.y;
            sr.dir_z = shadow.direction.z;
            sr.tnear = shadow.tMin;
            sr.tfar = shadow.tMax;
            sr.mask = 0xFFFFFFFFu;
            sr.time = 0.0f;
            sr.flags = 0;
            ZShadowContext shadowContext;
            rtcInitIntersectContext(&shadowContext.context);
            shadowContext.skipFace = rh.hit.primID;
            const size_t shape = rh.hit.primID < s.shapeFaces[0] ? 0 : 1;
            shadowContext.startFirst = shape == 0 ? 0 : s.shapeFaces[0];
            shadowContext.startEnd = s.shapeFaces[shape];
            shadowContext.corners = s.corners.data();
            shadowContext.indices = s.indices.data();
            rtcOccluded1(s.scene, &shadowContext.context, &sr);
            cast.lit += sr.tfar >= 0.0f;
        }
    }
}

// The same rays through the renderer's scene and mesh kd-trees, as the
// tracer's shadow rays are cast (skipping the lit face, the start shape's
// faces from behind).
void KdTreeTiles(ZMainPassScene& s, CZRTTaskData_Traversal& traversal, int32_t first, int32_t end,
                 std::vector<CZRTRay>& rays, ZCast& cast) {
    CZRTRenderer& r = *s.renderer;
    const CZRTLight& light = *r.GetLight(0);
    for (int32_t t = first; t < end; ++t) {
        CZRTTile tile;
        r.GetTile(t, tile);
        const int32_t n = r.MakePixelRays(tile, rays.data());
        for (int32_t i = 0; i < n; ++i) {
            CZRTRay& ray = rays[static_cast<size_t>(i)];
            CZRTHit hit;
            if (!r.GetSceneTree().IntersectClosest(ray, false, traversal, hit)) continue;
            ++cast.hits;
            CZRTSurfacePoint point;
            point.position = ray.origin + ray.direction * ray.tMax;
            CZRTRay shadow;
            if (!light.MakeShadowRay(point, r.GetSceneTolerance(), false, shadow)) continue;
            shadow.lastHitShape = hit.shape;
            shadow.skipFace = hit.faceId;
            CZRTHit blocker;
            if (!r.GetSceneTree().IntersectAny(shadow, hit.shape, traversal, blocker)) ++cast.lit;
        }
    }
}

void Figure_MainPass(benchmark::State& state) {
    ZMainPassScene& s = Scene();
    if (!s.ok) {
        state.SkipWithError("scene not built");
        return;
    }
    CZRTRenderer& r = *s.renderer;
    std::vector<CZRTRay> rays(static_cast<size_t>(kWidth) * kHeight);
    CZRTTaskData_Traversal kdTraversal;
    kdTraversal.Reserve(nullptr, ZKdSceneSettings(r.GetShapeCount()), ZKdMeshSettings());
    ZCast kd, embree;
    KdTreeTiles(s, kdTraversal, 0, r.GetTileCount(), rays, kd);
    EmbreeTiles(s, 0, r.GetTileCount(), rays, embree);
    state.counters["hits"] = static_cast<double>(embree.hits);
    state.counters["lit"] = static_cast<double>(embree.lit);
    state.counters["hits_differ"] = static_cast<double>(kd.hits - embree.hits);
    state.counters["lit_differ"] = static_cast<double>(kd.lit - embree.lit);
    // A few rays grazing an edge may go either way; more is a fault.
    const int64_t allowed = std::max<int64_t>(kd.hits / 1000, 1);
    if (std::abs(kd.hits - embree.hits) > allowed || std::abs(kd.lit - embree.lit) > allowed) {
        fprintf(stderr, "kd %ld %ld embree %ld %ld\n", (long)kd.hits, (long)kd.lit, (long)embree.hits,
                (long)embree.lit);
        state.SkipWithError("Embree and the kd-trees find different hits or lit points");
        return;
    }

    CZRTTaskData_RayTracing& data = r.GetCallerSampleData();
    CZRTThreadTraversal& traversal = r.GetCallerTraversal();
    zbench::ZRounds rounds;
    for (auto _ : state) {
        double ours = 0.0, theirs = 0.0, kdRays = 0.0;
        ZCast cast, kdCast;
        r.GetFlags().mainSamples = true;
        for (int32_t first = 0; first < r.GetTileCount(); first += kTileBlock) {
            const int32_t end = std::min(r.GetTileCount(), first + kTileBlock);
            const double t0 = ThreadSeconds();
            r.TraceMainTiles(first, end, data, traversal);
            const double t1 = ThreadSeconds();
            EmbreeTiles(s, first, end, rays, cast);
            const double t2 = ThreadSeconds();
            KdTreeTiles(s, kdTraversal, first, end, rays, kdCast);
            const double t3 = ThreadSeconds();
            ours += t1 - t0;
            theirs += t2 - t1;
            kdRays += t3 - t2;
        }
        benchmark::DoNotOptimize(r.GetImagePixels()[kWidth * kHeight]);
        benchmark::DoNotOptimize(cast.lit);
        state.SetIterationTime(ours);
        rounds.Add(ours, theirs);
        rounds.AddBeside("kd_rays", kdRays);
    }
    zbench::ReportRatio(state, rounds, kLimit,
                        "Embree: the same primary rays (rtcIntersect1) and one shadow ray per hit "
                        "(rtcOccluded1), same rounds");
}

}  // namespace

BENCHMARK(Figure_MainPass)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);
