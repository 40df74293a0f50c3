/*
 * Builds, combines, inverts and splits row-vector transforms, and supplies the products of vectors
 * with matrices. A pose enters through SetFromPose or SetInverseFromPose and comes back out
 * through Decompose. Rotations lie here transposed relative to CZMatrix3, so the pose methods swap
 * indices on the way in and out. In-place methods pass *this to their Set counterparts, which
 * therefore finish reading their inputs before the target changes.
 */
#include "foundation/math/Matrix4.h"

#include "foundation/math/Orientation.h"
#include "foundation/math/Vector4.h"
#include "foundation/runtime/Result.h"
#include "foundation/streams/IStream.h"
#include "foundation/streams/OStream.h"

#include <cmath>

CZMatrix4& CZMatrix4::SetZero() {
    for (auto& row : m)
        for (float& c : row) c = 0.0f;
    return *this;
}

// The fourth cell of the row keeps its value, so writing row 3 moves the translation without
// touching m[3][3].
void CZMatrix4::SetRow(int32_t i, const CZVector3& v) {
    if (i < 0 || i > 3) return;
    m[i][0] = v.x;
    m[i][1] = v.y;
    m[i][2] = v.z;
}

void CZMatrix4::SetRotation(const CZMatrix3& r) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = r.m[j][i];
}

CZMatrix4& CZMatrix4::SetProduct(const CZMatrix4& a, const CZMatrix4& b) {
    // Multiply and PreMultiply pass *this as a or b, so the result is gathered in p; writing cells
    // directly would spoil factors still to be read.
    CZMatrix4 p;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            p.m[r][c] =
                a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c] + a.m[r][3] * b.m[3][c];
    return *this = p;
}

CZMatrix4& CZMatrix4::SetTranspose(const CZMatrix4& o) {
    // Transpose passes *this as o; without the copy, cells above the diagonal would be overwritten
    // before they are read for their mirror cells.
    const CZMatrix4 src = o;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[r][c] = src.m[c][r];
    return *this;
}

bool CZMatrix4::IsNearTransposeOf(const CZMatrix4& o, float tol) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!(std::fabs(m[r][c] - o.m[c][r]) <= tol)) return false;
    return true;
}

void CZMatrix4::SetFromPose(const CZVector3& position, const CZOrientation& orientation,
                            const CZVector3& scale) {
    const CZMatrix3& r = orientation.GetMatrix();
    for (int i = 0; i < 3; ++i) {
        // Row i is local axis i times its scale, so scaling acts before rotation. With no
        // rotation, scale (2, 1, 1) and position (5, 0, 0), the point (1, 0, 0) becomes 1 * 2 + 5
        // = 7 in x.
        for (int j = 0; j < 3; ++j) m[i][j] = scale[i] * r.m[j][i];
        m[i][3] = 0.0f;
    }
    m[3][0] = position.x;
    m[3][1] = position.y;
    m[3][2] = position.z;
    m[3][3] = 1.0f;
}

// Undoes SetFromPose without a general inversion: the transposed rotation is its inverse, which
// holds only for orthonormal axes. Every scale component must be nonzero, since each column is
// divided by its own.
void CZMatrix4::SetInverseFromPose(const CZVector3& position, const CZOrientation& orientation,
                                   const CZVector3& scale) {
    const CZMatrix3& r = orientation.GetMatrix();
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) m[row][c] = r.m[row][c] / scale[c];
        // The position is measured along local axis c and then unscaled. For scale 2 and position
        // 5 along x this gives -2.5, so the parent point 7 returns to 7 / 2 - 2.5 = 1.
        m[3][c] = -position.Dot(r.GetColumn(c)) / scale[c];
    }
    m[0][3] = m[1][3] = m[2][3] = 0.0f;
    m[3][3] = 1.0f;
}

void CZMatrix4::Decompose(CZVector3& position, CZOrientation& orientation, CZVector3& scale,
                          const CZVector3* referenceScale) const {
    const CZMatrix4 src = *this;
    position = {src.m[3][0], src.m[3][1], src.m[3][2]};
    CZMatrix3 rotation;
    for (int i = 0; i < 3; ++i) {
        const CZVector3 row{src.m[i][0], src.m[i][1], src.m[i][2]};
        float s = row.Length();
        // The floor keeps the division below finite. An all-zero row gets scale 0.01 and an
        // all-zero rotation column.
        if (!(s >= 0.01f)) s = 0.01f;  // also catches NaN
        // A row length cannot show a mirrored axis, so the sign comes from the reference. Row (-3,
        // 0, 0) with a negative reference gives scale -3 and column (1, 0, 0); without a reference
        // it gives 3 and (-1, 0, 0).
        if (referenceScale && (*referenceScale)[i] < 0.0f) s = -s;
        scale[i] = s;
        rotation.SetColumn(i, row * (1.0f / s));
    }
    orientation.SetMatrix(rotation);
    // Derives the quaternion now, so later quaternion reads need no conversion.
    orientation.SyncQuat();
}

