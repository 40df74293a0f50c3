#pragma once
// CZOrientation: one rotation held in three forms at once, the quaternion,
// the rotation matrix (columns = local axes, v' = M * v) and the Euler angles
// (radians, M = Rz * Ry * Rx). Operations write one form and mark the others
// stale; a stale form is rebuilt only when it is read, at most once per
// change. Animation and constraints write quaternions, renderers read
// matrices, the user interface and streams read Euler angles.
//
// Flags byte: bit 0 quaternion stale, bit 1 matrix stale, bit 2 Euler angles
// stale; the other bits carry nothing (operations keep them; reading a stream
// sets them). At least one form is current, and the current forms agree. A
// stale form keeps its old numbers; the old Euler angles are the reference
// for choosing the nearer Euler solution when they are derived again.
//
// Identity form: quaternion (1, 0, 0, 0) and Euler angles (0, 0, 0) current,
// the matrix stale (rebuilt on demand). A default-made orientation is in it.
#include "foundation/math/Matrix3.h"
#include "foundation/math/Quat.h"
#include "foundation/math/Vector3.h"

#include <cstddef>
#include <cstdint>

class CZIStream;
class CZOStream;

class CZOrientation {
public:
    static constexpr uint8_t kQuatStale = 1;
    static constexpr uint8_t kMatrixStale = 2;
    static constexpr uint8_t kEulerStale = 4;

    // Bring one form up to date (see the implementation for the sources).
    void SyncQuat() const;
    void SyncMatrix() const;
    void SyncEuler() const;

    // The forms, each brought up to date first.
    const CZQuat& GetQuat() const {
        SyncQuat();
        return m_quat;
    }
    const CZMatrix3& GetMatrix() const {
        SyncMatrix();
        return m_matrix;
    }
    const CZVector3& GetEuler() const {
        SyncEuler();
        return m_euler;
    }
    // The stored numbers and flags as they are, current or stale.
    const CZQuat& RawQuat() const { return m_quat; }
    const CZMatrix3& RawMatrix() const { return m_matrix; }
    const CZVector3& RawEuler() const { return m_euler; }
    uint8_t GetFlags() const { return m_flags; }

    void SetIdentity();
    // Euler angles; quaternion and matrix stale. All-zero angles give the
    // identity form.
    void SetEuler(const CZVector3& e);
    void SetEulerXYZ(float x, float y, float z) { SetEuler({x, y, z}); }
    // The identity gives the identity form; an equal current quaternion
    // changes nothing; otherwise q is stored with matrix and Euler stale.
    void SetQuat(const CZQuat& q);
    // The matrix; an equal current matrix changes nothing; the unit matrix
    // gives the identity form; otherwise quaternion and Euler stale.
    void SetMatrix(const CZMatrix3& m);
    // Rotation by angle about axis (any length; a zero axis gives the identity).
    void SetFromAxisAngle(const CZVector3& axis, float angle);
    // Matrix columns = the three axes (not checked for orthonormality).
    void SetFromAxes(const CZVector3& x, const CZVector3& y, const CZVector3& z);
    // Shortest rotation taking direction a onto direction b; opposite
    // directions turn by pi about a perpendicular axis.
    void SetRotationBetween(const CZVector3& a, const CZVector3& b);
    void SetSlerp(const CZQuat& qa, const CZQuat& qb, float t);
    // o's rotation scaled: its quaternion to the power t.
    void SetScaledRotation(const CZOrientation& o, float t);
    // Interpolation from a to b that keeps the whole turns that their Euler
    // angles encode.
    void SetInterpolatedTurns(const CZOrientation& a, const CZOrientation& b, float t);
    // Copy: an identity source gives the identity form; otherwise each form
    // current in o is copied and each stale one marked stale.
    void Assign(const CZOrientation& o);

    // Products on the quaternions (normalised): a (x) b, this (x) o, o (x) this.
    void SetProduct(const CZOrientation& a, const CZOrientation& b);
    void Multiply(const CZOrientation& o);
    void PreMultiply(const CZOrientation& o);
    // q (x) this and this (x) conj(q) for a plain quaternion.
    void PreMultiplyQuat(const CZQuat& q);
    void MultiplyByInverseQuat(const CZQuat& q);
    // a (x) conj(b), this (x) conj(o), qa (x) conj(qb).
    void SetQuotient(const CZOrientation& a, const CZOrientation& b);
    void MultiplyByInverse(const CZOrientation& o);
    void SetQuatQuotient(const CZQuat& qa, const CZQuat& qb);
    void SetInverse(const CZOrientation& o);
    void Invert();
    // Pre-multiplies by the shortest rotation taking local axis i (0 x, 1 y,
    // 2 z) onto dir; another index changes nothing.
    void TurnAxisTowards(int32_t i, const CZVector3& dir);

