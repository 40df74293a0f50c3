/*
 * Keeps a rotation's quaternion, matrix and Euler angles consistent through one flags byte,
 * converting only on demand. Setters store one form and mark the others stale, and the Sync
 * methods rebuild a stale form from a current one, even on const objects. Computed rotations pass
 * through StoreQuat, and exact identities collapse to the identity form, which lets products and
 * quotients take shortcuts. Results are computed in locals before being stored, so an operand may
 * be the target itself. At least one form must be current before any read.
 */
#include "foundation/math/Orientation.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <algorithm>
#include <cmath>

namespace {

// The bits that describe the forms; Assign and SetInverse take these from the source and keep the
// target's other bits.
constexpr uint8_t kFormBits =
    CZOrientation::kQuatStale | CZOrientation::kMatrixStale | CZOrientation::kEulerStale;

// Rotation angle 2 acos(w) of a quaternion, in [0, 2pi].
float RotationAngle(const CZQuat& q) {
    // Rounding can push w slightly past 1, where acos gives NaN, hence the clamp. w = 1 gives 0, w
    // = 0 gives pi and w = -1 gives 2pi.
    return static_cast<float>(2.0 * std::acos(double(std::clamp(q.w, -1.0f, 1.0f))));
}

// -limit < angle < limit, or the same one full turn lower.
bool AngleWithin(float theta, float limit) {
    // A quaternion and its negative are the same rotation but give angles that add up to a full
    // turn. With limit 0.1, an angle of 6.2 passes because 6.2 - 2pi is about -0.083.
    return (-limit < theta && theta < limit) || (-limit < theta - kZTwoPi && theta - kZTwoPi < limit);
}

}  // namespace

// Takes the matrix when it is current and the Euler angles otherwise. With both other forms stale
// it would convert meaningless numbers, so callers must keep one form current.
void CZOrientation::SyncQuat() const {
    if (!(m_flags & kQuatStale)) return;
    if (m_flags & kMatrixStale)
        ZEulerToQuat(m_euler, m_quat);
    else
        ZMatrix3ToQuat(m_matrix, m_quat);
    m_flags &= ~kQuatStale;
}

// Prefers the quaternion as source and falls back on the Euler angles only when the quaternion is
// stale.
void CZOrientation::SyncMatrix() const {
    if (!(m_flags & kMatrixStale)) return;
    if (m_flags & kQuatStale)
        ZEulerToMatrix3(m_euler, m_matrix);
    else
        ZQuatToMatrix3(m_quat, m_matrix);
    m_flags &= ~kMatrixStale;
}

void CZOrientation::SyncEuler() const {
    if (!(m_flags & kEulerStale)) return;
    // Euler angles are derived from the matrix alone, so this call leaves the matrix current as
    // well.
    SyncMatrix();
    // The stale angles are the reference for the nearer of the two solutions.
    ZMatrix3ToEuler(m_matrix, m_euler);
    m_flags &= ~kEulerStale;
}

void CZOrientation::SetIdentityForm() {
    m_quat = CZQuat{};
    m_euler = {0.0f, 0.0f, 0.0f};
    // The matrix is only marked stale, not written, so resetting to the identity costs no matrix
    // work until someone reads it.
    m_flags = static_cast<uint8_t>((m_flags & ~(kQuatStale | kEulerStale)) | kMatrixStale);
}

void CZOrientation::SetIdentity() {
    SetIdentityForm();
}

void CZOrientation::SetEuler(const CZVector3& e) {
    // Only exact zeros count: angles of (2pi, 0, 0) are stored as given, which keeps the whole
    // turn for SetInterpolatedTurns.
    if (e.IsZero()) {
        SetIdentityForm();
        return;
    }
    m_euler = e;
    m_flags = static_cast<uint8_t>((m_flags & ~kEulerStale) | kQuatStale | kMatrixStale);
}

