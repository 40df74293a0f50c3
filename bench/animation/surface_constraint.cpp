// A tracking surface constraint on a 100k-triangle mesh against the mesh's
// closest-point search alone, for the same points.
//   Yardstick/ClosestSurfacePoint: FindClosestSurfacePoint for points above
//     a waved grid of 2 x 224^2 triangles.
//   Figure/TrackingSurfaceCns: one evaluation of a surface constraint with
//     track closest on, its contact point at each of those points; at most
//     1.1x the yardstick.
#include "animation/constraints/SurfaceCns.h"
#include "animation/drivers/PoseMixer.h"
#include "bench/WavedGridMesh.h"
#include "geometry/meshes/MeshSurface.h"
#include "scene/objects/FullKS.h"
#include "scene/objects/Shape.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr int kQueries = 16;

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
    CZMeshSurface& mesh = zbench::WavedGridMesh();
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
    CZMeshSurface& mesh = zbench::WavedGridMesh();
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
