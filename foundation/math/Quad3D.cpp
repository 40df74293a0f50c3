#include "foundation/math/Quad3D.h"

#include "foundation/math/Orientation.h"
#include "foundation/math/PolygonTests.h"
#include "foundation/math/Segment.h"

#include <limits>

namespace {

// Whether p (on the quad's plane) lies in one of its two triangles.
bool InQuad(const CZQuad3D& q, const CZVector3& p) {
    CZVector2 uv;
    const auto& c = q.corners;
    return ZPointInTriangleUV(p, c[0], c[1], c[2], q.plane.normal, uv) ||
           ZPointInTriangleUV(p, c[0], c[2], c[3], q.plane.normal, uv);
}

}  // namespace

bool CZQuad3D::SetFromCorners(std::span<const CZVector3, 4> c) {
    for (int i = 0; i < 4; ++i) corners[i] = c[i];
    centre = (corners[0] + corners[1] + corners[2] + corners[3]) * 0.25f;
    CZVector3 n;
    const bool ok = ZPolygonNormal(corners, n);
    plane.SetFromPointNormal(corners[0], n, false);
    return ok;
}

void CZQuad3D::GetOrientation(CZOrientation& out) const {
    CZVector3 x = corners[1] - corners[0];
    if (x.IsZero()) x = corners[3] - corners[0];
    if (x.IsZero()) {
        out.SetRotationBetween({0.0f, 0.0f, 1.0f}, plane.normal);
        return;
    }
    x.Normalize();
    CZVector3 y;
    y.SetCross(plane.normal, x);
    out.SetFromAxes(x, y, plane.normal);
}

float CZQuad3D::GetDistanceSquaredTo(const CZQuad3D& other, CZVector3* outA, CZVector3* outB) const {
    std::array<CZVector3, 4> p, q;  // this onto other's plane, other onto this plane
    for (int i = 0; i < 4; ++i) {
        other.plane.ProjectPoint(corners[i], p[i]);
        plane.ProjectPoint(other.corners[i], q[i]);
    }
    auto corner = [&](int index) -> const CZVector3& {
        return index < 4 ? corners[index] : other.corners[index - 4];
    };

    // A corner whose projection falls inside the other quad.
    float best = std::numeric_limits<float>::infinity();
    int winner = -1;
    for (int i = 0; i < 8; ++i) {
        const bool mine = i < 4;
        const CZVector3& projected = mine ? p[i] : q[i - 4];
        if (!InQuad(mine ? other : *this, projected)) continue;
        const float value = ZDistanceSquared(corner(i), projected);
        if (value < best) best = value, winner = i;
    }
    if (winner >= 0) {
        if (outA) *outA = corner(winner);
        if (outB) *outB = winner < 4 ? p[winner] : q[winner - 4];
        return best;
    }

    // Otherwise the projected corner nearest to an edge of the other quad:
    // the other quad's edges against this quad's projected corners (index j),
    // then this quad's edges against the other's (index j + 4).
    CZVector3 nearest;
    for (int side = 0; side < 2; ++side) {
        const CZQuad3D& target = side == 0 ? other : *this;
        const std::array<CZVector3, 4>& projected = side == 0 ? p : q;
        for (int e = 0; e < 4; ++e) {
            CZSegment edge;
            edge.Set(target.corners[e], target.corners[(e + 1) % 4]);
            for (int j = 0; j < 4; ++j) {
                float t;
                CZVector3 onEdge;
                const float value = edge.GetClosestPoint(projected[j], t, onEdge);
                if (value < best) best = value, winner = j + 4 * side, nearest = onEdge;
            }
        }
    }
    if (winner < 0) {  // only non-finite distances: fall back to the first corners
        winner = 0;
        nearest = other.corners[0];
    }
    if (outA) *outA = corner(winner);
    if (outB) *outB = nearest;
    return ZDistanceSquared(corner(winner), nearest);
}