void CZOrientation::SetQuat(const CZQuat& q) {
    if (q == CZQuat{}) {
        SetIdentityForm();
        return;
    }
    // A stale quaternion holds old numbers, so it must not be compared. When a current one already
    // equals q, returning without a change preserves the derived matrix and the Euler angles with
    // any whole turns in them.
    if ((m_flags & kQuatStale) || !m_quat.IsEqual(q)) {
        m_quat = q;
        m_flags = static_cast<uint8_t>((m_flags & ~kQuatStale) | kMatrixStale | kEulerStale);
    }
}

void CZOrientation::StoreQuat(const CZQuat& q) {
    if (q == CZQuat{}) {
        SetIdentityForm();
        return;
    }
    m_quat = q;
    m_flags = static_cast<uint8_t>((m_flags & ~kQuatStale) | kMatrixStale | kEulerStale);
}

void CZOrientation::SetMatrix(const CZMatrix3& m) {
    if (m.IsIdentity()) {
        SetIdentityForm();
        return;
    }
    // Same guard as in SetQuat: the comparison counts only while the stored matrix is current, and
    // an equal matrix leaves the other forms valid.
    if ((m_flags & kMatrixStale) || !m_matrix.IsEqual(m)) {
        m_matrix = m;
        m_flags = static_cast<uint8_t>((m_flags & ~kMatrixStale) | kQuatStale | kEulerStale);
    }
}

void CZOrientation::SetFromAxisAngle(const CZVector3& axis, float angle) {
    StoreQuat(ZAxisVectorAngleToQuat(axis, angle));
}

void CZOrientation::SetFromAxes(const CZVector3& x, const CZVector3& y, const CZVector3& z) {
    CZMatrix3 m;
    m.SetColumn(0, x);
    m.SetColumn(1, y);
    m.SetColumn(2, z);
    if (m.IsIdentity()) {
        SetIdentityForm();
        return;
    }
    m_matrix = m;
    m_flags = static_cast<uint8_t>((m_flags & ~kMatrixStale) | kQuatStale | kEulerStale);
}

void CZOrientation::SetRotationBetween(const CZVector3& a, const CZVector3& b) {
    CZVector3 axis;
    axis.SetCross(a, b);
    // The cross product vanishes here and gives no axis. For a = (0, 0, 1) and b = (0, 0, -1) the
    // axis becomes (0, 1, 0) and the turn is pi; for equal directions the angle is 0 and the axis
    // does not matter.
    if (axis.IsZero()) {
        // Parallel or antiparallel: turn about an axis perpendicular to a.
        if (a.x != 0.0f || a.y != 0.0f) {
            axis = {-a.y, a.x, 0.0f};
            axis.Normalize();
        } else if (a.z != 0.0f) {
            axis = {0.0f, a.z, 0.0f};
            axis.Normalize();
        }
    }
    StoreQuat(ZAxisVectorAngleToQuat(axis, ZAngleBetween(a, b)));
}

void CZOrientation::SetSlerp(const CZQuat& qa, const CZQuat& qb, float t) {
    CZQuat q;
    q.SetSlerp(qa, qb, t, true);
    StoreQuat(q);
}

void CZOrientation::SetScaledRotation(const CZOrientation& o, float t) {
    CZQuat q;
    q.SetPower(o.GetQuat(), t);
    StoreQuat(q);
}

