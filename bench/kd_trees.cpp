// The ray tracer's mesh kd-tree on a displaced sphere of 10^6 triangles
// built in code, against Embree on the same triangles and rays (10^6 rays
// from a fixed seed), and its build against sorting the box events.
//   Figure/KdClosest: closest hits (both sides); at most 4x
//     Yardstick/EmbreeIntersect1.
//   Figure/KdAny: any hits; at most 4x Yardstick/EmbreeOccluded1.
//   Figure/KdMeshBuild: the tree's build over the faces; at most 4x
//     Yardstick/SortEventsPerLevel, std::sort of the 2 x 10^6 box events
//     along one axis once per level of the tree (the build sorts at every
//     node). Embree's one-thread high-quality build is reported beside it.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "foundation/math/RTRay.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "raytrace/KdTree.h"

namespace {

constexpr int32_t kAround = 1000, kUp = 500;  // 2 x 1000 x 500 = 10^6 triangles
constexpr int32_t kRays = 1000000;

// The displacement uses whole multiples of theta, so column 1000 would repeat column 0 and the
// mesh can close by wrapping its indices. The factor r stays within 0.89 to 1.11, so the surface
// lies between 89 and 111 units from the centre. At the poles sin(phi) is practically zero: a
// whole row collapses onto the y axis, but at heights from 97 to 103, since r still varies with
// theta.
CZVector3 SpherePoint(int32_t i, int32_t j) {
    const double theta = 2.0 * M_PI * i / kAround, phi = M_PI * j / kUp;
    const double r =
        1.0 + 0.08 * std::sin(7.0 * theta) * std::sin(5.0 * phi) + 0.03 * std::cos(23.0 * theta + 11.0 * phi);
    // Radius 100: triangles of about 0.6 units, far above the triangle
    // test's parallel-ray tolerance.
    return {static_cast<float>(100.0 * r * std::sin(phi) * std::cos(theta)),
            static_cast<float>(100.0 * r * std::cos(phi)),
            static_cast<float>(100.0 * r * std::sin(phi) * std::sin(theta))};
}

// Built on the first call and kept for the life of the process, so both ray tracers and the event
// sort read the same mesh. The rebuild lock covers the whole filling and ends when the lambda
// returns.
CZMeshSurface& Sphere() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        CZGeometryLock lock(*m, zgeom::kRebuild);
        // One row of vertices more than there are bands of triangles: 501 rows of 1000.
        const int32_t rows = kUp + 1;
        m->InsertVertices(kAround * rows, 0);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < kAround; ++i) m->SetVertexPosition(i + kAround * j, SpherePoint(i, j));
        m->AddTriangles(2 * kAround * kUp);
        int32_t t = 0;
        for (int32_t j = 0; j < kUp; ++j)
            for (int32_t i = 0; i < kAround; ++i) {
                // The modulo joins the last column to the first. For i = 999, j = 0: a = 999 and b
                // = 0, giving the triangles (999, 0, 1000) and (999, 1000, 1999), which share the
                // diagonal from a to b + kAround.
                const int32_t a = i + kAround * j, b = (i + 1) % kAround + kAround * j;
                m->SetTriangle(t++, a, b, b + kAround, false);
                m->SetTriangle(t++, a, b + kAround, a + kAround, false);
            }
        return m;
    }();
    return *mesh;
}

struct Ray {
    CZVector3 origin, direction;
};

// From a sphere of radius 300 toward points within radius 120, normalised.
const std::vector<Ray>& Rays() {
    static const std::vector<Ray> rays = [] {
        // The fixed seed gives every benchmark of a run the same rays. The standard fixes this
        // generator's sequence but not the distributions' algorithms, so another standard library
        // may give other rays and other hit counts.
        std::mt19937 rng(91);
        std::normal_distribution<float> gauss;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Ray> out;
        out.reserve(kRays);
        // Three independent Gaussians, normalised, give a direction spread evenly over the sphere;
        // normalising three uniform numbers would crowd the directions toward the cube's corners.
        auto onSphere = [&] {
            CZVector3 v{gauss(rng), gauss(rng), gauss(rng)};
            v.Normalize();
            return v;
        };
        for (int32_t k = 0; k < kRays; ++k) {
            const CZVector3 o = onSphere() * 300.0f;
            // The cube root spreads the targets evenly through the ball's volume: a draw of 0.125
            // gives radius 60, and half the radius does hold an eighth of the volume. Targets
            // reach beyond the mesh's 111 units, so some rays can miss.
            const CZVector3 target = onSphere() * (120.0f * std::cbrt(unit(rng)));
            CZVector3 d = target - o;
            d.Normalize();
            out.push_back({o, d});
        }
        return out;
    }();
    return rays;
}

