/*
 * Solves p - a = u e1 + v e2 for v first and then u, directly in 2D or after dropping one axis in
 * 3D, and sums edge terms for a polygon's normal.
 */
#include "foundation/math/PolygonTests.h"

#include <cmath>

bool ZIsPointInTriangle2D(const CZVector2& p, const CZVector2& a, const CZVector2& b, const CZVector2& c) {
    const CZVector2 e1 = b - a, e2 = c - a, q = p - a;
    float u, v;
    if (e1.x != 0.0f) {
        if (e2.x == 0.0f && e2.y == 0.0f) return false;
        const float det = e1.x * e2.y - e1.y * e2.x;
        if (det == 0.0f) return false;  // collinear: no finite coordinates
        v = (q.y * e1.x - q.x * e1.y) / det;
        if (!(v >= 0.0f && v <= 1.0f)) return false;
        u = (q.x - e2.x * v) / e1.x;
    } else {
        // With e1.x zero the x equation holds v alone, so v comes from it and the y equation then
        // gives u.
        if (e2.x == 0.0f) return false;
        v = q.x / e2.x;
        if (!(v >= 0.0f && v <= 1.0f)) return false;
        if (e1.y == 0.0f) return false;
        u = (q.y - e2.y * v) / e1.y;
    }
    return u >= 0.0f && u + v <= 1.0f;
}

bool ZPointInTriangleUV(const CZVector3& p, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                        const CZVector3& n, CZVector2& uv) {
    if (n.IsZero()) return false;
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    // Dropping the axis of the largest normal component keeps the projected triangle from
    // collapsing: n = (0, 5, 0) gives k = 1, i = 2, j = 0.
    const int k = (az > ax && az > ay) ? 2 : (ay > ax ? 1 : 0);
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    const CZVector3 e1 = b - a, e2 = c - a, q = p - a;
    const float det = e1[i] * e2[j] - e1[j] * e2[i];
    if (det == 0.0f) return false;
    const float v = (e1[i] * q[j] - e1[j] * q[i]) / det;
    if (!(v >= 0.0f && v <= 1.0f)) return false;
    float u;
    if (std::fabs(e1[j]) < std::fabs(e1[i]))
        u = (q[i] - e2[i] * v) / e1[i];
    else if (e1[j] != 0.0f)
        u = (q[j] - e2[j] * v) / e1[j];
    else
        return false;
    if (!(u >= 0.0f && u + v <= 1.0f)) return false;
    uv = {u, v};
    return true;
}

bool ZPolygonNormal(std::span<const CZVector3> points, CZVector3& out) {
    double nx = 0.0, ny = 0.0, nz = 0.0;
    const size_t count = points.size();
    for (size_t a = 0; a < count; ++a) {
        const CZVector3& pi = points[a];
        const CZVector3& pj = points[(a + 1) % count];
        // For the unit square (0, 0), (1, 0), (1, 1), (0, 1) only the third edge adds to nz: (1 -
        // 0) * (1 + 1) = 2, twice the area.
        nx += (double(pi.y) - pj.y) * (double(pi.z) + pj.z);
        ny += (double(pi.z) - pj.z) * (double(pi.x) + pj.x);
        nz += (double(pi.x) - pj.x) * (double(pi.y) + pj.y);
    }
    const double l2 = nx * nx + ny * ny + nz * nz;
    // The negated test also catches a NaN sum; an empty span leaves the sums at zero and ends here
    // too.
    if (!(l2 > 0.0)) {
        out = {0.0f, 0.0f, 1.0f};
        return false;
    }
    const double l = std::sqrt(l2);
    out = {float(nx / l), float(ny / l), float(nz / l)};
    return true;
}