int32_t CZMatrix4::WriteToStream(CZOStream& out) const {
    for (const auto& row : m)
        for (float c : row) {
            const int32_t rc = out.WriteFloat(c);
            if (rc != zr::kOk) return rc;
        }
    return zr::kOk;
}

// Cells are filled as they arrive: after a failure the earlier ones hold new values and the rest
// their old ones.
int32_t CZMatrix4::ReadFromStream(CZIStream& in) {
    for (auto& row : m)
        for (float& c : row) {
            const int32_t rc = in.ReadFloat(c);
            if (rc != zr::kOk) return rc;
        }
    return zr::kOk;
}

// Products of vectors with matrices, declared with the vectors.

CZVector3& CZVector3::SetRotatedByMatrix3(const CZMatrix3& mat, const CZVector3& v) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {a[0][0] * s.x + a[0][1] * s.y + a[0][2] * s.z, a[1][0] * s.x + a[1][1] * s.y + a[1][2] * s.z,
             a[2][0] * s.x + a[2][1] * s.y + a[2][2] * s.z};
    return *this;
}

CZVector3& CZVector3::RotateByMatrix3(const CZMatrix3& mat) {
    return SetRotatedByMatrix3(mat, *this);
}

// Multiplies by the transpose, reading a column by column. This undoes SetRotatedByMatrix3 only
// when the matrix is a pure rotation.
CZVector3& CZVector3::SetInverseRotatedByMatrix3(const CZVector3& v, const CZMatrix3& mat) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {a[0][0] * s.x + a[1][0] * s.y + a[2][0] * s.z, a[0][1] * s.x + a[1][1] * s.y + a[2][1] * s.z,
             a[0][2] * s.x + a[1][2] * s.y + a[2][2] * s.z};
    return *this;
}

CZVector3& CZVector3::InverseRotateByMatrix3(const CZMatrix3& mat) {
    return SetInverseRotatedByMatrix3(*this, mat);
}

// Treats v as having w = 1, so row 3 is added in full. The fourth column is ignored and there is
// no divide by w, which suits matrices from SetFromPose but not perspective ones.
CZVector3& CZVector3::SetTransformedPoint(const CZVector3& v, const CZMatrix4& mat) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {s.x * a[0][0] + s.y * a[1][0] + s.z * a[2][0] + a[3][0],
             s.x * a[0][1] + s.y * a[1][1] + s.z * a[2][1] + a[3][1],
             s.x * a[0][2] + s.y * a[1][2] + s.z * a[2][2] + a[3][2]};
    return *this;
}

CZVector3& CZVector3::TransformPoint(const CZMatrix4& mat) {
    return SetTransformedPoint(*this, mat);
}

// Leaves out row 3, so translation has no effect; scale in the matrix still changes the length.
CZVector3& CZVector3::SetTransformedDirection(const CZVector3& v, const CZMatrix4& mat) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {s.x * a[0][0] + s.y * a[1][0] + s.z * a[2][0], s.x * a[0][1] + s.y * a[1][1] + s.z * a[2][1],
             s.x * a[0][2] + s.y * a[1][2] + s.z * a[2][2]};
    return *this;
}

CZVector3& CZVector3::TransformDirection(const CZMatrix4& mat) {
    return SetTransformedDirection(*this, mat);
}

// For a matrix stored transposed, with the translation in the fourth column: gives what
// SetTransformedPoint gives with the transpose of mat.
CZVector3& CZVector3::SetTransformedPointByTranspose(const CZMatrix4& mat, const CZVector3& v) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {a[0][0] * s.x + a[0][1] * s.y + a[0][2] * s.z + a[0][3],
             a[1][0] * s.x + a[1][1] * s.y + a[1][2] * s.z + a[1][3],
             a[2][0] * s.x + a[2][1] * s.y + a[2][2] * s.z + a[2][3]};
    return *this;
}

CZVector3& CZVector3::SetTransformedDirectionByTranspose(const CZMatrix4& mat, const CZVector3& v) {
    const CZVector3 s = v;
    const auto& a = mat.m;
    *this = {a[0][0] * s.x + a[0][1] * s.y + a[0][2] * s.z, a[1][0] * s.x + a[1][1] * s.y + a[1][2] * s.z,
             a[2][0] * s.x + a[2][1] * s.y + a[2][2] * s.z};
    return *this;
}

CZVector3& CZVector3::TransformDirectionByTranspose(const CZMatrix4& mat) {
    return SetTransformedDirectionByTranspose(mat, *this);
}

CZVector4& CZVector4::SetTransformed(const CZVector4& v, const CZMatrix4& mat) {
    // The loop writes x, y, z and w one at a time while later passes still need the old values, so
    // a copy is required when v is this vector.
    const CZVector4 s = v;
    const auto& a = mat.m;
    for (int c = 0; c < 4; ++c) {
        const float r = s.x * a[0][c] + s.y * a[1][c] + s.z * a[2][c] + s.w * a[3][c];
        (c == 0 ? x : c == 1 ? y : c == 2 ? z : w) = r;
    }
    return *this;
}
