// CZMeshSurface: face builders that cut quads and polygons into triangles.
#include "geometry/meshes/MeshSurface.h"
#include "geometry/meshes/PolygonKernel.h"
#include "geometry/model/GeometryAccess.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace {

// Bit for bit, so that no two points that compute apart count as one.
bool SamePoints(std::span<const CZVector2> a, std::span<const CZVector2> b) {
    // The size test must come first: this form of std::equal takes its length from a alone and
    // would read past the end of a shorter b.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](const CZVector2& p, const CZVector2& q) {
               // Comparing bits makes 0.0 and -0.0 differ, while NaNs with the same bits match,
               // the reverse of what == on floats gives.
               return std::bit_cast<uint32_t>(p.x) == std::bit_cast<uint32_t>(q.x) &&
                      std::bit_cast<uint32_t>(p.y) == std::bit_cast<uint32_t>(q.y);
           });
}

}  // namespace

// Splits the quad along its a-c diagonal and fills two consecutive triangles, t and t + 1. Both
// get the same flip, so they keep facing the same way.
void CZMeshSurface::SetQuadAsTriangles(int32_t t, int32_t a, int32_t b, int32_t c, int32_t d, bool flip) {
    SetTriangle(t, a, b, c, flip);
    SetTriangle(t + 1, a, c, d, flip);
}

void CZMeshSurface::SetTriangleCornerUVs(int32_t t, const CZVector2& uv0, const CZVector2& uv1,
                                         const CZVector2& uv2, bool flip) {
    // The signed test has to precede the cast below, which would turn a negative t into a huge
    // index.
    if (t < 0 || t >= GetTriangleCount()) return;
    auto& uvs = m_triangleRecords.EnsureCornerUVs(static_cast<size_t>(t));
    uvs[0] = uv0;
    // Flipping swaps the last two UVs and leaves the first in place. Callers must pass corners and
    // UVs in matching order.
    uvs[1] = flip ? uv2 : uv1;
    uvs[2] = flip ? uv1 : uv2;
}

// Fills n - 2 triangles from t onwards by zigzagging across the ring, using corner order alone and
// no positions. Six corners give (0,1,2), (0,2,5), (5,2,3), (5,3,4).
void CZMeshSurface::TriangulateStrip(int32_t t, std::span<const int32_t> w, bool flip,
                                     std::span<const CZVector2> uvs) {
    const auto n = static_cast<int64_t>(w.size());
    if (n < 3) return;
    // UVs are taken only if there is one for each corner; a shorter span is ignored as a whole.
    const bool withUVs = uvs.size() >= w.size();
    // e and d walk down from the polygon's end and m up from its start; each
    // triangle takes the newest corner of one side and both of the other.
    size_t e = 0, m = 1, d = 2;
    bool toggle = true;
    for (int64_t k = 0; k < n - 2; ++k, ++t) {
        SetTriangle(t, w[e], w[m], w[d], flip);
        if (withUVs) SetTriangleCornerUVs(t, uvs[e], uvs[m], uvs[d], flip);
        if (toggle) {
            m = d;
            // Corner 0 has no predecessor, so the downward walk wraps to the last corner here.
            // With six corners, the second triangle thus reaches 5.
            if (e == 0) {
                d = 0;
                e = w.size() - 1;
            } else {
                d = e;
                --e;
            }
        } else {
            e = m + 1;
        }
        std::swap(e, d);
        toggle = !toggle;
    }
}

void CZMeshSurface::TriangulatePolygon(int32_t t, std::span<const int32_t> w, const CZVector3& normal,
                                       bool flip, std::span<const CZVector2> uvs, double flatTolerance) {
    constexpr ZGeomAccess kMask = zgeom::kReadPositions | zgeom::kWriteTopology | zgeom::kWriteTexCoords;
    static_assert(kMask == 0x208001);
    CZGeometryLock lock(*this, kMask);
    std::vector<CZVector3> positions;
    positions.reserve(w.size());
    for (const int32_t v : w) positions.push_back(GetVertexPosition(v));
    std::vector<ZRingTriangle> triangles;
    // The ear clipper returns positions within the ring, not vertex ids, and has already applied
    // flip. That is why the next call maps them through w and passes false for reversed.
    ZEarClipPolygon(positions, normal, flip, ZProcessTriangulationSteps(), triangles, flatTolerance);
    SetRingTriangles(t, w, triangles, false, uvs);
}

