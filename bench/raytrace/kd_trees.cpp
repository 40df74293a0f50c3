// The ray tracer's mesh kd-tree on a displaced sphere of 10^6 triangles
// built in code, against Embree on the same triangles and rays (10^6 rays
// from a fixed seed). Each figure measures both sides in every round,
// alternating in blocks of rays, so that a change in the machine's load
// strikes both alike, and reports the median of the rounds' ratios (the
// counter "ratio"; its label names the yardstick), each side timed by the
// processor time of the thread.
//   Figure/KdClosest: closest hits (both sides) against rtcIntersect1; at
//     most 2.
//   Figure/KdAny: any hits against rtcOccluded1; at most 2.
//   Figure/KdMeshBuild: the tree's build over the faces against Embree's
//     one-thread build of a scene of high quality (the surface-area
//     heuristic with spatial splits, the closest Embree has to the tree's
//     full sweep of every split candidate); at most 1.5.
#include "bench/EmbreeRays.h"
#include "foundation/math/RTRay.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "raytrace/trees/KdTree.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>
#include <vector>

namespace {

constexpr int32_t kAround = 1000, kUp = 500;  // 2 x 1000 x 500 = 10^6 triangles
constexpr int32_t kRays = 1000000;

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

CZMeshSurface& Sphere() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        CZGeometryLock lock(*m, zgeom::kRebuild);
        const int32_t rows = kUp + 1;
        m->InsertVertices(kAround * rows, 0);
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < kAround; ++i) m->SetVertexPosition(i + kAround * j, SpherePoint(i, j));
        m->AddTriangles(2 * kAround * kUp);
        int32_t t = 0;
        for (int32_t j = 0; j < kUp; ++j)
            for (int32_t i = 0; i < kAround; ++i) {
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
        std::mt19937 rng(91);
        std::normal_distribution<float> gauss;
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::vector<Ray> out;
        out.reserve(kRays);
        auto onSphere = [&] {
            CZVector3 v{gauss(rng), gauss(rng), gauss(rng)};
            v.Normalize();
            return v;
        };
        for (int32_t k = 0; k < kRays; ++k) {
            const CZVector3 o = onSphere() * 300.0f;
            const CZVector3 target = onSphere() * (120.0f * std::cbrt(unit(rng)));
            CZVector3 d = target - o;
            d.Normalize();
            out.push_back({o, d});
        }
        return out;
    }();
    return rays;
}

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
    rtcCommitGeometry(g);
    rtcAttachGeometry(scene, g);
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

// The calling thread's processor time: on a busy machine the wall clock
// also counts the time other programs held the processor, which strikes
// one side of a block and not the other.
struct Clock {
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<Clock, duration>;
    static time_point now() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return time_point(duration(static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec));
    }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

constexpr int kRounds = 7;
// Rays per block: each side casts a block in turn.
constexpr size_t kBlock = 20000;

// Embree's answers to the rays [first, end): hits counted.
int64_t EmbreeBlock(RTCScene scene, const std::vector<Ray>& rays, size_t first, size_t end, bool any) {
    int64_t hits = 0;
    for (size_t k = first; k < end; ++k)
        hits += zbench::EmbreeCast(scene, rays[k].origin, rays[k].direction, 10000.0f, any) >= 0.0f;
    return hits;
}

// The kd-tree's answers by one of its mesh queries.
using ZMeshQuery = bool (CZKdTree::*)(CZRTRay&, CZRTTaskData_Traversal&, CZRTHit&, int64_t*) const;
int64_t KdBlock(const CZKdTree& tree, ZMeshQuery query, CZRTTaskData_Traversal& traversal,
                const std::vector<Ray>& rays, size_t first, size_t end) {
    int64_t hits = 0;
    for (size_t k = first; k < end; ++k) {
        CZRTRay ray = MakeRay(rays[k]);
        CZRTHit hit;
        hits += (tree.*query)(ray, traversal, hit, nullptr);
    }
    return hits;
}

