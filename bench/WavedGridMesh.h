#pragma once
// The mesh the surface-query benchmarks share: a waved grid of
// kWavedGrid x kWavedGrid unit quads in the xy plane, each cut into two
// triangles (2 x 224^2 = 100,352), heights within +-0.3. Built once.
#include <cmath>
#include <cstdint>

#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"

namespace zbench {

constexpr int32_t kWavedGrid = 224;

inline CZMeshSurface& WavedGridMesh() {
    static CZMeshSurface* mesh = [] {
        auto* m = new CZMeshSurface;
        CZGeometryLock lock(*m, zgeom::kRebuild);
        const int32_t side = kWavedGrid + 1;
        m->InsertVertices(side * side, 0);
        for (int32_t j = 0; j < side; ++j)
            for (int32_t i = 0; i < side; ++i) {
                const float z =
                    0.3f * std::sin(0.11f * static_cast<float>(i)) * std::cos(0.07f * static_cast<float>(j));
                m->SetVertexPosition(i + side * j, {static_cast<float>(i), static_cast<float>(j), z});
            }
        m->AddTriangles(2 * kWavedGrid * kWavedGrid);
        int32_t t = 0;
        for (int32_t j = 0; j < kWavedGrid; ++j)
            for (int32_t i = 0; i < kWavedGrid; ++i) {
                const int32_t a = i + side * j;
                m->SetQuadAsTriangles(t, a, a + 1, a + side + 1, a + side, false);
                t += 2;
            }
        return m;
    }();
    return *mesh;
}

}  // namespace zbench