    // Columns of the matrix: the local axes in the parent frame.
    CZVector3 GetXAxis() const { return GetMatrix().GetColumn(0); }
    CZVector3 GetYAxis() const { return GetMatrix().GetColumn(1); }
    CZVector3 GetZAxis() const { return GetMatrix().GetColumn(2); }
    CZVector3 GetAxis(int32_t i) const { return GetMatrix().GetColumn(i); }
    void GetAxisAngle(CZVector3& axis, float& angle) const { ZQuatToAxisAngle(GetQuat(), axis, angle); }
    // Rotation angle 2 acos(w), in [0, 2pi].
    float GetAngle() const;

    // Rotates v by the matrix when only the matrix is current, otherwise by
    // the quaternion.
    void Rotate(CZVector3& v) const { GetRotated(v, v); }
    void GetRotated(const CZVector3& v, CZVector3& out) const;
    // out = centre + rotation of (p - centre).
    void RotateAboutPoint(const CZVector3& p, const CZVector3& centre, CZVector3& out) const;
    // M * v.
    void RotateByMatrix(CZVector3& v) const { v.RotateByMatrix3(GetMatrix()); }
    void GetRotatedByMatrix(const CZVector3& v, CZVector3& out) const {
        out.SetRotatedByMatrix3(GetMatrix(), v);
    }
    // M^T * v: a parent direction in the local frame.
    void InverseRotate(CZVector3& v) const { v.InverseRotateByMatrix3(GetMatrix()); }
    void GetInverseRotated(const CZVector3& v, CZVector3& out) const {
        out.SetInverseRotatedByMatrix3(v, GetMatrix());
    }

    // Exact identity test on the first current form of Euler, quaternion, matrix.
    bool IsIdentity() const;
    bool IsQuatIdentity() const { return m_quat == CZQuat{}; }
    // Exact comparison of one pair of current forms: equal rotations held in
    // different forms may compare unequal.
    bool IsEqual(const CZOrientation& o) const;
    // The rotation angle (or, with current Euler angles, each angle) strictly
    // within limit; a rotation near a full turn counts as near zero.
    bool IsRotationWithin(float limit) const;
    // The rotation from this to o within the angle limit.
    bool IsNear(const CZOrientation& o, float limit) const;

    // Stream form: one byte of packed booleans (bit 0 Euler angles follow,
    // bit 1 quaternion follows), then three floats x, y, z and/or four floats
    // w, x, y, z. Writes the Euler angles when current, else the quaternion.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const;
    // Reads either or both parts. A byte that announces neither part is a
    // format mismatch (-4). On failure every form whose part was not read is
    // stale, and the value must be set again before use.
    [[nodiscard]] int32_t ReadFromStream(CZIStream& in);
    // The bytes of the stream form that opens with this flags byte; 0 for a
    // byte that announces neither part.
    static size_t RecordBytes(uint8_t flags) {
        if (!(flags & 3)) return 0;
        return 1 + ((flags & 1) ? 12 : 0) + ((flags & 2) ? 16 : 0);
    }
    // What ReadFromStream does, from a block in memory that holds the whole
    // form (RecordBytes of its first byte, which must not be 0).
    void ReadFromBlock(const uint8_t* block);

private:
    void SetIdentityForm();
    // What the operations that compute a quaternion store: the identity
    // form for the identity, else q with matrix and Euler angles stale,
    // even when q equals the current quaternion.
    void StoreQuat(const CZQuat& q);

    mutable CZQuat m_quat;
    mutable CZMatrix3 m_matrix;
    mutable CZVector3 m_euler;
    mutable uint8_t m_flags = kMatrixStale;
};

// Sort order: with current Euler angles on both, ZCompareVector3 of them;
// otherwise ZCompareQuat of the (synced) quaternions.
int32_t ZCompareOrientation(const CZOrientation& a, const CZOrientation& b);