void CZOrientation::SetInterpolatedTurns(const CZOrientation& a, const CZOrientation& b, float t) {
    const CZQuat qa = a.GetQuat(), qb = b.GetQuat();
    const CZVector3 d = b.GetEuler() - a.GetEuler();
    // The component with the largest change, sign included, decides how many whole turns there
    // are.
    const float big = d[d.GetLargestAbsAxis()];
    CZQuat q;
    if (std::fabs(big) < kZTwoPi) {
        q.SetSlerp(qa, qb, t, true);
        StoreQuat(q);
        return;
    }
    // The small addend absorbs rounding just under a whole turn: a ratio of 1.999998 still counts
    // as 2 turns instead of 1.
    const double turns = std::trunc(std::fabs(double(big)) / (2.0 * 3.14159265358979323846) + 1e-5);
    CZQuat far = qb;
    const CZQuat sum{qa.w + qb.w, qa.x + qb.x, qa.y + qb.y, qa.z + qb.z};
    const CZQuat diff{qa.w - qb.w, qa.x - qb.x, qa.y - qb.y, qa.z - qb.z};
    auto len2 = [](const CZQuat& p) {
        return double(p.w) * p.w + double(p.x) * p.x + double(p.y) * p.y + double(p.z) * p.z;
    };
    // Of qb and its negative, picks the one nearer qa, so that r is the short way round. For qa =
    // (1, 0, 0, 0) and qb = (-1, 0, 0, 0) the sum has length 0 and the difference 2, so qb is
    // negated.
    if (len2(sum) < len2(diff)) far = {-qb.w, -qb.x, -qb.y, -qb.z};
    CZQuat r;
    r.SetProductWithConjugate(far, qa);
    CZVector3 axis;
    float phi;
    ZQuatToAxisAngle(r, axis, phi);
    const double extra = turns * double(kZTwoPi);
    // With equal end orientations the remainder has no usable axis, so the direction of the Euler
    // change supplies it and the angle is whole turns only.
    if (phi == 0.0f || axis.IsZero()) {
        axis = d;
        axis.Normalize();
        phi = static_cast<float>(extra);
    } else {
        // The extra turns take the sign of phi, so they lengthen the rotation instead of reversing
        // it.
        phi = static_cast<float>(phi < 0.0f ? phi - extra : phi + extra);
    }
    // r was formed as far times the conjugate of qa, so the partial turn goes on the left of qa: t
    // = 0 yields qa, and t = 1 ends at b's orientation.
    q.SetProduct(ZAxisVectorAngleToQuat(axis, t * phi), qa);
    StoreQuat(q);
}

void CZOrientation::Assign(const CZOrientation& o) {
    if (o.IsIdentity()) {
        SetIdentityForm();
        return;
    }
    if (this == &o) return;
    // Only current forms are copied. Where o's Euler angles are stale, this object keeps its own
    // old ones as the reference for the next derivation.
    if (!(o.m_flags & kQuatStale)) m_quat = o.m_quat;
    if (!(o.m_flags & kMatrixStale)) m_matrix = o.m_matrix;
    if (!(o.m_flags & kEulerStale)) m_euler = o.m_euler;
    m_flags = static_cast<uint8_t>((m_flags & ~kFormBits) | (o.m_flags & kFormBits));
}

void CZOrientation::SetProduct(const CZOrientation& a, const CZOrientation& b) {
    const bool aId = a.IsIdentity(), bId = b.IsIdentity();
    if (aId && bId) {
        SetIdentityForm();
    } else if (aId) {
        // Assigning the other operand instead of multiplying by the identity spares rounding and
        // keeps its current Euler angles, whole turns included.
        Assign(b);
    } else if (bId) {
        Assign(a);
    } else {
        CZQuat q;
        q.SetProduct(a.GetQuat(), b.GetQuat());
        StoreQuat(q);
    }
}

void CZOrientation::Multiply(const CZOrientation& o) {
    if (o.IsIdentity()) return;
    if (IsIdentity()) {
        Assign(o);
        return;
    }
    CZQuat q;
    q.SetProduct(GetQuat(), o.GetQuat());
    StoreQuat(q);
}

void CZOrientation::PreMultiply(const CZOrientation& o) {
    // Returning here leaves all current forms as they are, while a multiplication would mark
    // matrix and Euler angles stale.
    if (o.IsIdentity()) return;
    if (IsIdentity()) {
        Assign(o);
        return;
    }
    CZQuat q;
    q.SetProduct(o.GetQuat(), GetQuat());
    StoreQuat(q);
}

void CZOrientation::PreMultiplyQuat(const CZQuat& q) {
    if (q == CZQuat{}) return;
    CZQuat r;
    r.SetProduct(q, GetQuat());
    StoreQuat(r);
}

