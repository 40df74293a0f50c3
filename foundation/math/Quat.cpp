/*
 * Builds, combines, interpolates, compares and streams quaternions. Products go through
 * ZQuatProduct, which returns a new value, so an operand of SetProduct may be the object being
 * written. Power, logarithm and exponential rescale the vector part by a factor taken from the
 * half angle; SetSlerp applies the same idea to the rotation between two inputs, and SetSquad
 * combines several such steps. Squared lengths and trigonometry are computed in double, then
 * narrowed to float.
 */
#include "foundation/math/Quat.h"

#include "foundation/math/Vector4.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

namespace {

CZQuat Conjugate(const CZQuat& q) {
    return {q.w, -q.x, -q.y, -q.z};
}

double LengthSquaredWide(float w, float x, float y, float z) {
    return double(w) * w + double(x) * x + double(y) * y + double(z) * z;
}

float VectorLength(const CZQuat& q) {
    return static_cast<float>(std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z));
}

float ClampUnit(float v) {
    return std::clamp(v, -1.0f, 1.0f);
}

// |a + b|^2 < |a - b|^2: b lies on the far hemisphere from a.
bool IsFarSide(const CZQuat& a, const CZQuat& b) {
    // The two squared lengths differ by four times the dot product, so this in effect tests for a
    // negative one; a zero dot product counts as near.
    return LengthSquaredWide(a.w + b.w, a.x + b.x, a.y + b.y, a.z + b.z) <
           LengthSquaredWide(a.w - b.w, a.x - b.x, a.y - b.y, a.z - b.z);
}

// Sign of the comparison of two components: -1, 0 or 1 by the rule of ZCompareQuat.
int32_t CompareComponents(const float* a, const float* b) {
    // w sorts descending and the rest ascending: w 0.9 in a against 0.5 in b gives -1, but with
    // equal w, x 0.9 against 0.5 gives 1.
    if (b[0] < a[0]) return -1;
    if (b[0] > a[0]) return 1;
    for (int i = 1; i < 4; ++i) {
        if (b[i] < a[i]) return 1;
        if (b[i] > a[i]) return -1;
    }
    return 0;
}

}  // namespace

// Order matters: as a rotation, a (x) b applies b first, then a.
CZQuat ZQuatProduct(const CZQuat& a, const CZQuat& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, b.w * a.x + a.w * b.x + a.y * b.z - b.y * a.z,
            b.w * a.y + a.w * b.y - a.x * b.z + b.x * a.z, b.w * a.z + a.w * b.z + a.x * b.y - b.x * a.y};
}

CZQuat& CZQuat::SetProduct(const CZQuat& a, const CZQuat& b) {
    *this = ZQuatProduct(a, b);
    return Normalize();
}

CZQuat& CZQuat::Multiply(const CZQuat& b) {
    return SetProduct(*this, b);
}
CZQuat& CZQuat::PreMultiply(const CZQuat& b) {
    return SetProduct(b, *this);
}

CZQuat& CZQuat::SetProductWithConjugate(const CZQuat& a, const CZQuat& b) {
    return SetProduct(a, Conjugate(b));
}

CZQuat& CZQuat::MultiplyByConjugate(const CZQuat& b) {
    return SetProduct(*this, Conjugate(b));
}

CZQuat& CZQuat::Normalize() {
    const double l2 = LengthSquaredWide(w, x, y, z);
    if (std::fabs(l2 - 1.0) >= 1e-5) {
        if (l2 == 0.0) {
            *this = CZQuat{};
            return *this;
        }
        const double inv = 1.0 / std::sqrt(l2);
        w = static_cast<float>(w * inv);
        x = static_cast<float>(x * inv);
        y = static_cast<float>(y * inv);
        z = static_cast<float>(z * inv);
    }
    // A length accepted by the tolerance can still leave w just above 1, outside the domain of
    // acos.
    w = ClampUnit(w);
    return *this;
}

void CZQuat::GetRotated(const CZVector3& v, CZVector3& out) const {
    // The raw product is used because SetProduct would scale the result to unit length and lose
    // the length of v. Both products finish before out is written, so Rotate can pass one vector
    // as input and output.
    const CZQuat r = ZQuatProduct(ZQuatProduct(*this, CZQuat{0.0f, v.x, v.y, v.z}), Conjugate(*this));
    out = {r.x, r.y, r.z};
}

