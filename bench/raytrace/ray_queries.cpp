// A mesh's own ray and closest-point queries against Embree on the same
// triangles, rays and points: the waved grid of 100,352 triangles
// (bench/WavedGridMesh.h), its kd-tree built with the settings the ray
// tracer gives a mesh, Embree's scene of the same triangles built with its
// default quality on one thread. Each figure measures both sides in every
// round, alternating in blocks of queries so that a change in the machine's
// load strikes both alike, each side timed by the processor time of the
// thread, and reports the median of the rounds' ratios (bench/Interleaved.h).
//   Figure/MeshIntersectRay: closest hits (both sides) of rays cast down onto
//     the grid from above, against rtcIntersect1; at most 2.
//   Figure/MeshIntersectRayAny: any hits of the same rays, against
//     rtcOccluded1; at most 2.
//   Figure/MeshClosestSurfacePoint: the nearest surface point of points
//     above the grid, against rtcPointQuery with the textbook closest point
//     on a triangle in its callback. The mesh's query tries every face in
//     turn (an exact hit ends it, ties keep the earlier face), so it grows
//     with the face count where Embree's grows with its logarithm: the ratio
//     is printed without a limit, to say how far apart the two are.
// Both sides must agree: the counters count the rays and points whose
// answers differ (hit or miss, distance), which a fault on either side shows.
#include "bench/EmbreeRays.h"
#include "bench/Interleaved.h"
#include "bench/WavedGridMesh.h"
#include "foundation/math/RTRay.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"
#include "raytrace/trees/KdTree.h"
#include "raytrace/trees/MeshKdTree.h"

#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr int32_t kGrid = zbench::kWavedGrid;
constexpr size_t kRays = 100000;
constexpr size_t kRayBlock = 5000;
constexpr size_t kPoints = 48;
constexpr size_t kPointBlock = 8;

using zbench::ThreadSeconds;

// The grid with its kd-tree, built by the builder the plug-in registers at
// load, with the ray tracer's mesh settings.
CZMeshSurface& TreeMesh() {
    static CZMeshSurface* mesh = [] {
        static CZMeshKdTreeBuilder builder;
        ZSetMeshKdTreeBuilder(&builder);
        CZMeshSurface& m = zbench::WavedGridMesh();
        CZGeometryLock lock(m, zgeom::kReadFaceNormals);
        const CZKdBuildSettings settings = ZKdMeshSettings();
        m.SetKdTreeSettings(true, &settings, nullptr, nullptr);
        return &m;
    }();
    return *mesh;
}

struct ZEmbree {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<float> corners;  // three corners of three floats per triangle
};

// Embree's scene of the grid's triangles, one thread.
const ZEmbree& Embree() {
    static ZEmbree* e = [] {
        auto* out = new ZEmbree;
        CZMeshSurface& mesh = zbench::WavedGridMesh();
        out->device = rtcNewDevice("threads=1");
        out->scene = rtcNewScene(out->device);
        RTCGeometry g = rtcNewGeometry(out->device, RTC_GEOMETRY_TYPE_TRIANGLE);
        const auto vertices = mesh.GetVertices();
        const auto triangles = mesh.GetTriangles();
        auto* v = static_cast<float*>(rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                              3 * sizeof(float), vertices.size()));
        for (size_t i = 0; i < vertices.size(); ++i) {
            v[3 * i] = vertices[i].position.x;
            v[3 * i + 1] = vertices[i].position.y;
            v[3 * i + 2] = vertices[i].position.z;
        }
        auto* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
            g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), triangles.size()));
        for (size_t t = 0; t < triangles.size(); ++t)
            for (size_t k = 0; k < 3; ++k) {
                idx[3 * t + k] = static_cast<unsigned>(triangles[t][k]);
                const CZVector3& p = vertices[static_cast<size_t>(triangles[t][k])].position;
                out->corners.insert(out->corners.end(), {p.x, p.y, p.z});
            }
        rtcCommitGeometry(g);
        rtcAttachGeometry(out->scene, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(out->scene);
        return out;
    }();
    return *e;
}

struct ZQueryRay {
    CZVector3 origin, direction;
};

