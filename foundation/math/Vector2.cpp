/*
 * Planar vector arithmetic in which lengths are summed in double and stored back as float. The
 * setters overwrite this vector and return it, so calls can be chained. Divisions by a zero
 * component go through one helper that substitutes the largest float, and the sector test is built
 * from signs of cross products alone, without angles. Stream transfer passes the stream's result
 * code on to the caller.
 */
#include "foundation/math/Vector2.h"

#include "foundation/math/Affine2D.h"
#include "foundation/math/Matrix2.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <cmath>

namespace {

float SafeQuotient(float num, float den) {
    if (den == 0.0f) return num >= 0.0f ? kZMaxFloat : -kZMaxFloat;
    return num / den;
}

// In double the square of a finite float neither overflows nor vanishes, so a result of 0 means
// that both components are zero. Callers rely on that when they compare with 0.0 before dividing.
double LengthSquaredWide(const CZVector2& v) {
    const double x = v.x, y = v.y;
    return x * x + y * y;
}

float SnapComponent(float v, float step) {
    const double q = static_cast<double>(v) / static_cast<double>(step);
    // Half a step is added away from zero and the cast then truncates: v = -0.75 with step 0.5
    // gives q = -1.5, shifted -2, result -1.
    const double shifted = v > 0.0f ? q + 0.5 : q - 0.5;
    // Written as a negated test so that a NaN, such as 0 / 0 from a zero step, also leaves here
    // before the integer conversion.
    if (!(std::fabs(shifted) < 2147483648.0)) return v;
    const int32_t n = static_cast<int32_t>(shifted);
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(step));
}

// Positive when q lies counter-clockwise from p by less than half a turn, zero when they are
// parallel or opposite.
float Cross(const CZVector2& p, const CZVector2& q) {
    return p.x * q.y - p.y * q.x;
}

}  // namespace

float CZVector2::Length() const {
    return static_cast<float>(std::sqrt(LengthSquaredWide(*this)));
}

CZVector2& CZVector2::SetLength(float s) {
    const double l2 = LengthSquaredWide(*this);
    if (l2 == 0.0) return *this;
    const double f = std::fabs(static_cast<double>(s)) / std::sqrt(l2);
    x = static_cast<float>(x * f);
    y = static_cast<float>(y * f);
    return *this;
}

CZVector2& CZVector2::Normalize() {
    const double l2 = LengthSquaredWide(*this);
    // A vector that is already close to unit length keeps its exact bits, so repeated calls do not
    // make it drift.
    if (std::fabs(l2 - 1.0) < 1e-5) return *this;
    if (l2 == 0.0) {
        *this = {1.0f, 0.0f};
        return *this;
    }
    const double inv = 1.0 / std::sqrt(l2);
    x = static_cast<float>(x * inv);
    y = static_cast<float>(y * inv);
    return *this;
}

CZVector2& CZVector2::SetScalarQuotient(const CZVector2& v, float s) {
    *this = {SafeQuotient(v.x, s), SafeQuotient(v.y, s)};
    return *this;
}

CZVector2& CZVector2::SetComponentQuotient(const CZVector2& a, const CZVector2& b) {
    *this = {SafeQuotient(a.x, b.x), SafeQuotient(a.y, b.y)};
    return *this;
}

bool CZVector2::IsNear(const CZVector2& v, float tol) const {
    return std::fabs(x - v.x) < tol && std::fabs(y - v.y) < tol;
}

bool CZVector2::IsNearRelative(const CZVector2& v, float tol) const {
    const double l2 = LengthSquaredWide(*this);
    if (l2 == 0.0) return IsEqual(v);
    const double t2 = static_cast<double>(tol) * tol;
    const double dx = static_cast<double>(x) - v.x, dy = static_cast<double>(y) - v.y;
    // The yardstick is this vector's length, so swapping the operands can change the answer. For
    // (10, 0) against (10.5, 0) with tol 0.1, 0.25 / 100 = 0.0025 is below 0.01.
    return dx * dx / l2 < t2 && dy * dy / l2 < t2;
}

bool CZVector2::IsBetween(const CZVector2& lo, const CZVector2& hi) const {
    return ZInRange(x, lo.x, hi.x) && ZInRange(y, lo.y, hi.y);
}

CZVector2& CZVector2::SnapToGrid(float step) {
    x = SnapComponent(x, step);
    y = SnapComponent(y, step);
    return *this;
}

// Both components are computed before the assignment, so v may be this vector itself.
CZVector2& CZVector2::SetProductMatrix2(const CZMatrix2& m, const CZVector2& v) {
    *this = {m.m[0][0] * v.x + m.m[0][1] * v.y, m.m[1][0] * v.x + m.m[1][1] * v.y};
    return *this;
}

CZVector2& CZVector2::SetTransformedAffine(const CZVector2& v, const CZAffine2D& a) {
    *this = {v.x * a.m[0][0] + v.y * a.m[1][0] + a.m[2][0], v.x * a.m[0][1] + v.y * a.m[1][1] + a.m[2][1]};
    return *this;
}

int32_t CZVector2::ClassifyInSector(const CZVector2& a, const CZVector2& b) const {
    const CZVector2& v = *this;
    const float sweep = Cross(a, b);
    if (sweep == 0.0f && a.Dot(b) >= 0.0f) return 2;
    const float h = Cross(a, v);
    if (h != 0.0f) {
        // A positive sweep is a sector below half a turn, so anything clockwise of a is outside.
        // Otherwise the sector covers at least the half turn counter-clockwise of a, so anything
        // there is inside.
        if (sweep > 0.0f && h < 0.0f) return 1;
        if (sweep <= 0.0f && h > 0.0f) return 0;
    } else if (a.Dot(v) >= 0.0f) {
        return 2;
    }
    // The remaining directions are decided by b: inside while b is still counter-clockwise of v.
    // With a = (1, 0) and b = (0, 1), v = (1, 1) gives w = 1 and answers 0, while v = (-1, 1)
    // gives w = -1 and answers 1.
    const float w = Cross(v, b);
    if (w == 0.0f) return 2;
    return w > 0.0f ? 0 : 1;
}

int32_t ZCompareVector2(const CZVector2& a, const CZVector2& b) {
    if (a.IsEqual(b)) return 0;
    // Only length orders the vectors, so 0 does not mean identical: (3, 4) and (5, 0) tie at 25.
    const double la = LengthSquaredWide(a), lb = LengthSquaredWide(b);
    if (lb > la) return -1;
    if (lb < la) return 1;
    return 0;
}

int32_t CZVector2::WriteToStream(CZOStream& out) const {
    int32_t rc = out.WriteFloat(x);
    if (rc == zr::kOk) rc = out.WriteFloat(y);
    return rc;
}

int32_t CZVector2::ReadFromStream(CZIStream& in) {
    int32_t rc = in.ReadFloat(x);
    if (rc == zr::kOk) rc = in.ReadFloat(y);
    return rc;
}