// The range 0 to 10000 must stay equal to the one in SetEmbreeRay, or the two sides answer
// different questions. Origins lie 300 units out, so it reaches far past the mesh.
CZRTRay MakeRay(const Ray& r) {
    CZRTRay ray;
    ray.origin = r.origin;
    ray.SetDirection(r.direction, false);
    ray.tMin = 0.0f;
    ray.tMax = 10000.0f;
    ray.kind = zraykind::kBothSides;
    return ray;
}

struct Built {
    CZKdTree tree;
    CZKdBuildBuffers buffers;
};

// Built once and kept. The mesh is bound and the buffers are sized for its primitives before the
// build; the lock covers only this setup, not the later queries.
Built& Tree() {
    static Built* built = [] {
        auto* b = new Built;
        CZMeshSurface& mesh = Sphere();
        CZGeometryLock lock(mesh, zgeom::kReadFaceNormals | zgeom::kReadTopology);
        b->tree.BindMesh(nullptr, &mesh);
        b->buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), 0);
        b->tree.BuildForMesh(ZKdMeshSettings(), b->buffers, nullptr);
        return b;
    }();
    return *built;
}

struct Embree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
};

// The caller owns the returned scene and must release it. The mesh is copied into buffers that
// Embree allocates, so a build timed through this function includes the copying.
RTCScene MakeEmbreeScene(RTCDevice device, RTCBuildQuality quality) {
    CZMeshSurface& mesh = Sphere();
    RTCScene scene = rtcNewScene(device);
    rtcSetSceneBuildQuality(scene, quality);
    RTCGeometry g = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    rtcSetGeometryBuildQuality(g, quality);
    const auto vertices = mesh.GetVertices();
    const auto triangles = mesh.GetTriangles();
    auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                          3 * sizeof(float), vertices.size()));
    for (size_t i = 0; i < vertices.size(); ++i) {
        v[3 * i] = vertices[i].position.x;
        v[3 * i + 1] = vertices[i].position.y;
        v[3 * i + 2] = vertices[i].position.z;
    }
    auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                               3 * sizeof(unsigned), triangles.size()));
    for (size_t t = 0; t < triangles.size(); ++t)
        for (size_t k = 0; k < 3; ++k) idx[3 * t + k] = static_cast<unsigned>(triangles[t][k]);
    // The geometry must be committed after its buffers are filled and before the scene's commit,
    // which builds the search structure.
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
    // The attached geometry is kept alive by the scene's own reference, so the local one can go.
    rtcReleaseGeometry(g);
    rtcCommitScene(scene);
    return scene;
}

Embree& EmbreeScene() {
    static Embree* e = [] {
        auto* out = new Embree;
        out->device = rtcNewDevice("threads=1");
        out->scene = MakeEmbreeScene(out->device, RTC_BUILD_QUALITY_MEDIUM);
        return out;
    }();
    return *e;
}

// RTCRay has no default values, so the fields a query reads are set here. A query overwrites tfar,
// so a ray must be set again before it is reused.
void SetEmbreeRay(RTCRay& ray, const Ray& r) {
    ray.org_x = r.origin.x;
    ray.org_y = r.origin.y;
    ray.org_z = r.origin.z;
    ray.dir_x = r.direction.x;
    ray.dir_y = r.direction.y;
    ray.dir_z = r.direction.z;
    ray.tnear = 0.0f;
    ray.tfar = 10000.0f;
    ray.mask = 0xFFFFFFFFu;
    ray.time = 0.0f;
    ray.flags = 0;
}