// From 2 to 20 units above the grid, downward within about 30 degrees of
// straight down; some leave the grid's edge without a hit.
const std::vector<ZQueryRay>& Rays() {
    static const std::vector<ZQueryRay> rays = [] {
        std::mt19937 random(37);
        std::uniform_real_distribution<float> across(-4.0f, static_cast<float>(kGrid) + 4.0f);
        std::uniform_real_distribution<float> height(2.0f, 20.0f), tilt(-0.6f, 0.6f);
        std::vector<ZQueryRay> out;
        for (size_t k = 0; k < kRays; ++k) {
            CZVector3 d{tilt(random), tilt(random), -1.0f};
            d.Normalize();
            out.push_back({{across(random), across(random), height(random)}, d});
        }
        return out;
    }();
    return rays;
}

std::vector<CZVector3> QueryPoints() {
    std::mt19937 random(41);
    std::uniform_real_distribution<float> across(1.0f, static_cast<float>(kGrid) - 1.0f), height(-2.0f, 3.0f);
    std::vector<CZVector3> points;
    for (size_t k = 0; k < kPoints; ++k) points.push_back({across(random), across(random), height(random)});
    return points;
}

CZRTRay MeshRay(const ZQueryRay& r) {
    CZRTRay ray;
    ray.origin = r.origin;
    ray.SetDirection(r.direction, false);
    ray.tMin = 0.0f;
    ray.tMax = 1000.0f;
    ray.kind = zraykind::kBothSides;
    return ray;
}

// Per ray: its hit distance, or -1 for none.
void MeshBlock(CZMeshSurface& mesh, bool any, const std::vector<ZQueryRay>& rays, size_t first, size_t end,
               std::vector<float>& t) {
    for (size_t k = first; k < end; ++k) {
        CZRTRay ray = MeshRay(rays[k]);
        CZRTHit hit;
        const bool found =
            any ? mesh.IntersectRayAny(ray, nullptr, hit) : mesh.IntersectRay(ray, nullptr, hit);
        t[k] = found ? ray.tMax : -1.0f;
    }
}

void EmbreeBlock(RTCScene scene, bool any, const std::vector<ZQueryRay>& rays, size_t first, size_t end,
                 std::vector<float>& t) {
    for (size_t k = first; k < end; ++k)
        t[k] = zbench::EmbreeCast(scene, rays[k].origin, rays[k].direction, 1000.0f, any);
}

void RayFigure(benchmark::State& state, bool any) {
    CZMeshSurface& mesh = TreeMesh();
    const ZEmbree& embree = Embree();
    const std::vector<ZQueryRay>& rays = Rays();
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    if (!mesh.HasKdTree()) {
        state.SkipWithError("the mesh built no kd-tree");
        return;
    }
    std::vector<float> ours(rays.size()), theirs(rays.size());
    zbench::ZRounds rounds;
    for (auto _ : state) {
        double oursSeconds = 0.0, theirSeconds = 0.0;
        for (size_t first = 0; first < rays.size(); first += kRayBlock) {
            const size_t end = std::min(rays.size(), first + kRayBlock);
            const double t0 = ThreadSeconds();
            MeshBlock(mesh, any, rays, first, end, ours);
            const double t1 = ThreadSeconds();
            EmbreeBlock(embree.scene, any, rays, first, end, theirs);
            const double t2 = ThreadSeconds();
            oursSeconds += t1 - t0;
            theirSeconds += t2 - t1;
        }
        state.SetIterationTime(oursSeconds);
        rounds.Add(oursSeconds, theirSeconds);
    }
    int64_t hits = 0, differ = 0;
    for (size_t k = 0; k < rays.size(); ++k) {
        hits += ours[k] >= 0.0f;
        // Hit or miss must agree; closest hits also in distance (a ray that
        // grazes a shared edge may find either face, at the same distance).
        if ((ours[k] >= 0.0f) != (theirs[k] >= 0.0f) ||
            (!any && std::fabs(ours[k] - theirs[k]) > 1e-4f * std::max(1.0f, theirs[k])))
            ++differ;
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["answers_differ"] = static_cast<double>(differ);
    if (differ * 1000 > static_cast<int64_t>(rays.size())) {
        state.SkipWithError("the mesh and Embree answer more than one ray in a thousand differently");
        return;
    }
    zbench::ReportRatio(
        state, rounds, 2.0,
        any ? "Embree rtcOccluded1, same rays, same rounds" : "Embree rtcIntersect1, same rays, same rounds");
}

void Figure_MeshIntersectRay(benchmark::State& state) {
    RayFigure(state, false);
}
BENCHMARK(Figure_MeshIntersectRay)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void Figure_MeshIntersectRayAny(benchmark::State& state) {
    RayFigure(state, true);
}
BENCHMARK(Figure_MeshIntersectRayAny)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

// The point of triangle (a, b, c) nearest p, by the regions of the
// triangle's Voronoi diagram (Ericson, Real-Time Collision Detection, 5.1.5).
CZVector3 ClosestOnTriangle(const CZVector3& p, const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    auto dot = [](const CZVector3& x, const CZVector3& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    const CZVector3 ab = b - a, ac = c - a, ap = p - a;
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0.0f && d2 <= 0.0f) return a;
    const CZVector3 bp = p - b;
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0.0f && d4 <= d3) return b;
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) return a + ab * (d1 / (d1 - d3));
    const CZVector3 cp = p - c;
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0.0f && d5 <= d6) return c;
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) return a + ac * (d2 / (d2 - d6));
    const float va = d3 * d6 - d5 * d4;
    if (va <= 0.0f && (d4 - d3) >= 0.0f && (d5 - d6) >= 0.0f)
        return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const float denom = 1.0f / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

