// A mesh's face-by-face ray and closest-point queries against bare loops of
// the same triangle tests over a packed copy of its triangles.
//   Figure/MeshIntersectRay: closest hits (both sides) of rays cast down onto
//     a 100k-triangle mesh; at most 1.3x Yardstick/PackedRayTriangleLoop.
//   Figure/MeshClosestSurfacePoint: nearest surface points of points above
//     the same mesh; at most 1.3x Yardstick/PackedClosestPointLoop.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "foundation/math/RTRay.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "geometry/SpatialTests.h"
#include "bench/WavedGridMesh.h"

namespace {

// Compares the mesh's own queries with loops that test every triangle of a flat copy, which shows
// what going through the mesh costs. Both sides of a pair call QueryPoints, whose fixed seed gives
// the same 16 points each time, and both start from the one shared waved grid. The packed copy,
// the points and the geometry locks are made before the timing loops. A figure's yardstick counter
// is the number written above its yardstick.
constexpr int32_t kGrid = zbench::kWavedGrid;
constexpr int kQueries = 16;

// Corners are held by value, so a loop reads them in sequence with no index lookup. Only the
// closest-point test uses n.
struct PackedTriangle {
    CZVector3 a, b, c, n;
};

// The mesh's triangles as flat corner positions with their unit normals.
const std::vector<PackedTriangle>& Packed() {
    // Filled on the first call and kept, so the second yardstick reuses it.
    static const std::vector<PackedTriangle> packed = [] {
        CZMeshSurface& mesh = zbench::WavedGridMesh();
        std::vector<PackedTriangle> out;
        const auto vertices = mesh.GetVertices();
        for (const auto& t : mesh.GetTriangles()) {
            PackedTriangle p{vertices[size_t(t[0])].position,
                             vertices[size_t(t[1])].position,
                             vertices[size_t(t[2])].position,
                             {}};
            // The normal follows the corner order: a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0)
            // gives n = (0, 0, 1).
            p.n.SetCross(p.b - p.a, p.c - p.a);
            p.n.Normalize();
            out.push_back(p);
        }
        return out;
    }();
    return packed;
}

std::vector<CZVector3> QueryPoints() {
    std::mt19937 random(37);
    // Keeps one unit inside 0 and kGrid. Between z = 2 and z = 0 a ray from DownRay drifts only
    // 0.02 in x and 0.04 in y, far less than that margin.
    std::uniform_real_distribution<float> across(1.0f, static_cast<float>(kGrid) - 1.0f);
    std::vector<CZVector3> points;
    for (int k = 0; k < kQueries; ++k) points.push_back({across(random), across(random), 2.0f});
    return points;
}

CZRTRay DownRay(const CZVector3& origin) {
    CZRTRay ray;
    ray.origin = origin;
    ray.SetDirection({0.01f, -0.02f, -1.0f}, true);
    ray.tMin = 0.0f;
    ray.tMax = 1000.0f;
    ray.kind = zraykind::kBothSides;
    return ray;
}

// 0
void Yardstick_PackedRayTriangleLoop(benchmark::State& state) {
    const std::vector<PackedTriangle>& triangles = Packed();
    const std::vector<CZVector3> origins = QueryPoints();
    for (auto _ : state) {
        for (const CZVector3& origin : origins) {
            // Each origin needs a fresh ray: the loop counts on a hit shortening the ray's reach,
            // so that a later hit must be nearer and the last face accepted is the closest.
            CZRTRay ray = DownRay(origin);
            CZRTHit hit;
            uint32_t face = zfaceid::kNone;
            for (size_t t = 0; t < triangles.size(); ++t)
                if (ZIntersectRayTriangle(ray, triangles[t].a, triangles[t].b, triangles[t].c, &hit))
                    face = static_cast<uint32_t>(t);
            benchmark::DoNotOptimize(face);
        }
    }
}
BENCHMARK(Yardstick_PackedRayTriangleLoop)->Unit(benchmark::kMillisecond);

// 1
void Figure_MeshIntersectRay(benchmark::State& state) {
    CZMeshSurface& mesh = zbench::WavedGridMesh();
    const std::vector<CZVector3> origins = QueryPoints();
    // Held for the whole run, so taking it is not timed.
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    for (auto _ : state) {
        for (const CZVector3& origin : origins) {
            CZRTRay ray = DownRay(origin);
            CZRTHit hit;
            benchmark::DoNotOptimize(mesh.IntersectRay(ray, nullptr, hit));
        }
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.3;
}
BENCHMARK(Figure_MeshIntersectRay)->Unit(benchmark::kMillisecond);

// 2
void Yardstick_PackedClosestPointLoop(benchmark::State& state) {
    const std::vector<PackedTriangle>& triangles = Packed();
    const std::vector<CZVector3> points = QueryPoints();
    for (auto _ : state) {
        for (const CZVector3& p : points) {
            float best = std::numeric_limits<float>::max(), u = 0.0f, v = 0.0f;
            size_t bestFace = 0;
            for (size_t t = 0; t < triangles.size(); ++t) {
                const float d = ZClosestPointOnTriangle(p, triangles[t].a, triangles[t].b, triangles[t].c,
                                                        triangles[t].n, u, v);
                // Strictly smaller, so of two equal distances the lower index stays: 5, 3, 3, 4
                // leaves bestFace = 1.
                if (d < best) best = d, bestFace = t;
            }
            benchmark::DoNotOptimize(bestFace);
        }
    }
}
BENCHMARK(Yardstick_PackedClosestPointLoop)->Unit(benchmark::kMillisecond);

// 3
void Figure_MeshClosestSurfacePoint(benchmark::State& state) {
    CZMeshSurface& mesh = zbench::WavedGridMesh();
    const std::vector<CZVector3> points = QueryPoints();
    CZGeometryLock lock(mesh, zgeom::kReadFaceNormals);
    for (auto _ : state) {
        for (const CZVector3& p : points) {
            CZVector3 surfacePoint;
            mesh.FindClosestSurfacePoint(p, surfacePoint);
            benchmark::DoNotOptimize(surfacePoint);
        }
    }
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 1.3;
}
BENCHMARK(Figure_MeshClosestSurfacePoint)->Unit(benchmark::kMillisecond);

}  // namespace