void CZOrientation::MultiplyByInverseQuat(const CZQuat& q) {
    if (q == CZQuat{}) return;
    CZQuat r;
    r.SetProductWithConjugate(GetQuat(), q);
    StoreQuat(r);
}

void CZOrientation::SetQuotient(const CZOrientation& a, const CZOrientation& b) {
    const bool aId = a.IsIdentity(), bId = b.IsIdentity();
    if (aId && bId) {
        SetIdentityForm();
    } else if (bId) {
        Assign(a);
    } else if (aId) {
        // The identity divided by b is simply the inverse of b.
        SetInverse(b);
    } else {
        CZQuat q;
        q.SetProductWithConjugate(a.GetQuat(), b.GetQuat());
        StoreQuat(q);
    }
}

void CZOrientation::MultiplyByInverse(const CZOrientation& o) {
    if (o.IsIdentity()) return;
    if (IsIdentity()) {
        SetInverse(o);
        return;
    }
    CZQuat q;
    q.SetProductWithConjugate(GetQuat(), o.GetQuat());
    StoreQuat(q);
}

void CZOrientation::SetQuatQuotient(const CZQuat& qa, const CZQuat& qb) {
    CZQuat q;
    q.SetProductWithConjugate(qa, qb);
    StoreQuat(q);
}

void CZOrientation::SetInverse(const CZOrientation& o) {
    if (o.IsIdentity()) {
        SetIdentityForm();
        return;
    }
    if (this != &o) {
        // All three forms are copied, stale ones too, so that o's old Euler angles stay the
        // reference for the next derivation.
        m_quat = o.m_quat;
        m_matrix = o.m_matrix;
        m_euler = o.m_euler;
        m_flags = static_cast<uint8_t>((m_flags & ~kFormBits) | (o.m_flags & kFormBits));
    }
    // Inverting Euler angles is not a matter of negating them, so when they are the only current
    // form a quaternion is made first. This also guarantees a current form once the Euler angles
    // go stale below.
    if ((m_flags & kQuatStale) && (m_flags & kMatrixStale)) SyncQuat();
    // Conjugate and transpose are inverses only for a unit quaternion and an orthonormal matrix.
    // Each current form is inverted, so they continue to agree.
    if (!(m_flags & kQuatStale)) m_quat = {m_quat.w, -m_quat.x, -m_quat.y, -m_quat.z};
    if (!(m_flags & kMatrixStale)) m_matrix.Transpose();
    m_flags |= kEulerStale;
}

void CZOrientation::Invert() {
    SetInverse(*this);
}

void CZOrientation::TurnAxisTowards(int32_t i, const CZVector3& dir) {
    if (i < 0 || i > 2) return;
    CZVector3 d = dir;
    d.Normalize();
    CZOrientation turn;
    turn.SetRotationBetween(GetAxis(i), d);
    // The axis and dir are both in the parent frame, so the turn must go on the left of the
    // present rotation.
    PreMultiply(turn);
}

float CZOrientation::GetAngle() const {
    return RotationAngle(GetQuat());
}

void CZOrientation::GetRotated(const CZVector3& v, CZVector3& out) const {
    // Using a matrix that is already there avoids a conversion to a quaternion just to rotate one
    // vector.
    if ((m_flags & kQuatStale) && !(m_flags & kMatrixStale)) {
        out.SetRotatedByMatrix3(m_matrix, v);
        return;
    }
    GetQuat().GetRotated(v, out);
}

void CZOrientation::RotateAboutPoint(const CZVector3& p, const CZVector3& centre, CZVector3& out) const {
    // Working in d keeps centre intact until the final sum, so out may be the same object as p or
    // centre.
    CZVector3 d = p - centre;
    GetRotated(d, d);
    out = centre + d;
}

// Tests a current form without converting anything. Euler angles come first, so a whole turn such
// as (2pi, 0, 0) is not the identity here.
bool CZOrientation::IsIdentity() const {
    if (!(m_flags & kEulerStale)) return m_euler.IsZero();
    if (!(m_flags & kQuatStale)) return m_quat == CZQuat{};
    return m_matrix.IsIdentity();
}

