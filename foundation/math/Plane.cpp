/*
 * Intersects lines and rays with the plane normal . p + d = 0 and projects points and directions
 * onto it; projection needs a unit normal.
 */
#include "foundation/math/Plane.h"

void CZPlane::SetFromPointNormal(const CZVector3& point, const CZVector3& n, bool normalise) {
    normal = n;
    if (normalise) normal.Normalize();
    // Point (0, 0, 5) with normal (0, 0, 2), normalised, gives d = -5.
    d = -point.Dot(normal);
}

bool CZPlane::IntersectLine(const CZVector3& p, const CZVector3& dir, CZVector3& out) const {
    const float f = dir.Dot(normal);
    if (f == 0.0f) return false;
    // A negative t is accepted: the line extends both ways.
    const float t = -(normal.Dot(p) + d) / f;
    out = p + dir * t;
    return true;
}

bool CZPlane::IntersectRay(const CZVector3& origin, const CZVector3& dir, CZVector3& out,
                           float* angle) const {
    CZVector3 nearest;
    GetPointNearestOrigin(nearest);
    const float h = normal.Dot(origin - nearest);
    const float f = dir.Dot(normal);
    // The ray must head towards the plane from either side; a NaN also fails.
    if (!((h >= 0.0f && f < 0.0f) || (h <= 0.0f && f > 0.0f))) {
        if (angle) *angle = 0.0f;
        return false;
    }
    const float t = -(normal.Dot(origin) + d) / f;
    out = origin + dir * t;
    if (angle) {
        // Angle between the ray and the plane's surface.
        const CZVector3 g = origin - out;
        *angle = ZAngleBetween(g, g - normal * normal.Dot(g));
    }
    return true;
}

void CZPlane::ProjectPoint(const CZVector3& p, CZVector3& out) const {
    out = p - normal * (normal.Dot(p) + d);
}

void CZPlane::ProjectDirection(const CZVector3& v, CZVector3& out) const {
    out = v - normal * normal.Dot(v);
}
