// CZMeshSurface: face builders that cut quads and polygons into triangles.
#include <vector>

#include "geometry/GeometryAccess.h"
#include "geometry/MeshSurface.h"
#include "geometry/PolygonKernel.h"

// Cuts along the diagonal from a to c and fills slots t and t + 1, so the caller needs two
// triangles there.
void CZMeshSurface::SetQuadAsTriangles(int32_t t, int32_t a, int32_t b, int32_t c, int32_t d, bool flip) {
    SetTriangle(t, a, b, c, flip);
    SetTriangle(t + 1, a, c, d, flip);
}

// Under flip the coordinates of corners 1 and 2 change places, so callers pass the same value they
// gave SetTriangle. An index out of range is ignored.
void CZMeshSurface::SetTriangleCornerUVs(int32_t t, const CZVector2& uv0, const CZVector2& uv1, const CZVector2& uv2,
                                         bool flip) {
    if (t < 0 || t >= GetTriangleCount()) return;
    CZTriangleRecord& record = GetTriangleRecords()[static_cast<size_t>(t)];
    record.EnsureCornerUVs();
    (*record.cornerUVs)[0] = uv0;
    (*record.cornerUVs)[1] = flip ? uv2 : uv1;
    (*record.cornerUVs)[2] = flip ? uv1 : uv2;
}

// Writes n - 2 triangles from slot t on, zigzagging across the polygon by index alone, without
// looking at positions. Six corners give (0, 1, 2), (0, 2, 5), (5, 2, 3) and (5, 3, 4).
// Coordinates are used only when there is one for every corner.
void CZMeshSurface::TriangulateStrip(int32_t t, std::span<const int32_t> w, bool flip, std::span<const CZVector2> uvs) {
    const auto n = static_cast<int64_t>(w.size());
    if (n < 3) return;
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

void CZMeshSurface::TriangulatePolygon(int32_t t, std::span<const int32_t> w, const CZVector3& normal, bool flip,
                                       std::span<const CZVector2> uvs) {
    constexpr ZGeomAccess kMask = zgeom::kReadPositions | zgeom::kWriteTopology | zgeom::kWriteTexCoords;
    static_assert(kMask == 0x208001);
    CZGeometryLock lock(*this, kMask);
    std::vector<CZVector3> positions;
    positions.reserve(w.size());
    for (const int32_t v : w) positions.push_back(GetVertexPosition(v));
    std::vector<ZRingTriangle> triangles;
    // flip goes to the clipper, hence the corners below are stored in the order returned and the
    // coordinates are set with flip false, which keeps the two in step.
    ZEarClipPolygon(positions, normal, flip, ZProcessTriangulationSteps(), triangles);
    const bool withUVs = uvs.size() >= w.size();
    for (const ZRingTriangle& triangle : triangles) {
        // The triangles hold places in the ring, mapped through w to vertices: with w = {10, 11,
        // 12, 13}, (0, 2, 3) becomes 10, 12, 13.
        for (int32_t k = 0; k < 3; ++k)
            SetTriangleCorner(t, k, w[static_cast<size_t>(triangle[static_cast<size_t>(k)])]);
        if (withUVs) {
            SetTriangleCornerUVs(t, uvs[static_cast<size_t>(triangle[0])], uvs[static_cast<size_t>(triangle[1])],
                                 uvs[static_cast<size_t>(triangle[2])], false);
        }
        ++t;
    }
}
