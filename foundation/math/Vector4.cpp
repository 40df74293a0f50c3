/*
 * Length, scaling and division for four-float vectors, arranged so extreme inputs stay finite
 * where they can. Lengths are summed in double, and both quotient methods share one zero-divisor
 * rule.
 */
#include "foundation/math/Vector4.h"

#include "foundation/math/ScalarMath.h"

#include <cmath>

namespace {

// A divisor of -0 also lands here and its sign is ignored: 5 / -0 gives +kZMaxFloat.
float SafeQuotient(float num, float den) {
    if (den == 0.0f) return num >= 0.0f ? kZMaxFloat : -kZMaxFloat;
    return num / den;
}

// Squares of large or tiny floats overflow or vanish in float but fit in double, so the sum is 0
// only when all components are.
double LengthSquaredWide(const CZVector4& v) {
    const double x = v.x, y = v.y, z = v.z, w = v.w;
    return x * x + y * y + z * z + w * w;
}

}  // namespace

float CZVector4::Length() const {
    return static_cast<float>(std::sqrt(LengthSquaredWide(*this)));
}

CZVector4& CZVector4::SetLength(float s) {
    const double l2 = LengthSquaredWide(*this);
    if (l2 == 0.0) return *this;
    // For (3, 0, 4, 0) and s = -10, l2 is 25 and f is 2, giving (6, 0, 8, 0).
    const double f = std::fabs(static_cast<double>(s)) / std::sqrt(l2);
    *this = {static_cast<float>(x * f), static_cast<float>(y * f), static_cast<float>(z * f),
             static_cast<float>(w * f)};
    return *this;
}

CZVector4& CZVector4::SetScalarQuotient(const CZVector4& v, float s) {
    *this = {SafeQuotient(v.x, s), SafeQuotient(v.y, s), SafeQuotient(v.z, s), SafeQuotient(v.w, s)};
    return *this;
}

CZVector4& CZVector4::SetComponentQuotient(const CZVector4& a, const CZVector4& b) {
    *this = {SafeQuotient(a.x, b.x), SafeQuotient(a.y, b.y), SafeQuotient(a.z, b.z), SafeQuotient(a.w, b.w)};
    return *this;
}

bool CZVector4::IsBetween(const CZVector4& lo, const CZVector4& hi) const {
    return ZInRange(x, lo.x, hi.x) && ZInRange(y, lo.y, hi.y) && ZInRange(z, lo.z, hi.z) &&
           ZInRange(w, lo.w, hi.w);
}
