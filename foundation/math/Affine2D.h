#pragma once
// CZAffine2D: a 2D affine transform for row vectors, nine floats row by row:
// (x axis, 0), (y axis, 0), (translation, 1). A point p maps to
// p.x * row 0 + p.y * row 1 + row 2 (see CZVector2::SetTransformedAffine).
#include "foundation/math/Vector2.h"

#include <cmath>

class CZAffine2D {
public:
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    // Scale s, then rotate counter-clockwise by angle (radians), then
    // translate by t: rows (cos s.x, sin s.x, 0), (-sin s.y, cos s.y, 0),
    // (t.x, t.y, 1).
    void SetFromTransform(const CZVector2& t, float angle, const CZVector2& s) {
        const float c = std::cos(angle), sn = std::sin(angle);
        m[0][0] = c * s.x;
        m[0][1] = sn * s.x;
        m[0][2] = 0.0f;
        m[1][0] = -sn * s.y;
        m[1][1] = c * s.y;
        m[1][2] = 0.0f;
        m[2][0] = t.x;
        m[2][1] = t.y;
        m[2][2] = 1.0f;
    }
};
