#pragma once
// CZVector4: four single-precision floats x, y, z, w; homogeneous points and
// the four-float parameter values. A plain value.
#include <cstdint>

class CZMatrix4;

class CZVector4 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    friend bool operator==(const CZVector4&, const CZVector4&) = default;

    float Length() const;
    // Scales to length |s|; a zero vector stays unchanged.
    CZVector4& SetLength(float s);
    // this = v / s; a zero s gives +-3.4028235e38 per component by the sign of
    // v's component (zero counts as positive).
    CZVector4& SetScalarQuotient(const CZVector4& v, float s);
    // this = a / b per component, the same rule for a zero divisor component.
    CZVector4& SetComponentQuotient(const CZVector4& a, const CZVector4& b);
    // lo <= component <= hi for all four components.
    bool IsBetween(const CZVector4& lo, const CZVector4& hi) const;
    // All four components of the row vector v x M.
    CZVector4& SetTransformed(const CZVector4& v, const CZMatrix4& m);
};
