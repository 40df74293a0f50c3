// A tracking surface constraint on a 100k-triangle mesh against the mesh's
// closest-point search alone, for the same points.
//   Yardstick/ClosestSurfacePoint: FindClosestSurfacePoint for points above
//     a waved grid of 2 x 224^2 triangles.
//   Figure/TrackingSurfaceCns: one evaluation of a surface constraint with
//     track closest on, its contact point at each of those points; at most
//     1.1x the yardstick.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/PoseMixer.h"
#include "animation/SurfaceCns.h"
#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

namespace {

constexpr int32_t kGrid = 224;  // 2 x 224^2 = 100,352 triangles
constexpr int kQueries = 16;

CZMeshSurface& Mesh() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        CZGeometryLock lock(*m, zgeom::kRebuild);
        const int32_t side = kGrid + 1;
        m->InsertVertices(side * side, 0);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i) {
                const float z =
                    0.3f * std::sin(0.11f * static_cast<float>(i)) * std::cos(0.07f * static_cast<float>(j));
                m->SetVertexPosition(i + side * j, {static_cast<float>(i), static_cast<float>(j), z});
            }
        m->AddTriangles(2 * kGrid * kGrid);
        int32_t t = 0;
        for (int32_t j = 0; j < kGrid; ++j)
            for (int32_t i = 0; i < kGrid; ++i) {
                const int32_t a = i + side * j;
                m->SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
                t += 2;
            }
        return m;
    }();
    return *mesh;
}

// Points spread over the grid, above and below it.
std::vector<CZVector3> Points() {
    std::vector<CZVector3> out;
    for (int k = 0; k < kQueries; ++k) {
        const float f = static_cast<float>(k);
        out.push_back({7.3f + 13.1f * f, 211.0f - 12.7f * f, (k % 2 ? 1.0f : -1.0f) * (0.5f + 0.1f * f)});
    }
    return out;
}

// 0
void Yardstick_ClosestSurfacePoint(benchmark::State& state) {
    CZMeshSurface& mesh = Mesh();
    const std::vector<CZVector3> points = Points();
    for (auto _ : state) {
        for (const CZVector3& p : points) {
            CZVector3 location;
            mesh.FindClosestSurfacePoint(p, location);
            benchmark::DoNotOptimize(location);
        }
    }
}
BENCHMARK(Yardstick_ClosestSurfacePoint)->Unit(benchmark::kMillisecond);

// 1
void Figure_TrackingSurfaceCns(benchmark::State& state) {
    CZMeshSurface& mesh = Mesh();
    const std::vector<CZVector3> points = Points();
    CZFullKS surfacePose, pose;
    CZShape shape;
    shape.InitShape(&surfacePose, &mesh);
    CZPoseMixer mixer;
    mixer.SetTarget(&pose, 2000);
    CZSurfaceCns cns;
    cns.Setup(&pose, &shape, &mixer);
    for (auto _ : state) {
        for (const CZVector3& p : points) {
            cns.SetContactPoint(p);
            benchmark::DoNotOptimize(cns.Evaluate());
        }
    }
    cns.Reset();
    mixer.Reset();
    shape.SetGeometry(nullptr);
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 1.1;
}
BENCHMARK(Figure_TrackingSurfaceCns)->Unit(benchmark::kMillisecond);

}  // namespace
