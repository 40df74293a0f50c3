/*
 * Spatial vector arithmetic together with angles, perpendicular directions and the step-by-step
 * building of an orthonormal basis. Lengths are summed in double and results are stored as float.
 * The geometric functions build on the members: the basis and the perpendicular direction end in
 * Normalize, and the signed angle and the triple test start from SetCross. Tolerances of 1e-5 and
 * 1e-6 decide when a vector counts as unit length or two directions as parallel, and those cases
 * leave by their own branches.
 */
#include "foundation/math/Vector3.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

namespace {

// Quotient with the engine's rule for a zero divisor.
float SafeQuotient(float num, float den) {
    if (den == 0.0f) return num >= 0.0f ? kZMaxFloat : -kZMaxFloat;
    return num / den;
}

// Double keeps squares of finite floats from overflowing or vanishing, so the result is 0 only for
// a zero vector, which the callers test before they divide.
double LengthSquaredWide(const CZVector3& v) {
    const double x = v.x, y = v.y, z = v.z;
    return x * x + y * y + z * z;
}

// Rescales to unit length when the squared length is neither ~1 nor 0
// (no clamping: the helper rule of the perpendicular direction).
CZVector3 RescaledToUnit(const CZVector3& v) {
    const double l2 = LengthSquaredWide(v);
    if (std::fabs(l2 - 1.0) >= 1e-5 && l2 > 0.0) {
        const double inv = 1.0 / std::sqrt(l2);
        return {static_cast<float>(v.x * inv), static_cast<float>(v.y * inv), static_cast<float>(v.z * inv)};
    }
    return v;
}

// Snaps one component; leaves it when the step count is not a finite int32.
float SnapComponent(float v, float step) {
    const double q = static_cast<double>(v) / static_cast<double>(step);
    // Rounds halves away from zero: v = 7 with step 2 gives q = 3.5, shifted 4, result 8, and v =
    // -7 gives -8.
    const double shifted = v > 0.0f ? q + 0.5 : q - 0.5;
    if (!(std::fabs(shifted) < 2147483648.0)) return v;
    const int32_t n = static_cast<int32_t>(shifted);  // truncation toward zero
    return static_cast<float>(static_cast<double>(n) * static_cast<double>(step));
}

}  // namespace

CZVector3& CZVector3::Abs() {
    x = std::fabs(x);
    y = std::fabs(y);
    z = std::fabs(z);
    return *this;
}

CZVector3& CZVector3::SetScalarQuotient(const CZVector3& v, float s) {
    *this = {SafeQuotient(v.x, s), SafeQuotient(v.y, s), SafeQuotient(v.z, s)};
    return *this;
}

CZVector3& CZVector3::SetComponentQuotient(const CZVector3& a, const CZVector3& b) {
    *this = {SafeQuotient(a.x, b.x), SafeQuotient(a.y, b.y), SafeQuotient(a.z, b.z)};
    return *this;
}

CZVector3& CZVector3::ClampMinMagnitude(float m) {
    for (float* c : {&x, &y, &z}) {
        // A zero component counts as positive: with m = 0.1, (0, -0.02, 5) becomes (0.1, -0.1, 5).
        if (std::fabs(*c) < m) *c = *c >= 0.0f ? m : -m;
    }
    return *this;
}

CZVector3& CZVector3::SetCross(const CZVector3& a, const CZVector3& b) {
    // All three results are held in locals first, because a or b may be this vector and would
    // otherwise be overwritten halfway.
    const float cx = a.y * b.z - a.z * b.y;
    const float cy = a.z * b.x - a.x * b.z;
    const float cz = a.x * b.y - b.x * a.y;
    x = cx;
    y = cy;
    z = cz;
    return *this;
}

float CZVector3::Length() const {
    return static_cast<float>(std::sqrt(LengthSquaredWide(*this)));
}

CZVector3& CZVector3::SetLength(float s) {
    const double l2 = LengthSquaredWide(*this);
    if (l2 == 0.0) return *this;
    // The sign of s is dropped, so the direction never flips: (0, 3, 4) with s = -2 gets f = 0.4
    // and becomes (0, 1.2, 1.6).
    const double f = std::fabs(static_cast<double>(s)) / std::sqrt(l2);
    x = static_cast<float>(x * f);
    y = static_cast<float>(y * f);
    z = static_cast<float>(z * f);
    return *this;
}