bool CZOrientation::IsEqual(const CZOrientation& o) const {
    if (!(m_flags & kEulerStale) && !(o.m_flags & kEulerStale)) return m_euler.IsEqual(o.m_euler);
    // Quaternions are compared directly when both are current, matrices when both of those are;
    // failing that, quaternions are derived for the comparison.
    if ((m_flags & kQuatStale) || (o.m_flags & kQuatStale)) {
        if ((m_flags & kMatrixStale) || (o.m_flags & kMatrixStale)) return GetQuat().IsEqual(o.GetQuat());
        return m_matrix.IsEqual(o.m_matrix);
    }
    return m_quat.IsEqual(o.m_quat);
}

bool CZOrientation::IsRotationWithin(float limit) const {
    if (!(m_flags & kEulerStale))
        return std::fabs(m_euler.x) < limit && std::fabs(m_euler.y) < limit && std::fabs(m_euler.z) < limit;
    return AngleWithin(RotationAngle(GetQuat()), limit);
}

bool CZOrientation::IsNear(const CZOrientation& o, float limit) const {
    CZQuat r;
    // Forms the turn that takes this orientation to o. If the two quaternions have opposite signs,
    // its angle comes out near 2pi, which AngleWithin also accepts.
    r.SetProductWithConjugate(o.GetQuat(), GetQuat());
    return AngleWithin(RotationAngle(r), limit);
}

int32_t CZOrientation::WriteToStream(CZOStream& out) const {
    const bool euler = !(m_flags & kEulerStale);
    // Exactly one form is announced, so a written record carries either three or four floats after
    // its byte.
    int32_t rc = out.WriteBools3(euler, !euler, false);
    if (rc != zr::kOk) return rc;
    if (euler) return m_euler.WriteToStream(out);
    return GetQuat().WriteToStream(out);
}

int32_t CZOrientation::ReadFromStream(CZIStream& in) {
    // Everything is stale until its part has been read completely; a failure therefore cannot
    // leave half-read numbers marked current.
    m_flags = 0xFF;
    bool euler = false, quat = false, unused = false;
    int32_t rc = in.ReadBools3(euler, quat, unused);
    if (rc != zr::kOk) return rc;
    if (!euler && !quat) return zr::kReadFail;  // no rotation at all: not a form any writer makes
    if (euler) {
        rc = m_euler.ReadFromStream(in);
        if (rc != zr::kOk) return rc;
        m_flags &= ~kEulerStale;
    }
    // Both parts may be present, and each is then marked current, so they must describe the same
    // rotation.
    if (quat) {
        rc = ZReadFloat4(m_quat, in);
        if (rc != zr::kOk) return rc;
        m_flags &= ~kQuatStale;
    }
    return zr::kOk;
}

// The caller must supply the complete record, as no length is passed and no error is returned.
// With flags 3 the Euler angles fill bytes 1 to 12 and the quaternion bytes 13 to 28, 29 bytes in
// all.
void CZOrientation::ReadFromBlock(const uint8_t* block) {
    constexpr auto floatAt = CZIStream::DecodeF32;
    const uint8_t flags = block[0];
    const uint8_t* at = block + 1;
    m_flags = 0xFF;
    if (flags & 1) {
        m_euler = {floatAt(at), floatAt(at + 4), floatAt(at + 8)};
        at += 12;
        m_flags &= ~kEulerStale;
    }
    if (flags & 2) {
        m_quat = {floatAt(at), floatAt(at + 4), floatAt(at + 8), floatAt(at + 12)};
        m_flags &= ~kQuatStale;
    }
}

int32_t ZCompareOrientation(const CZOrientation& a, const CZOrientation& b) {
    // The raw angles can be read here because both are known to be current, so nothing is
    // converted.
    if (!(a.GetFlags() & CZOrientation::kEulerStale) && !(b.GetFlags() & CZOrientation::kEulerStale))
        return ZCompareVector3(a.RawEuler(), b.RawEuler());
    return ZCompareQuat(a.GetQuat(), b.GetQuat());
}
