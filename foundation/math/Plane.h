#pragma once
// CZPlane: the points p with normal . p + d = 0. The projections and
// intersections assume a unit normal; the plane never normalises by itself.
#include "foundation/math/Vector3.h"

class CZPlane {
public:
    CZVector3 normal{0.0f, 0.0f, 1.0f};
    float d = 0.0f;

    // normal = the given normal (normalised first when asked); d = -(point . normal).
    void SetFromPointNormal(const CZVector3& point, const CZVector3& n, bool normalise);
    // Where the line p + t * dir meets the plane, for t of either sign; false
    // when dir is parallel to the plane.
    bool IntersectLine(const CZVector3& p, const CZVector3& dir, CZVector3& out) const;
    // Where a ray that approaches the plane from either side meets it (an
    // origin on the plane hits at once unless the ray is parallel). angle,
    // when given, receives the angle between the reversed ray and its
    // projection onto the plane: near 0 for a grazing ray, towards pi/2 for a
    // steep one, and 0 for a perpendicular ray (whose projection is zero) or
    // a miss.
    bool IntersectRay(const CZVector3& origin, const CZVector3& dir, CZVector3& out,
                      float* angle = nullptr) const;
    // out = p - normal * (normal . p + d)
    void ProjectPoint(const CZVector3& p, CZVector3& out) const;
    // out = v - normal * (normal . v)
    void ProjectDirection(const CZVector3& v, CZVector3& out) const;
    // out = -d * normal
    void GetPointNearestOrigin(CZVector3& out) const { out = normal * -d; }
};
