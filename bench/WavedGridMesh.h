#pragma once
// The waved grids the benchmarks build: FillWavedGrid fills a mesh with one,
// and WavedGridMesh is the one the surface-query benchmarks share,
// kWavedGrid x kWavedGrid unit quads in the xy plane, each cut into two
// triangles (2 x 224^2 = 100,352), heights within +-0.3. Built once.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/GeometryAccess.h"

#include <cmath>
#include <cstdint>

namespace zbench {

// Fills `mesh` with cells x cells unit quads in the xy plane, each cut into
// two triangles, vertex (i, j) at (i + shift, j + shift) with height
// amplitude * sin(0.11 (i + phaseI)) * cos(0.07 (j + phaseJ)): a patch cut
// at (phaseI, phaseJ) out of one endless wave.
inline void FillWavedGrid(CZMeshSurface& mesh, int32_t cells, float amplitude, int32_t shift = 0,
                          int32_t phaseI = 0, int32_t phaseJ = 0) {
    CZGeometryLock lock(mesh, zgeom::kRebuild);
    const int32_t side = cells + 1;
    mesh.InsertVertices(side * side, 0);
    for (int32_t j = 0; j < side; ++j)
        for (int32_t i = 0; i < side; ++i) {
            const float z = amplitude * std::sin(0.11f * static_cast<float>(i + phaseI)) *
                            std::cos(0.07f * static_cast<float>(j + phaseJ));
            mesh.SetVertexPosition(i + side * j,
                                   {static_cast<float>(i + shift), static_cast<float>(j + shift), z});
        }
    mesh.AddTriangles(2 * cells * cells);
    for (int32_t j = 0, t = 0; j < cells; ++j)
        for (int32_t i = 0; i < cells; ++i, t += 2) {
            const int32_t a = i + side * j;
            mesh.SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
        }
}

constexpr int32_t kWavedGrid = 224;

inline CZMeshSurface& WavedGridMesh() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        FillWavedGrid(*m, kWavedGrid, 0.3f);
        return m;
    }();
    return *mesh;
}

}  // namespace zbench
