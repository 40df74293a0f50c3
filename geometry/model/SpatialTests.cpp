/*
 * Segment questions are handed to a temporary CZSegment, and the ray test prepares edges and
 * scales for the inline kernel in the header. The triangle search combines a plane projection with
 * up to three segment queries. No state survives a call.
 */
#include "geometry/model/SpatialTests.h"

#include "foundation/math/Plane.h"
#include "foundation/math/PolygonTests.h"
#include "foundation/math/Segment.h"

float ZClosestPointOnSegment(const CZVector3& p, const CZVector3& a, const CZVector3& b, float& t,
                             CZVector3& out) {
    CZSegment segment;
    segment.Set(a, b);
    return segment.GetClosestPoint(p, t, out);
}

float ZDistanceSquaredToSegment(const CZVector3& p, const CZVector3& a, const CZVector3& b) {
    CZSegment segment;
    segment.Set(a, b);
    return segment.DistanceSquared(p);
}

// t is not clamped, so values outside 0 to 1 extrapolate; out may be a or b, because the whole
// result is built before it is assigned.
void ZLerpPoint(const CZVector3& a, const CZVector3& b, float t, CZVector3& out) {
    out = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
}

bool ZIntersectRayTriangle(CZRTRay& ray, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                           CZRTHit* hit) {
    const CZVector3 e1 = b - a, e2 = c - a;
    return ZIntersectRayTriangleEdges(ray, ZRayDirectionScale(ray), a, e1, e2, ZTriangleEdgeScale(e1, e2),
                                      hit);
}

float ZClosestPointOnTriangle(const CZVector3& p, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                              const CZVector3& n, float& u, float& v) {
    CZPlane plane;
    plane.SetFromPointNormal(a, n, false);
    CZVector3 projected;
    plane.ProjectPoint(p, projected);
    CZVector2 uv;
    if (ZPointInTriangleUV(projected, a, b, c, n, uv)) {
        u = uv.x;
        v = uv.y;
        return ZDistanceSquared(p, projected);
    }
    float t;
    CZVector3 nearest, candidate;
    // Edges are ranked by distance from the projection, since the offset along a unit normal is
    // the same for every candidate.
    float best = ZClosestPointOnSegment(projected, a, b, t, nearest);
    u = t;
    v = 0.0f;
    float d = ZClosestPointOnSegment(projected, b, c, t, candidate);
    if (d < best) {
        best = d;
        nearest = candidate;
        // b + t (c - b) has weight 1 - t on B and t on C: t = 0.25 gives (0.75, 0.25).
        u = 1.0f - t;
        v = t;
    }
    d = ZClosestPointOnSegment(projected, c, a, t, candidate);
    if (d < best) {
        nearest = candidate;
        u = 0.0f;
        // This edge runs from c to a, so t = 0.25 gives v = 0.75.
        v = 1.0f - t;
    }
    // Measured from p itself, which adds back the height above the plane.
    return ZDistanceSquared(p, nearest);
}

void ZCentroid(std::span<const CZVector3> points, CZVector3& out) {
    // Clearing comes first, so out must not be an element of points.
    out = {};
    if (points.empty()) return;
    for (const CZVector3& point : points) out.Add(point);
    out.Scale(1.0f / static_cast<float>(points.size()));
}