CZQuat& CZQuat::SetPower(const CZQuat& q, float t) {
    const float n = VectorLength(q);
    if (n == 0.0f) {
        *this = CZQuat{};
        return *this;
    }
    // A quarter turn about z, (0.7071, 0, 0, 0.7071), with t = 0.5 gives h = 0.3927 and f =
    // 0.5412, so the result is (0.9239, 0, 0, 0.3827), an eighth turn.
    const double h = std::acos(double(ClampUnit(q.w))) * t;
    const double f = std::sin(h) / n;
    *this = {static_cast<float>(std::cos(h)), static_cast<float>(q.x * f), static_cast<float>(q.y * f),
             static_cast<float>(q.z * f)};
    return *this;
}

CZQuat& CZQuat::SetLog(const CZQuat& q) {
    const float n = VectorLength(q);
    if (n == 0.0f) {
        *this = {0.0f, 0.0f, 0.0f, 0.0f};
        return *this;
    }
    // atan2 stays accurate for small angles, where acos of a w near 1 loses precision.
    const double f = std::atan2(double(n), double(ClampUnit(q.w))) / n;
    *this = {0.0f, static_cast<float>(q.x * f), static_cast<float>(q.y * f), static_cast<float>(q.z * f)};
    return *this;
}

CZQuat& CZQuat::SetExp(const CZQuat& q) {
    const float n = VectorLength(q);
    if (n == 0.0f) {
        *this = CZQuat{};
        return *this;
    }
    // The length n is read as the half angle that SetLog stored: (0, 0, 0, 0.7854) becomes
    // (0.7071, 0, 0, 0.7071).
    const double f = std::sin(double(n)) / n;
    *this = {static_cast<float>(std::cos(double(n))), static_cast<float>(q.x * f),
             static_cast<float>(q.y * f), static_cast<float>(q.z * f)};
    return *this;
}

CZQuat& CZQuat::SetSlerp(const CZQuat& a, const CZQuat& b, float t, bool shortest) {
    const CZQuat qa = a;
    CZQuat qb = b;
    if (shortest && IsFarSide(qa, qb)) qb = {-qb.w, -qb.x, -qb.y, -qb.z};
    // r is the rotation that leads from qa to qb; its power t applied after qa gives qa at t = 0
    // and qb at t = 1.
    CZQuat r = ZQuatProduct(qb, Conjugate(qa));
    r.w = ClampUnit(r.w);
    const double h = std::acos(double(r.w));
    const double s = std::sin(h);
    // The sine vanishes for h near 0 and near pi, where the division would blow up, so both cases
    // take the linear blend below.
    if (s >= double(1e-5f)) {
        const double f = std::sin(t * h) / s;
        r = {static_cast<float>(std::cos(t * h)), static_cast<float>(r.x * f), static_cast<float>(r.y * f),
             static_cast<float>(r.z * f)};
        return SetProduct(r, qa);
    }
    const float u = 1.0f - t;
    *this = {t * qb.w + u * qa.w, t * qb.x + u * qa.x, t * qb.y + u * qa.y, t * qb.z + u * qa.z};
    return Normalize();
}

CZQuat& CZQuat::SetSquad(const CZQuat& q0, const CZQuat& s0, const CZQuat& s1, const CZQuat& q1, float t) {
    CZQuat m1, m2, p, s;
    // The midpoints do not depend on t, so the sign they choose for s cannot flip partway along
    // the curve.
    m1.SetSlerp(q0, q1, 0.5f, true);
    m2.SetSlerp(s0, s1, 0.5f, true);
    p.SetSlerp(q0, q1, t, true);
    s.SetSlerp(s0, s1, t, true);
    if (IsFarSide(m1, m2)) s = {-s.w, -s.x, -s.y, -s.z};
    // The weight is 0 at t = 0 and t = 1 and peaks at 0.5 for t = 0.5, so s0 and s1 bend the
    // middle but not the ends. Shortest is off because it could override the sign chosen above.
    return SetSlerp(p, s, 2.0f * t * (1.0f - t), false);
}

bool CZQuat::IsNear(const CZQuat& b, float tol) const {
    // Components are compared, not rotations: q and -q rotate alike, yet are not near for a small
    // tol.
    if (tol == 0.0f) return IsEqual(b);
    return std::fabs(w - b.w) <= tol && std::fabs(x - b.x) <= tol && std::fabs(y - b.y) <= tol &&
           std::fabs(z - b.z) <= tol;
}