// 0
void Yardstick_EmbreeIntersect1(benchmark::State& state) {
    const std::vector<Ray>& rays = Rays();
    RTCScene scene = EmbreeScene().scene;
    int64_t hits = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports the hits of one pass over the rays, whatever
        // the number of iterations.
        hits = 0;
        for (const Ray& r : rays) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRayHit rh;
            SetEmbreeRay(rh.ray, r);
            // Embree leaves geomID alone on a miss, so it must start as invalid for the test below
            // to tell hit from miss.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(Yardstick_EmbreeIntersect1)->Unit(benchmark::kMillisecond);

// The kd-tree's answers to every ray by one of its mesh queries.
using ZMeshQuery = bool (CZKdTree::*)(CZRTRay&, CZRTTaskData_Traversal&, CZRTHit&, int64_t*) const;
// The yardstick argument is the number written above the matching benchmark, counted in order of
// registration; a benchmark inserted earlier shifts these numbers.
void RunMeshQuery(benchmark::State& state, ZMeshQuery query, int yardstick) {
    const std::vector<Ray>& rays = Rays();
    const CZKdTree& tree = Tree().tree;
    CZRTTaskData_Traversal traversal;
    // Reserved once outside the timed loop and reused by all the rays.
    traversal.Reserve(nullptr, ZKdSceneSettings(1), ZKdMeshSettings());
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& r : rays) {
            // The query takes the ray by mutable reference, so each one gets a fresh copy.
            CZRTRay ray = MakeRay(r);
            CZRTHit hit;
            hits += (tree.*query)(ray, traversal, hit, nullptr);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["yardstick"] = yardstick;
    state.counters["limit"] = 4;
}

// 1
void Figure_KdClosest(benchmark::State& state) {
    RunMeshQuery(state, &CZKdTree::IntersectClosestInMesh, 0);
}
BENCHMARK(Figure_KdClosest)->Unit(benchmark::kMillisecond);

// 2
void Yardstick_EmbreeOccluded1(benchmark::State& state) {
    const std::vector<Ray>& rays = Rays();
    RTCScene scene = EmbreeScene().scene;
    int64_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Ray& r : rays) {
            RTCIntersectContext context;
            rtcInitIntersectContext(&context);
            RTCRay ray;
            SetEmbreeRay(ray, r);
            rtcOccluded1(scene, &context, &ray);
            // rtcOccluded1 reports a hit by setting tfar to minus infinity; on a miss it stays
            // 10000.
            hits += ray.tfar < 0.0f;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}
BENCHMARK(Yardstick_EmbreeOccluded1)->Unit(benchmark::kMillisecond);

// 3
void Figure_KdAny(benchmark::State& state) {
    RunMeshQuery(state, &CZKdTree::IntersectAnyInMesh, 2);
}
BENCHMARK(Figure_KdAny)->Unit(benchmark::kMillisecond);

// 4
void Yardstick_SortEventsPerLevel(benchmark::State& state) {
    CZMeshSurface& mesh = Sphere();
    const auto vertices = mesh.GetVertices();
    std::vector<CZKdEvent> events;
    for (const auto& t : mesh.GetTriangles()) {
        const float a = vertices[static_cast<size_t>(t[0])].position.x;
        const float b = vertices[static_cast<size_t>(t[1])].position.x;
        const float c = vertices[static_cast<size_t>(t[2])].position.x;
        // Two events per triangle make half the size the index of the current one: with four
        // events stored, the next triangle is 2.
        const uint32_t p = static_cast<uint32_t>(events.size() / 2);
        events.push_back({std::min({a, b, c}), p, 0});
        events.push_back({std::max({a, b, c}), p, 2});
    }
    // Taken before the loop, so a first build of the tree is not timed.
    const int32_t levels = Tree().tree.GetDepth();
    std::vector<CZKdEvent> work(events.size());
    for (auto _ : state) {
        for (int32_t level = 0; level < levels; ++level) {
            // Each level starts again from the unsorted events; sorting the previous result would
            // time already ordered input. The copy is part of the measured time.
            std::copy(events.begin(), events.end(), work.begin());
            std::sort(work.begin(), work.end(), [](const CZKdEvent& x, const CZKdEvent& y) {
                // At equal positions the higher type goes first, so a box's upper event (2)
                // precedes a lower event (0) at the same x.
                return x.position < y.position || (x.position == y.position && x.type > y.type);
            });
            benchmark::DoNotOptimize(work.data());
        }
    }
    state.counters["levels"] = levels;
}
BENCHMARK(Yardstick_SortEventsPerLevel)->Unit(benchmark::kMillisecond);

// 5
void Figure_KdMeshBuild(benchmark::State& state) {
    CZMeshSurface& mesh = Sphere();
    CZKdTree tree;
    tree.BindMesh(nullptr, &mesh);
    CZKdBuildBuffers buffers;
    // Binding and reserving happen once; the loop times repeated builds into the same tree and
    // buffers.
    buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), 0);
    CZKdBuildStats stats;
    for (auto _ : state) {
        tree.BuildForMesh(ZKdMeshSettings(), buffers, &stats);
        benchmark::DoNotOptimize(tree.GetRoot());
    }
    state.counters["depth"] = tree.GetDepth();
    // The leaf count is divided by the number of trees built to give a figure per build; the
    // maximum avoids dividing by zero.
    state.counters["leaves"] = static_cast<double>(stats.leaves / std::max(stats.treesBuilt, 1));
    state.counters["yardstick"] = 4;
    state.counters["limit"] = 4;
}
BENCHMARK(Figure_KdMeshBuild)->Unit(benchmark::kMillisecond);

// 6: reported without a target.
void Figure_EmbreeHighQualityBuildOneThread(benchmark::State& state) {
    RTCDevice device = rtcNewDevice("threads=1");
    for (auto _ : state) {
        RTCScene scene = MakeEmbreeScene(device, RTC_BUILD_QUALITY_HIGH);
        // Releasing inside the loop keeps scenes from piling up in memory, and its cost counts in
        // the time.
        rtcReleaseScene(scene);
    }
    rtcReleaseDevice(device);
}
BENCHMARK(Figure_EmbreeHighQualityBuildOneThread)->Unit(benchmark::kMillisecond);

}  // namespace
