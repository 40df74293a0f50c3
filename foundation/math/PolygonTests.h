#pragma once
// Point-in-triangle tests and the polygon normal.
#include "foundation/math/Vector2.h"
#include "foundation/math/Vector3.h"

#include <span>

// True when the 2D point p = a + u (b - a) + v (c - a) with u >= 0, v >= 0,
// u + v <= 1 (edges count as inside). A degenerate triangle answers false.
bool ZIsPointInTriangle2D(const CZVector2& p, const CZVector2& a, const CZVector2& b, const CZVector2& c);
// The same in 3D: projects along the dominant axis of the normal n and
// answers the coordinates (u, v) of p in uv. False for a zero normal, a
// degenerate triangle or a point outside.
bool ZPointInTriangleUV(const CZVector3& p, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                        const CZVector3& n, CZVector2& uv);
// Newell normal of the closed polygon, normalised: it points to the side from
// which the polygon runs counter-clockwise. False with (0, 0, 1) for a
// polygon without area.
bool ZPolygonNormal(std::span<const CZVector3> points, CZVector3& out);