struct ZPointResult {
    const float* corners = nullptr;
    CZVector3 point;
    unsigned face = RTC_INVALID_GEOMETRY_ID;
};

bool ClosestPointCallback(RTCPointQueryFunctionArguments* args) {
    auto* result = static_cast<ZPointResult*>(args->userPtr);
    const float* c = result->corners + 9 * size_t{args->primID};
    const CZVector3 p{args->query->x, args->query->y, args->query->z};
    const CZVector3 q = ClosestOnTriangle(p, {c[0], c[1], c[2]}, {c[3], c[4], c[5]}, {c[6], c[7], c[8]});
    const float d = (q - p).Length();
    if (d >= args->query->radius) return false;
    args->query->radius = d;
    result->point = q;
    result->face = args->primID;
    return true;
}

void Figure_MeshClosestSurfacePoint(benchmark::State& state) {
    CZMeshSurface& mesh = zbench::WavedGridMesh();
    const ZEmbree& embree = Embree();
    const std::vector<CZVector3> points = QueryPoints();
    std::vector<float> ours(points.size()), theirs(points.size());
    zbench::ZRounds rounds;
    for (auto _ : state) {
        double oursSeconds = 0.0, theirSeconds = 0.0;
        for (size_t first = 0; first < points.size(); first += kPointBlock) {
            const size_t end = std::min(points.size(), first + kPointBlock);
            const double t0 = ThreadSeconds();
            for (size_t k = first; k < end; ++k) {
                CZVector3 surfacePoint, at;
                mesh.FindClosestSurfacePoint(points[k], surfacePoint);
                mesh.GetSurfacePoint(surfacePoint, at);
                ours[k] = (at - points[k]).Length();
            }
            const double t1 = ThreadSeconds();
            for (size_t k = first; k < end; ++k) {
                RTCPointQuery query;
                query.x = points[k].x;
                query.y = points[k].y;
                query.z = points[k].z;
                query.time = 0.0f;
                query.radius = std::numeric_limits<float>::infinity();
                RTCPointQueryContext context;
                rtcInitPointQueryContext(&context);
                ZPointResult result{embree.corners.data(), {}, RTC_INVALID_GEOMETRY_ID};
                rtcPointQuery(embree.scene, &query, &context, ClosestPointCallback, &result);
                theirs[k] = result.face == RTC_INVALID_GEOMETRY_ID ? -1.0f : query.radius;
            }
            const double t2 = ThreadSeconds();
            oursSeconds += t1 - t0;
            theirSeconds += t2 - t1;
        }
        state.SetIterationTime(oursSeconds);
        rounds.Add(oursSeconds, theirSeconds);
    }
    int64_t differ = 0;
    for (size_t k = 0; k < points.size(); ++k)
        differ += theirs[k] < 0.0f || std::fabs(ours[k] - theirs[k]) > 1e-4f * std::max(1.0f, theirs[k]);
    state.counters["answers_differ"] = static_cast<double>(differ);
    if (differ > 0) {
        state.SkipWithError("the mesh and Embree find different closest distances");
        return;
    }
    zbench::ReportRatio(
        state, rounds, 0.0,
        "Embree rtcPointQuery, same points, same rounds (no limit: the mesh tries every face)");
}
BENCHMARK(Figure_MeshClosestSurfacePoint)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
