// Mesh derived data and face removal against plain loops over flat arrays.
//   Figure/MeshDerivedData: face, vertex and corner normals, edges with the
//     per-face edge indexes and feature edges of a 1M-triangle mesh, as one
//     lock rebuilds them; at most 2x Yardstick/FlatNormalsAndSortedEdges,
//     which computes the same normals and a sorted edge list over arrays.
//   Figure/RemoveTenPercentOfTriangles and Figure/RemoveTenPercentOfVertices
//     on a 200k-triangle mesh: at most 3x Yardstick/RebuildVertexTriangleLists
//     on the same mesh.
#include "foundation/containers/FlexArray.h"
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

namespace {

// A grid of n x n quads cut into triangles, folded into ridges every 16
// columns (90-degree creases) and gently waved between them.
void BuildFoldedGrid(CZMeshSurface& mesh, int32_t n) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t side = n + 1;
    mesh.InsertVertices(side * side, 0);
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            const float ridge = std::fabs(static_cast<float>(i % 16) - 8.0f);
            const float wave = 0.2f * std::sin(0.05f * static_cast<float>(j));
            mesh.SetVertexPosition(i + side * j,
                                   {static_cast<float>(i), static_cast<float>(j), ridge + wave});
        }
    mesh.AddTriangles(2 * n * n);
    int32_t t = 0;
    for (int32_t j = 0; j < n; ++j)
        for (int32_t i = 0; i < n; ++i) {
            const int32_t a = i + side * j;
            mesh.SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
            t += 2;
        }
}

constexpr int32_t kMillionGrid = 708;      // 2 x 708^2 = 1,002,528 triangles
constexpr int32_t kTwoHundredKGrid = 317;  // 2 x 317^2 = 200,978 triangles

CZMeshSurface& DerivedMesh() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        BuildFoldedGrid(*m, kMillionGrid);
        m->SetNormalMode(CZMeshSurface::kNormalsCrease);
        // One build first, so that every timed rebuild finds its arrays and
        // lists sized, as the yardstick finds its own.
        CZGeometryLock warm(*m, 0x601E);
        return m;
    }();
    return *mesh;
}

CZMeshSurface& RemovalMesh() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        BuildFoldedGrid(*m, kTwoHundredKGrid);
        return m;
    }();
    return *mesh;
}

// 0: flat arrays.
void Yardstick_FlatNormalsAndSortedEdges(benchmark::State& state) {
    const CZMeshSurface& mesh = DerivedMesh();
    std::vector<CZVector3> positions;
    for (const CZVertex& v : mesh.GetVertices()) positions.push_back(v.position);
    const std::vector<std::array<int32_t, 3>> triangles(mesh.GetTriangles().begin(),
                                                        mesh.GetTriangles().end());
    std::vector<CZVector3> faceNormals(triangles.size()), vertexNormals(positions.size());
    std::vector<uint64_t> edges;
    for (auto _ : state) {
        std::fill(vertexNormals.begin(), vertexNormals.end(), CZVector3{});
        edges.clear();
        for (size_t t = 0; t < triangles.size(); ++t) {
            const auto& c = triangles[t];
            const CZVector3 &a = positions[size_t(c[0])], &b = positions[size_t(c[1])],
                            &d = positions[size_t(c[2])];
            faceNormals[t].SetCross(d - b, a - b);
            faceNormals[t].Normalize();
            for (size_t k = 0; k < 3; ++k) {
                vertexNormals[size_t(c[k])].Add(faceNormals[t]);
                const auto lo = static_cast<uint32_t>(std::min(c[k], c[(k + 1) % 3]));
                const auto hi = static_cast<uint32_t>(std::max(c[k], c[(k + 1) % 3]));
                edges.push_back((uint64_t{lo} << 32) | hi);
            }
        }
        for (CZVector3& n : vertexNormals) n.Normalize();
        std::sort(edges.begin(), edges.end());
        edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
        benchmark::DoNotOptimize(edges.data());
        benchmark::DoNotOptimize(vertexNormals.data());
    }
}
BENCHMARK(Yardstick_FlatNormalsAndSortedEdges)->Unit(benchmark::kMillisecond);

// 1
void Figure_MeshDerivedData(benchmark::State& state) {
    CZMeshSurface& mesh = DerivedMesh();
    for (auto _ : state) {
        state.PauseTiming();
        { CZGeometryLock stale(mesh, zgeom::kWriteTopology); }
        state.ResumeTiming();
        constexpr ZGeomAccess kAll = zgeom::kReadVertexNormals | zgeom::kReadFaceNormals |
                                     zgeom::kReadCornerNormals | zgeom::kReadFeatureEdges |
                                     zgeom::kReadEdges | zgeom::kReadFaceEdges;
        static_assert(kAll == 0x601E);
        CZGeometryLock lock(mesh, kAll);
        benchmark::DoNotOptimize(mesh.GetFeatureEdgeCount());
    }
    state.counters["yardstick"] = 0;
    state.counters["limit"] = 2;
}
BENCHMARK(Figure_MeshDerivedData)->Unit(benchmark::kMillisecond);

// 2
void Yardstick_RebuildVertexTriangleLists(benchmark::State& state) {
    CZMeshSurface& mesh = RemovalMesh();
    for (auto _ : state) mesh.RebuildVertexTriangleLists();
}
BENCHMARK(Yardstick_RebuildVertexTriangleLists)->Unit(benchmark::kMillisecond);

// Every tenth index of count, from a shuffled order, ascending.
std::vector<int32_t> TenPercent(int32_t count) {
    std::vector<int32_t> all(static_cast<size_t>(count));
    std::iota(all.begin(), all.end(), 0);
    std::mt19937 random(10);
    std::shuffle(all.begin(), all.end(), random);
    all.resize(all.size() / 10);
    std::sort(all.begin(), all.end());
    return all;
}

// 3
void Figure_RemoveTenPercentOfTriangles(benchmark::State& state) {
    const std::vector<int32_t> removed = TenPercent(RemovalMesh().GetTriangleCount());
    std::unique_ptr<CZMeshSurface> mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = std::make_unique<CZMeshSurface>();  // the last copy goes untimed
        mesh->CopyFrom(RemovalMesh());
        state.ResumeTiming();
        CZGeometryLock lock(*mesh, zgeom::kWriteTopology | zgeom::kReadTopology);
        mesh->RemoveTriangles(removed);
    }
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 3;
}
BENCHMARK(Figure_RemoveTenPercentOfTriangles)->Unit(benchmark::kMillisecond);

// 4
void Figure_RemoveTenPercentOfVertices(benchmark::State& state) {
    const std::vector<int32_t> indexes = TenPercent(RemovalMesh().GetVertexCount());
    CZLongFArray removed;
    for (int32_t v : indexes) removed.Append(v);
    std::unique_ptr<CZMeshSurface> mesh;
    for (auto _ : state) {
        state.PauseTiming();
        mesh = std::make_unique<CZMeshSurface>();
        mesh->CopyFrom(RemovalMesh());
        state.ResumeTiming();
        mesh->RemoveVertices(removed);
    }
    state.counters["yardstick"] = 2;
    state.counters["limit"] = 3;
}
BENCHMARK(Figure_RemoveTenPercentOfVertices)->Unit(benchmark::kMillisecond);

}  // namespace