CZVector3& CZVector3::Normalize() {
    const double l2 = LengthSquaredWide(*this);
    // A zero vector stays zero here, unlike CZVector2::Normalize, which turns it into (1, 0).
    if (std::fabs(l2 - 1.0) >= 1e-5 && l2 != 0.0) {
        const double inv = 1.0 / std::sqrt(l2);
        x = static_cast<float>(x * inv);
        y = static_cast<float>(y * inv);
        z = static_cast<float>(z * inv);
    }
    // Rounding, or the skipped rescale of a nearly unit vector, can leave a component just past 1:
    // (1.000004, 0, 0) passes the test above unchanged and is cut to 1 here.
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    z = std::clamp(z, -1.0f, 1.0f);
    return *this;
}

float CZVector3::GetMaxComponent() const {
    return std::max({x, y, z});
}
float CZVector3::GetMinComponent() const {
    return std::min({x, y, z});
}

// Answers 0 to 2 for +x, +y, +z and 3 to 5 for the negative axes, the numbering that ZAxisVector
// turns back into a vector: (1, -4, 2) gives 4, and 4 gives (0, -1, 0). On a tie the earlier axis
// wins, so a zero vector answers 0.
int32_t CZVector3::GetDominantAxis() const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) return x >= 0.0f ? 0 : 3;
    if (ay >= az) return y >= 0.0f ? 1 : 4;
    return z >= 0.0f ? 2 : 5;
}

int32_t CZVector3::GetLargestAbsAxis() const {
    const float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
    if (ax >= ay && ax >= az) return 0;
    return ay >= az ? 1 : 2;
}

bool CZVector3::IsNearZero(float tol) const {
    return std::fabs(x) < tol && std::fabs(y) < tol && std::fabs(z) < tol;
}

bool CZVector3::IsNear(const CZVector3& v, float tol) const {
    return ZNearlyEqual(x, v.x, tol) && ZNearlyEqual(y, v.y, tol) && ZNearlyEqual(z, v.z, tol);
}

bool CZVector3::IsNearRelative(const CZVector3& v, float tol) const {
    const double l2 = LengthSquaredWide(*this);
    // Relative to nothing, only the same vector is near (the quotients below
    // would be 0/0 or infinite).
    if (l2 == 0.0) return IsEqual(v);
    // Comparing squares avoids a root, and it also makes the sign of tol irrelevant.
    const double t2 = static_cast<double>(tol) * tol;
    for (int32_t i = 0; i < 3; ++i) {
        const double d = static_cast<double>((*this)[i]) - v[i];
        // The negated comparison makes a NaN component count as not near.
        if (!(d * d / l2 < t2)) return false;
    }
    return true;
}

bool CZVector3::IsBetween(const CZVector3& lo, const CZVector3& hi) const {
    return ZInRange(x, lo.x, hi.x) && ZInRange(y, lo.y, hi.y) && ZInRange(z, lo.z, hi.z);
}

CZVector3& CZVector3::SnapToGrid(float step) {
    x = SnapComponent(x, step);
    y = SnapComponent(y, step);
    z = SnapComponent(z, step);
    return *this;
}

float ZDistance(const CZVector3& a, const CZVector3& b) {
    return (a - b).Length();
}

float ZDistanceSquared(const CZVector3& a, const CZVector3& b) {
    return (a - b).LengthSquared();
}

// True when a, b and c form a right-handed triple, as the x, y and z axes do. Swapping two of them
// reverses the sign, and coplanar vectors give false.
bool ZIsPositiveTriple(const CZVector3& a, const CZVector3& b, const CZVector3& c) {
    CZVector3 n;
    n.SetCross(a, b);
    return n.Dot(c) > 0.0f;
}

void ZAxisVector(int32_t index, CZVector3& out) {
    // An index outside 0 to 5 leaves out as it was.
    if (index < 0 || index > 5) return;
    const float s = index < 3 ? 1.0f : -1.0f;
    out = {0.0f, 0.0f, 0.0f};
    out[index % 3] = s;
}

float ZAngleBetween(const CZVector3& a, const CZVector3& b) {
    const double p = std::sqrt(LengthSquaredWide(a)) * std::sqrt(LengthSquaredWide(b));
    // A zero vector has no direction, so the angle is defined as 0 and the division below is never
    // 0 / 0.
    if (p == 0.0) return 0.0f;
    const double d =
        static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    // Dividing by the larger of the two keeps the cosine inside [-1, 1].
    return static_cast<float>(std::acos(d / std::max(p, std::fabs(d))));
}

