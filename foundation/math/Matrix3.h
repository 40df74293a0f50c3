#pragma once
// CZMatrix3: nine floats row by row, m[row][column]. As a rotation its
// columns are the local x, y and z axes in the parent frame and it rotates
// column vectors: v' = M * v (x' = row 0 . v).
//
// Euler angles (x, y, z), radians, give M = Rz(z) * Ry(y) * Rx(x): rotate
// about x first, then y, then z, all about the fixed parent axes.
#include "foundation/math/Quat.h"
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZMatrix3 {
public:
    float m[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

    friend bool operator==(const CZMatrix3&, const CZMatrix3&) = default;

    CZMatrix3& Assign(const CZMatrix3& o) { return *this = o; }
    CZMatrix3& SetIdentity() { return *this = CZMatrix3{}; }
    // Column i (0-2); the zero vector for another index.
    CZVector3 GetColumn(int32_t i) const;
    // Sets column i (0-2); another index changes nothing.
    void SetColumn(int32_t i, const CZVector3& v);
    void GetTranspose(CZMatrix3& out) const;
    CZMatrix3& SetTranspose(const CZMatrix3& o);
    CZMatrix3& Transpose();
    // Exact comparisons.
    bool IsEqual(const CZMatrix3& o) const { return *this == o; }
    bool IsIdentity() const { return *this == CZMatrix3{}; }
    // Every cell of o times s.
    CZMatrix3& SetScaled(const CZMatrix3& o, float s);
    // this = this x o.
    CZMatrix3& Multiply(const CZMatrix3& o);
};

// The rotation matrix of a unit quaternion, for M * v.
void ZQuatToMatrix3(const CZQuat& q, CZMatrix3& out);
// The quaternion of a rotation matrix, normalised.
void ZMatrix3ToQuat(const CZMatrix3& m, CZQuat& out);
// The matrix Rz * Ry * Rx of Euler angles.
void ZEulerToMatrix3(const CZVector3& euler, CZMatrix3& out);
// Euler angles of a rotation matrix. e holds the previous angles on entry:
// of the two solutions the one nearer to them is kept (the first on a tie),
// so that angles read from a changing rotation move continuously. In gimbal
// lock (y = +-pi/2) the previous x angle is kept and z solved for.
void ZMatrix3ToEuler(const CZMatrix3& m, CZVector3& e);