void RunQueryFigure(benchmark::State& state, ZMeshQuery query, bool any, const char* yardstick) {
    const std::vector<Ray>& rays = Rays();
    const CZKdTree& tree = Tree().tree;
    RTCScene scene = EmbreeScene().scene;
    CZRTTaskData_Traversal traversal;
    traversal.Reserve(nullptr, ZKdSceneSettings(1), ZKdMeshSettings());
    std::vector<double> ratios, ours, theirs;
    int64_t kdHits = 0, embreeHits = 0;
    for (auto _ : state) {
        Clock::duration kdTime{}, embreeTime{};
        kdHits = embreeHits = 0;
        for (size_t first = 0; first < rays.size(); first += kBlock) {
            const size_t end = std::min(rays.size(), first + kBlock);
            const auto t0 = Clock::now();
            kdHits += KdBlock(tree, query, traversal, rays, first, end);
            const auto t1 = Clock::now();
            embreeHits += EmbreeBlock(scene, rays, first, end, any);
            const auto t2 = Clock::now();
            kdTime += t1 - t0;
            embreeTime += t2 - t1;
        }
        benchmark::DoNotOptimize(kdHits + embreeHits);
        ratios.push_back(Seconds(kdTime) / Seconds(embreeTime));
        ours.push_back(Seconds(kdTime) * 1e3);
        theirs.push_back(Seconds(embreeTime) * 1e3);
    }
    state.counters["ratio"] = Median(ratios);
    state.counters["limit"] = 2;
    state.counters["kd_ms"] = Median(ours);
    state.counters["embree_ms"] = Median(theirs);
    state.counters["hits"] = static_cast<double>(kdHits);
    // Both sides answer the same rays: a differing hit count is a fault.
    state.counters["hits_differ"] = static_cast<double>(kdHits - embreeHits);
    // Eight faces at once (AVX2) or four: which one the processor gave.
    state.counters["leaf_lanes"] = ZKdWideLeafTests() ? 8 : 4;
    state.SetLabel(yardstick);
}

void Figure_KdClosest(benchmark::State& state) {
    RunQueryFigure(state, &CZKdTree::IntersectClosestInMesh, false, "yardstick: Embree rtcIntersect1");
}
BENCHMARK(Figure_KdClosest)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void Figure_KdAny(benchmark::State& state) {
    RunQueryFigure(state, &CZKdTree::IntersectAnyInMesh, true, "yardstick: Embree rtcOccluded1");
}
BENCHMARK(Figure_KdAny)->Unit(benchmark::kMillisecond)->Iterations(kRounds);

void Figure_KdMeshBuild(benchmark::State& state) {
    CZMeshSurface& mesh = Sphere();
    RTCDevice device = rtcNewDevice("threads=1");
    std::vector<double> ratios, ours, theirs;
    CZKdBuildStats stats;
    int32_t depth = 0;
    for (auto _ : state) {
        // A fresh tree and fresh scratch each round, as the renderer's
        // tree step builds a mesh's tree; Embree builds a fresh scene.
        const auto t0 = Clock::now();
        {
            CZKdTree tree;
            tree.BindMesh(nullptr, &mesh);
            CZKdBuildBuffers buffers;
            buffers.Reserve(nullptr, mesh.GetPrimitiveCount(), 0);
            tree.BuildForMesh(ZKdMeshSettings(), buffers, &stats);
            depth = tree.GetDepth();
            benchmark::DoNotOptimize(tree.GetRoot());
        }
        const auto t1 = Clock::now();
        RTCScene scene = MakeEmbreeScene(device, RTC_BUILD_QUALITY_HIGH);
        rtcReleaseScene(scene);
        const auto t2 = Clock::now();
        ratios.push_back(Seconds(t1 - t0) / Seconds(t2 - t1));
        ours.push_back(Seconds(t1 - t0) * 1e3);
        theirs.push_back(Seconds(t2 - t1) * 1e3);
    }
    rtcReleaseDevice(device);
    state.counters["ratio"] = Median(ratios);
    state.counters["limit"] = 1.5;
    state.counters["kd_ms"] = Median(ours);
    state.counters["embree_ms"] = Median(theirs);
    state.counters["depth"] = depth;
    state.counters["leaves"] = static_cast<double>(stats.leaves / std::max(stats.treesBuilt, 1));
    state.counters["mean_leaf"] = stats.meanLeaf;
    state.SetLabel("yardstick: Embree one-thread high-quality build");
}
BENCHMARK(Figure_KdMeshBuild)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