float ZSignedAngleBetween(const CZVector3& a, const CZVector3& b, const CZVector3& ref) {
    const double p = std::sqrt(LengthSquaredWide(a)) * std::sqrt(LengthSquaredWide(b));
    const double d =
        static_cast<double>(a.x) * b.x + static_cast<double>(a.y) * b.y + static_cast<double>(a.z) * b.z;
    const double c = std::clamp(d / p, -1.0, 1.0);
    CZVector3 n;
    n.SetCross(a, b);
    double s = std::sqrt(LengthSquaredWide(n)) / p;
    // Below this sine the vectors are parallel or opposite and their normal is mostly rounding
    // noise, so its side is not consulted and the angle comes out near 0 or pi.
    if (std::fabs(s) >= 1e-6) {
        const float h = n.Dot(ref);
        // ref lying in the plane of a and b gives no side to choose a sign from, and the answer is
        // 0. Otherwise a = (1, 0, 0) and b = (0, 1, 0) give pi/2 for ref = (0, 0, 1) and -pi/2 for
        // (0, 0, -1).
        if (h == 0.0f) return 0.0f;
        if (h < 0.0f) s = -s;
    }
    return static_cast<float>(std::atan2(s, c));
}

void ZPerpendicularDirection(const CZVector3& n, const CZVector3& v, CZVector3& out) {
    const CZVector3 un = RescaledToUnit(n);
    const CZVector3 uv = RescaledToUnit(v);
    const float u = un.Dot(uv);
    // Already perpendicular, so nothing needs removing. A zero n or v also has u = 0 and comes
    // through here.
    if (std::fabs(u) < 1e-5f) {
        out = uv;
        return;
    }
    // Parallel or opposite vectors leave no perpendicular part, which the zero vector reports to
    // the caller.
    if (std::fabs(std::fabs(u) - 1.0f) < 1e-5f) {
        out = {0.0f, 0.0f, 0.0f};
        return;
    }
    // Removes the part of v along n. For n = (0, 0, 2) and v = (3, 0, 4), uv is (0.6, 0, 0.8) and
    // u is 0.8, which leaves (0.6, 0, 0) and then (1, 0, 0).
    out = uv - un * u;
    out.Normalize();
}

bool ZAddToOrthoBasis(const CZVector3& v, std::span<CZVector3, 3> basis, int32_t& count) {
    // count is both the number of vectors held and the slot written next. Entries below it must
    // already be unit length and mutually perpendicular, as earlier successful calls leave them.
    if (count < 0 || count >= 3) return false;
    CZVector3 r = v;
    // Unit length first, so that the 1e-5 limit below measures direction and not the size of v.
    r.Normalize();
    for (int32_t i = 0; i < count; ++i) r.AddScaled(basis[i], -r.Dot(basis[i]));
    // Nearly nothing left means v was zero or already spanned by the basis; basis and count are
    // then untouched. With (1, 0, 0) held, v = (1, 1, 0) leaves about (0, 0.707, 0) and is stored
    // as (0, 1, 0).
    if (std::fabs(r[r.GetLargestAbsAxis()]) < 1e-5f) return false;
    r.Normalize();
    basis[count] = r;
    ++count;
    return true;
}

int32_t ZCompareVector3(const CZVector3& a, const CZVector3& b) {
    // Different vectors of equal length also answer 0 further down, so a tie does not imply
    // equality.
    if (a.IsEqual(b)) return 0;
    const double la = LengthSquaredWide(a), lb = LengthSquaredWide(b);
    if (lb > la) return -1;
    if (lb < la) return 1;
    return 0;
}

int32_t CZVector3::WriteToStream(CZOStream& out) const {
    // The order x, y, z has to match the offsets 0, 4 and 8 that ReadFromStream decodes. A failure
    // stops the loop with the earlier components already written.
    for (float c : {x, y, z}) {
        const int32_t rc = out.WriteFloat(c);
        if (rc != zr::kOk) return rc;
    }
    return zr::kOk;
}

int32_t CZVector3::ReadFromStream(CZIStream& in) {
    // A stream over memory lends the twelve bytes at once; any other stream,
    // or one with fewer bytes left, reads them one by one (and fails where
    // that fails, keeping what it read).
    if (in.BytesRemaining() >= 12) {
        if (const uint8_t* b = in.GetDirectData(12)) {
            x = CZIStream::DecodeF32(b);
            y = CZIStream::DecodeF32(b + 4);
            z = CZIStream::DecodeF32(b + 8);
            return zr::kOk;
        }
    }
    for (float* c : {&x, &y, &z}) {
        const int32_t rc = in.ReadFloat(*c);
        if (rc != zr::kOk) return rc;
    }
    return zr::kOk;
}
