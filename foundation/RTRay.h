#pragma once
// CZRTRay: the ray record of the ray tracer and of picking, and CZRTHit, the
// record a face test fills on a hit. Only the fields that the layers below
// the ray tracer read or write are declared here, in the ray tracer's field
// order; the ray tracer adds its own (closest distance, last hit, kind,
// power) when it comes.
#include "foundation/Vector3.h"

struct CZRTRay {
    CZVector3 origin;
    CZVector3 direction;
    // 1 / direction per axis (an infinity for a zero component).
    CZVector3 invDirection;
    // The unit vector opposite to the direction.
    CZVector3 reverseDirection;
    // |direction| as it was given to SetDirection, before normalising. Face
    // tests scale their parallel-ray tolerance by it.
    float directionLength = 0.0f;
    // The parameter interval [tMin, tMax] of points origin + t * direction.
    float tMin = 0.0f;
    float tMax = 0.0f;

    // direction = v, directionLength = |v|; with normalise, direction = v / |v|
    // (a zero v stays zero). Caches the reciprocal and the reversed unit
    // direction.
    void SetDirection(const CZVector3& v, bool normalise);
    void SetDirectionXYZ(float x, float y, float z, bool normalise) { SetDirection({x, y, z}, normalise); }
};

// Barycentric coordinates of a face hit: the hit point is
// A + u (B - A) + v (C - A) on the triangle (A, B, C).
struct CZRTHit {
    float u = 0.0f;
    float v = 0.0f;
};
