/*
 * Turns two neighbouring rays into per-pixel changes of position and texture coordinates, and
 * needs position, normal and, for the latter, dPdu and dPdv filled in beforehand.
 */
#include "foundation/math/RTSurfacePoint.h"

#include "foundation/math/Matrix2.h"
#include "foundation/math/Plane.h"
#include "foundation/math/Vector2.h"

#include <cmath>

void CZRTSurfacePoint::ComputeDifferentials(std::span<const CZVector3, 4> rays, bool withUV) {
    CZPlane tangent;
    tangent.SetFromPointNormal(position, normal, false);
    CZVector3 hitX = position, hitY = position;
    if (!tangent.IntersectLine(rays[0], rays[1], hitX)) hitX = position;
    if (!tangent.IntersectLine(rays[2], rays[3], hitY)) hitY = position;
    dPdx = hitX - position;
    dPdy = hitY - position;
    flags = 0;
    if (!withUV) return;

    // Solve on the two axes along which the normal is smallest.
    const float ax = std::fabs(normal.x), ay = std::fabs(normal.y), az = std::fabs(normal.z);
    int a0, a1;
    if (ax > ay && ax > az)
        a0 = 1, a1 = 2;
    else if (ay > az)
        a0 = 0, a1 = 2;
    else
        a0 = 0, a1 = 1;
    // The columns are dPdu and dPdv, so the inverse maps a position step to (du, dv): with normal
    // (0, 0, 1), dPdu = (2, 0, 0) and dPdv = (0, 4, 0), a dPdx of (1, 0, 0) gives dudx = 0.5, dvdx
    // = 0.
    CZMatrix2 m;
    m.m[0][0] = dPdu[a0];
    m.m[0][1] = dPdv[a0];
    m.m[1][0] = dPdu[a1];
    m.m[1][1] = dPdv[a1];
    if (!m.Invert()) {
        dudx = dvdy = 1.0f;
        dudy = dvdx = 0.0f;
        return;
    }
    CZVector2 uvx, uvy;
    uvx.SetProductMatrix2(m, {dPdx[a0], dPdx[a1]});
    uvy.SetProductMatrix2(m, {dPdy[a0], dPdy[a1]});
    dudx = uvx.x;
    dvdx = uvx.y;
    dudy = uvy.x;
    dvdy = uvy.y;
}
