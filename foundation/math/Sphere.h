#pragma once
// CZSphere: a bounding sphere, centre, radius and squared radius. A new
// sphere is zeroed.
#include "foundation/math/Vector3.h"

class CZSphere {
public:
    CZVector3 centre;
    float radius = 0.0f;
    float radiusSquared = 0.0f;

    void SetZero() { *this = CZSphere{}; }
    CZSphere& Assign(const CZSphere& o) { return *this = o; }
};