int32_t CZQuat::WriteToStream(CZOStream& out) const {
    for (float c : {w, x, y, z}) {
        const int32_t rc = out.WriteFloat(c);
        if (rc != zr::kOk) return rc;
    }
    return zr::kOk;
}

int32_t ZReadFloat4(float* f, CZIStream& in) {
    for (int i = 0; i < 4; ++i) {
        const int32_t rc = in.ReadFloat(f[i]);
        // A failure partway leaves the floats already read in f.
        if (rc != zr::kOk) return rc;
    }
    return zr::kOk;
}

int32_t ZReadFloat4(CZQuat& q, CZIStream& in) {
    // The order must match WriteToStream.
    for (float* c : {&q.w, &q.x, &q.y, &q.z}) {
        const int32_t rc = in.ReadFloat(*c);
        if (rc != zr::kOk) return rc;
    }
    return zr::kOk;
}

CZQuat ZAxisAngleToQuat(float x, float y, float z, float angle) {
    const double n = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    if (n == 0.0) return CZQuat{};
    const double half = double(angle) / 2.0;
    // Dividing by n normalises the axis: (0, 0, 2) with angle pi gives f = 0.5 and the quaternion
    // (0, 0, 0, 1).
    const double f = std::sin(half) / n;
    return {static_cast<float>(std::cos(half)), static_cast<float>(x * f), static_cast<float>(y * f),
            static_cast<float>(z * f)};
}

CZQuat ZAxisVectorAngleToQuat(const CZVector3& axis, float angle) {
    return ZAxisAngleToQuat(axis.x, axis.y, axis.z, angle);
}

void ZQuatToAxisAngle(const CZQuat& q, CZVector3& axis, float& angle) {
    // A negative w gives an angle above pi: -0.7071 yields about 4.712. The angle is set even when
    // the axis comes out zero.
    angle = static_cast<float>(2.0 * std::acos(double(ClampUnit(q.w))));
    const double n = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    if (n == 0.0) {
        axis = {0.0f, 0.0f, 0.0f};
        return;
    }
    axis = {static_cast<float>(q.x / n), static_cast<float>(q.y / n), static_cast<float>(q.z / n)};
}

void ZEulerToQuat(const CZVector3& e, CZQuat& out) {
    const double hx = e.x / 2.0, hy = e.y / 2.0, hz = e.z / 2.0;
    const double sx = std::sin(hx), cx = std::cos(hx), sy = std::sin(hy), cy = std::cos(hy),
                 sz = std::sin(hz), cz = std::cos(hz);
    // This is the product written out; the x turn acts first, then y, then z.
    out = {static_cast<float>(cz * cy * cx + sz * sy * sx), static_cast<float>(cz * cy * sx - sz * sy * cx),
           static_cast<float>(sz * cy * sx + cz * sy * cx), static_cast<float>(sz * cy * cx - cz * sy * sx)};
    out.Normalize();
}

int32_t ZCompareQuat(const CZQuat& a, const CZQuat& b) {
    const float av[4] = {a.w, a.x, a.y, a.z};
    const float bv[4] = {b.w, b.x, b.y, b.z};
    // With a component of equal strict sign in both, the signed values decide;
    // otherwise the magnitudes do.
    for (int i = 0; i < 4; ++i) {
        // q and -q share no strict sign, so their magnitudes are compared and the answer is 0.
        if ((av[i] > 0.0f && bv[i] > 0.0f) || (av[i] < 0.0f && bv[i] < 0.0f))
            return CompareComponents(av, bv);
    }
    float aa[4], ba[4];
    for (int i = 0; i < 4; ++i) aa[i] = std::fabs(av[i]), ba[i] = std::fabs(bv[i]);
    return CompareComponents(aa, ba);
}

int32_t ZCompareQuatByLength(const CZQuat& a, const CZQuat& b) {
    if (a.IsEqual(b)) return 0;
    const double la = LengthSquaredWide(a.w, a.x, a.y, a.z), lb = LengthSquaredWide(b.w, b.x, b.y, b.z);
    if (lb > la) return -1;
    if (lb < la) return 1;
    return 0;
}

int32_t ZCompareQuatByLength(const CZVector4& a, const CZVector4& b) {
    // The components shift slots, but alike on both sides, so equality and length are unaffected.
    return ZCompareQuatByLength(CZQuat{a.x, a.y, a.z, a.w}, CZQuat{b.x, b.y, b.z, b.w});
}
