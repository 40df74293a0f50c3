#pragma once
// Stateless point, segment, ray and triangle questions in three dimensions,
// in single precision. Picking and the ray tracer's face tests use the
// ray-triangle test, the mesh's closest-surface-point search the
// closest-point-on-triangle test, the planar polygon kernel the segment
// functions and the extrusion builder the centroid.
//
// Barycentric convention throughout: the point (u, v) of triangle (A, B, C)
// is A + u (B - A) + v (C - A).
//
// Every function writes only the outputs its caller hands it, so concurrent
// calls (the ray tracer's worker threads) on different records need no lock.
#include "foundation/math/RTRay.h"
#include "foundation/math/Vector3.h"

#include <span>

// The point of segment a-b nearest p in out, with its parameter t in [0, 1]
// (0 at a); answers the squared distance from p to it.
float ZClosestPointOnSegment(const CZVector3& p, const CZVector3& a, const CZVector3& b, float& t,
                             CZVector3& out);
// Squared distance from p to segment a-b (clamped to the ends).
float ZDistanceSquaredToSegment(const CZVector3& p, const CZVector3& a, const CZVector3& b);
// out = a + t (b - a), per component.
void ZLerpPoint(const CZVector3& a, const CZVector3& b, float t, CZVector3& out);

// The determinant form of the Moller-Trumbore test, with both windings (no
// back-face rejection: callers cull back faces themselves). A ray nearly
// parallel to the plane misses: a determinant strictly within
// +-1e-5 x |direction| x |B - A| x |C - A| (the sine of the angle between
// ray and plane, relative to the face's own size, so tiny faces met at a
// grazing angle still hit), or 0. A hit needs u, v in [0, 1], u + v <= 1
// and tMin < t < tMax (both strict). On a hit with a hit record, the ray's
// tMax becomes t and the record receives u and v, so a later triangle hits
// only when it is nearer; without one the ray is left unchanged. Answers
// whether the triangle was hit.
bool ZIntersectRayTriangle(CZRTRay& ray, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                           CZRTHit* hit);

// The same test on a triangle given by corner a and edges e1 = B - A,
// e2 = C - A, with edgeScale = |e1| |e2| and directionScale = |direction|
// worked out beforehand (as ZTriangleEdgeScale and ZRayDirectionScale do):
// the same answer, bit for bit, as ZIntersectRayTriangle on (a, b, c).
inline float ZTriangleEdgeScale(const CZVector3& e1, const CZVector3& e2) {
    return e1.Length() * e2.Length();
}
inline float ZRayDirectionScale(const CZRTRay& ray) {
    return ray.direction.Length();
}
inline bool ZIntersectRayTriangleEdges(CZRTRay& ray, float directionScale, const CZVector3& a,
                                       const CZVector3& e1, const CZVector3& e2, float edgeScale,
                                       CZRTHit* hit) {
    const float eps = 0.00001f * directionScale * edgeScale;
    CZVector3 pvec;
    pvec.SetCross(ray.direction, e2);
    const float det = e1.Dot(pvec);
    // A zero determinant misses even when eps is 0 (a zero-length direction
    // or a degenerate face): the divisions below would turn it into
    // infinities.
    if ((-eps < det && det < eps) || det == 0.0f) return false;
    const float inv = 1.0f / det;
    const CZVector3 tvec = ray.origin - a;
    const float u = tvec.Dot(pvec) * inv;
    if (u < 0.0f || u > 1.0f) return false;
    CZVector3 qvec;
    qvec.SetCross(tvec, e1);
    const float v = ray.direction.Dot(qvec) * inv;
    if (v < 0.0f || v > 1.0f) return false;
    const float t = e2.Dot(qvec) * inv;
    const float sum = u + v;
    if (!(ray.tMin < t && t < ray.tMax) || sum > 1.0f) return false;
    if (hit) {
        ray.tMax = t;
        hit->u = u;
        hit->v = v;
    }
    return true;
}

// The point of triangle (a, b, c) nearest p, as (u, v); answers the squared
// distance from p to it. n is the triangle's unit normal (a zero or other
// length gives a projection that is not along the normal). p is projected
// onto the triangle's plane; a projection outside the triangle takes the
// nearest point of the edges a-b, b-c, c-a, an edge replacing an earlier one
// only when strictly nearer.
float ZClosestPointOnTriangle(const CZVector3& p, const CZVector3& a, const CZVector3& b, const CZVector3& c,
                              const CZVector3& n, float& u, float& v);

// The arithmetic mean of the points, summed in single precision; the origin
// for no points.
void ZCentroid(std::span<const CZVector3> points, CZVector3& out);
