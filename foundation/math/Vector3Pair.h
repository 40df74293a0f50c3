#pragma once
// Two 3-vectors carried together (a box's corners, a segment's ends).
#include "foundation/math/Vector3.h"

class CZVector3Pair {
public:
    CZVector3 first;
    CZVector3 second;

    friend bool operator==(const CZVector3Pair&, const CZVector3Pair&) = default;

    void Set(float x1, float y1, float z1, float x2, float y2, float z2) {
        first = {x1, y1, z1};
        second = {x2, y2, z2};
    }
};
