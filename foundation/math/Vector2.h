#pragma once
// CZVector2: two single-precision floats, for texture coordinates, screen
// positions and the planar polygon kernel. A plain value.
#include <cstdint>

class CZMatrix2;
class CZAffine2D;
class CZIStream;
class CZOStream;

class CZVector2 {
public:
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const CZVector2&, const CZVector2&) = default;
    CZVector2 operator+(const CZVector2& v) const { return {x + v.x, y + v.y}; }
    CZVector2 operator-(const CZVector2& v) const { return {x - v.x, y - v.y}; }
    CZVector2 operator*(float s) const { return {x * s, y * s}; }

    float Dot(const CZVector2& v) const { return x * v.x + y * v.y; }
    float Length() const;
    // Scales to length |s|; a zero vector stays unchanged.
    CZVector2& SetLength(float s);
    // Squared length within 1e-5 of 1: unchanged; zero: becomes (1, 0);
    // otherwise divided by the length. No clamping.
    CZVector2& Normalize();
    // this = v / s; a zero s gives +-3.4028235e38 per component by the sign of
    // v's component (zero counts as positive).
    CZVector2& SetScalarQuotient(const CZVector2& v, float s);
    // this = a / b per component, the same rule for a zero divisor component.
    CZVector2& SetComponentQuotient(const CZVector2& a, const CZVector2& b);

    // Exact component equality.
    bool IsEqual(const CZVector2& v) const { return x == v.x && y == v.y; }
    // |dx| and |dy| strictly below tol.
    bool IsNear(const CZVector2& v, float tol) const;
    // Each squared difference divided by this vector's squared length strictly
    // below tol^2. A zero vector is near only to itself.
    bool IsNearRelative(const CZVector2& v, float tol) const;
    // lo <= component <= hi for both components.
    bool IsBetween(const CZVector2& lo, const CZVector2& hi) const;
    // Each component to the nearest multiple of step, halves away from zero
    // (a component whose step count is not a finite int32 stays).
    CZVector2& SnapToGrid(float step);

    // x = m00 v.x + m01 v.y, y = m10 v.x + m11 v.y.
    CZVector2& SetProductMatrix2(const CZMatrix2& m, const CZVector2& v);
    // Row vector through an affine transform: (v.x, v.y, 1) x A.
    CZVector2& SetTransformedAffine(const CZVector2& v, const CZAffine2D& a);

    // Where this direction lies against the sector swept counter-clockwise
    // from direction a to direction b: 0 inside, 1 outside, 2 on a boundary or
    // for a degenerate sector (a and b pointing the same way).
    int32_t ClassifyInSector(const CZVector2& a, const CZVector2& b) const;

    // Stream form: two little-endian floats x, y; stops at the first failure.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& in);
};

// Sort order: 0 when exactly equal; otherwise -1 when b is longer than a,
// 1 when shorter, 0 when equally long.
int32_t ZCompareVector2(const CZVector2& a, const CZVector2& b);