void CZMeshSurface::SetRingTriangles(int32_t t, std::span<const int32_t> w,
                                     std::span<const ZRingTriangle> triangles, bool reversed,
                                     std::span<const CZVector2> uvs) {
    const bool withUVs = uvs.size() >= w.size();
    // Reversing keeps the first corner and swaps the other two, so ring triangle (4,0,1) is stored
    // as w[4], w[1], w[0].
    const size_t second = reversed ? 2 : 1, third = reversed ? 1 : 2;
    for (const ZRingTriangle& triangle : triangles) {
        const size_t a = static_cast<size_t>(triangle[0]), b = static_cast<size_t>(triangle[second]),
                     c = static_cast<size_t>(triangle[third]);
        SetTriangleCorner(t, 0, w[a]);
        SetTriangleCorner(t, 1, w[b]);
        SetTriangleCorner(t, 2, w[c]);
        // The UVs are already picked in final corner order, so a flip here would detach them from
        // their vertices.
        if (withUVs) SetTriangleCornerUVs(t, uvs[a], uvs[b], uvs[c], false);
        ++t;
    }
}

void CZMeshSurface::TriangulatePolygonPair(int32_t t, std::span<const int32_t> front,
                                           std::span<const int32_t> back, const CZVector3& normal,
                                           bool flip) {
    constexpr ZGeomAccess kMask = zgeom::kReadPositions | zgeom::kWriteTopology | zgeom::kWriteTexCoords;
    // Rings of different length can't share a triangulation, so each is cut separately. A front of
    // 5 corners puts the back at t + 3.
    if (back.size() != front.size()) {
        TriangulatePolygon(t, front, normal, flip);
        TriangulatePolygon(t + std::max(static_cast<int32_t>(front.size()) - 2, 0), back, normal, !flip);
        return;
    }
    // Scratch kept between the calls of a builder (one per contour).
    thread_local std::vector<CZVector3> positions;
    thread_local std::vector<CZVector2> frontPoints, backPoints;
    // Holds the front's result until the back has been compared with it, so it must not be cleared
    // before then.
    thread_local std::vector<ZRingTriangle> triangles;
    positions.clear();
    triangles.clear();
    bool frontClockwise = false, backClockwise = false;
    {
        CZGeometryLock lock(*this, kMask);
        for (const int32_t v : front) positions.push_back(GetVertexPosition(v));
        ZProjectPolygonToPlane(positions, normal, frontPoints, frontClockwise);
        if (front.size() >= 3)
            ZEarClipProjected(frontPoints, frontClockwise, flip, ZProcessTriangulationSteps(), triangles);
        SetRingTriangles(t, front, triangles, false, {});
    }
    CZGeometryLock lock(*this, kMask);
    positions.clear();
    for (const int32_t v : back) positions.push_back(GetVertexPosition(v));
    ZProjectPolygonToPlane(positions, normal, backPoints, backClockwise);
    // Moves past the triangles the front really produced, so this must run before the list is
    // cleared for the back.
    t += static_cast<int32_t>(triangles.size());
    // Clipping is decided by the plane points and the winding alone, and
    // the opposite flip only swaps the last two corners of each triangle.
    if (SamePoints(backPoints, frontPoints) && backClockwise == frontClockwise) {
        // The front's ring triangles are reused with the back's vertex ids, which saves a second
        // clipping. This relies on corner i of both rings projecting to the same point.
        SetRingTriangles(t, back, triangles, true, {});
        return;
    }
    triangles.clear();
    // With fewer than three corners the list stays empty and nothing is written.
    if (back.size() >= 3)
        ZEarClipProjected(backPoints, backClockwise, !flip, ZProcessTriangulationSteps(), triangles);
    SetRingTriangles(t, back, triangles, false, {});
}
