#pragma once
// CZRTRay: the ray record of the ray tracer and of picking. Only the fields
// that the foundation's tests read are declared here, in the ray tracer's
// field order; the ray tracer adds its own (reversed unit direction,
// direction length, closest distance, last hit, kind, power) when it comes.
#include "foundation/Vector3.h"

struct CZRTRay {
    CZVector3 origin;
    CZVector3 direction;
    // 1 / direction per axis (an infinity for a zero component).
    CZVector3 invDirection;
    // The parameter interval [tMin, tMax] of points origin + t * direction.
    float tMin = 0.0f;
    float tMax = 0.0f;
};
