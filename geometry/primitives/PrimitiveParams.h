#pragma once
// Helpers the primitive meshes share: the count limits that keep a
// primitive's face count bounded, the parameter set that stores a value
// under the parameter-change lock so that the next reading lock regenerates,
// and the rings about the y axis that a cone and a sphere are built of.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/model/Geometry.h"
#include "geometry/model/GeometryAccess.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace zprim {

// The product of two counts times two never exceeds this after a set.
inline constexpr int64_t kCountBudget = 10000;

// value at least lower, then at most kCountBudget / (2 × other). The upper
// limit never drops below the lower one, so a count is never 0 even when the
// other count is out of range (as a stream may give it).
inline int32_t ClampCount(int32_t value, int32_t lower, int32_t other) {
    const int64_t upper = kCountBudget / (2 * std::max<int64_t>(other, 1));
    const int64_t v = std::max<int64_t>(value, lower);
    return static_cast<int32_t>(std::max<int64_t>(lower, std::min<int64_t>(v, upper)));
}

// Clamps a pair of counts read from a stream as the setters would: lower
// bounds first, then the second against the first and the first against the
// second.
inline void ClampCountPair(int32_t& first, int32_t firstLower, int32_t& second, int32_t secondLower) {
    first = std::max(first, firstLower);
    second = std::max(second, secondLower);
    second = ClampCount(second, secondLower, first);
    first = ClampCount(first, firstLower, second);
}

// Stores value when the geometry is not frozen and the value differs, under
// the parameter-change lock (which advances the parameters counter).
template <typename T>
void SetParam(CZGeometry& geometry, T& field, const T& value) {
    if (geometry.IsFrozen() || field == value) return;
    CZGeometryLock lock(geometry, zgeom::kWriteParameters);
    field = value;
}

// What a cone and a sphere have in common, built into an emptied mesh: vertex
// 0 the apex, then for each of the segments meridians j (at the angle
// j × 2π / segments about the y axis) its rings k = 1..rings, vertex
// 1 + j × rings + (k − 1), placed at ring(k, cos angle, sin angle); the fan
// of triangles 0..segments − 1 from the apex to the first rings, and the
// quads between successive rings, wound outward (inward when flipped). The
// caller's other end gets extraVertices more vertices after the rings and
// extraTriangles more triangles after the fan. False when the vertices could
// not be inserted.
template <typename Ring>
bool BuildApexAndRings(CZMeshSurface& mesh, const CZVector3& apex, int32_t segments, int32_t rings,
                       int32_t extraVertices, int32_t extraTriangles, Ring&& ring) {
    const int32_t S = segments;
    const int32_t R = rings;
    if (mesh.InsertVertices(S * R + 1 + extraVertices, 0) != 0) return false;
    const auto v = [R](int32_t j, int32_t k) { return 1 + j * R + (k - 1); };
    const float s = static_cast<float>(2.0 * std::numbers::pi / S);
    mesh.SetVertexPosition(0, apex);
    for (int32_t j = 0; j < S; ++j) {
        const float lambda = static_cast<float>(j) * s;
        for (int32_t k = 1; k <= R; ++k)
            mesh.SetVertexPosition(v(j, k), ring(k, std::cos(lambda), std::sin(lambda)));
    }

    const bool flip = mesh.IsFlipped();
    mesh.AddTriangles(S + extraTriangles);
    for (int32_t j = 0; j < S; ++j) mesh.SetTriangle(j, 0, v((j + 1) % S, 1), v(j, 1), flip);
    if (const int32_t quads = (R - 1) * S; quads > 0) {
        mesh.AddQuads(quads);
        int32_t q = 0;
        for (int32_t k = 1; k <= R - 1; ++k) {
            for (int32_t j = 0; j < S; ++j) {
                const int32_t j1 = (j + 1) % S;
                mesh.SetQuad(q++, v(j, k + 1), v(j, k), v(j1, k), v(j1, k + 1), flip);
            }
        }
    }
    return true;
}

}  // namespace zprim
