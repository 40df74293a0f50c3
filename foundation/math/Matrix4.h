#pragma once
// CZMatrix4: sixteen floats row by row, m[row][column], for row vectors:
// a point p becomes p x M + row 3 (x * row 0 + y * row 1 + z * row 2 + row 3);
// a direction uses the upper-left 3x3 block only. That block is the
// transpose of the corresponding CZMatrix3 rotation. Read column by column,
// the same sixteen numbers are the column-vector matrix OpenGL takes, so
// Data() goes to glLoadMatrixf / glMultMatrixf as it is.
#include "foundation/math/Matrix3.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZIStream;
class CZOStream;
class CZOrientation;

class CZMatrix4 {
public:
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    friend bool operator==(const CZMatrix4&, const CZMatrix4&) = default;

    const float* Data() const { return &m[0][0]; }

    CZMatrix4& Assign(const CZMatrix4& o) { return *this = o; }
    CZMatrix4& SetIdentity() { return *this = CZMatrix4{}; }
    CZMatrix4& SetZero();
    // The first three cells of row i (0-3); another index changes nothing.
    void SetRow(int32_t i, const CZVector3& v);
    // Upper-left block = transpose of the rotation; other cells unchanged.
    void SetRotation(const CZMatrix3& rotation);
    // this = a x b.
    CZMatrix4& SetProduct(const CZMatrix4& a, const CZMatrix4& b);
    // this = this x o.
    CZMatrix4& Multiply(const CZMatrix4& o) { return SetProduct(*this, o); }
    // this = o x this.
    CZMatrix4& PreMultiply(const CZMatrix4& o) { return SetProduct(o, *this); }
    CZMatrix4& SetTranspose(const CZMatrix4& o);
    CZMatrix4& Transpose() { return SetTranspose(*this); }
    // Every |this[i][j] - o[j][i]| <= tol.
    bool IsNearTransposeOf(const CZMatrix4& o, float tol) const;

    // The local-to-parent matrix of a pose: row i = scale_i * local axis i
    // (column i of the orientation's matrix), row 3 = (position, 1).
    void SetFromPose(const CZVector3& position, const CZOrientation& orientation, const CZVector3& scale);
    // Its inverse, parent to local.
    void SetInverseFromPose(const CZVector3& position, const CZOrientation& orientation,
                            const CZVector3& scale);
    // Splits into position (row 3), scale (row lengths, at least 0.01; a
    // component is negated where referenceScale is negative) and orientation
    // (rows divided by the scale).
    void Decompose(CZVector3& position, CZOrientation& orientation, CZVector3& scale,
                   const CZVector3* referenceScale = nullptr) const;

    // Stream form: sixteen little-endian floats row by row; stops at the first
    // failure and answers its code, else 7.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& in);
};
