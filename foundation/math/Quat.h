#pragma once
// CZQuat: a quaternion w, x, y, z (in this order), identity (1, 0, 0, 0).
// Products follow Hamilton's rule; a unit quaternion q rotates a vector v to
// the vector part of q (x) (0, v) (x) conj(q), the same rotation that
// ZQuatToMatrix3 gives as a matrix for column vectors.
#include "foundation/math/Vector3.h"

#include <cstdint>

class CZIStream;
class CZOStream;
class CZVector4;

class CZQuat {
public:
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const CZQuat&, const CZQuat&) = default;

    // this = a (x) b, this (x) b, b (x) this; each normalised.
    CZQuat& SetProduct(const CZQuat& a, const CZQuat& b);
    CZQuat& Multiply(const CZQuat& b);
    CZQuat& PreMultiply(const CZQuat& b);
    // this = a (x) conj(b), this (x) conj(b); normalised.
    CZQuat& SetProductWithConjugate(const CZQuat& a, const CZQuat& b);
    CZQuat& MultiplyByConjugate(const CZQuat& b);
    // When the squared length is not within 1e-5 of 1, scales to unit length
    // (a zero quaternion becomes the identity); then clamps w into [-1, 1].
    CZQuat& Normalize();

    // The vector part of q (x) (0, v) (x) conj(q).
    void GetRotated(const CZVector3& v, CZVector3& out) const;
    void Rotate(CZVector3& v) const { GetRotated(v, v); }

    // q raised to the power t: the rotation angle times t about the same axis.
    // A quaternion without vector part gives the identity.
    CZQuat& SetPower(const CZQuat& q, float t);
    // Logarithm (0, axis * half angle); all zeros without vector part.
    CZQuat& SetLog(const CZQuat& q);
    // Exponential of the pure quaternion (q's w is ignored); the identity for
    // a zero vector part.
    CZQuat& SetExp(const CZQuat& q);

    // Spherical interpolation from a (t = 0) to b (t = 1); with shortest the
    // sign of b is chosen to take the shorter arc. Nearly equal rotations
    // interpolate linearly.
    CZQuat& SetSlerp(const CZQuat& a, const CZQuat& b, float t, bool shortest);
    // Spherical quadrangle interpolation between q0 and q1 with the inner
    // control quaternions s0 and s1.
    CZQuat& SetSquad(const CZQuat& q0, const CZQuat& s0, const CZQuat& s1, const CZQuat& q1, float t);

    // All four components exactly equal.
    bool IsEqual(const CZQuat& b) const { return w == b.w && x == b.x && y == b.y && z == b.z; }
    static bool IsEqual(const CZQuat& a, const CZQuat& b) { return a.IsEqual(b); }
    // tol 0: exact equality; otherwise every |component difference| <= tol
    // (inclusive, unlike the vector tests).
    bool IsNear(const CZQuat& b, float tol) const;

    // Stream form: four little-endian floats w, x, y, z; stops at the first
    // failing write and answers its code, else 7.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const;
};

// a (x) b, not normalised.
CZQuat ZQuatProduct(const CZQuat& a, const CZQuat& b);
// Reads four little-endian floats in order into f; stops at the first failure.
[[nodiscard]] int32_t ZReadFloat4(float* f, CZIStream& in);
[[nodiscard]] int32_t ZReadFloat4(CZQuat& q, CZIStream& in);

// Rotation by angle (radians) about the axis (x, y, z), which need not be of
// unit length; a zero axis gives the identity.
CZQuat ZAxisAngleToQuat(float x, float y, float z, float angle);
CZQuat ZAxisVectorAngleToQuat(const CZVector3& axis, float angle);
// Unit axis (zero without vector part) and angle 2 acos(w) in [0, 2pi].
void ZQuatToAxisAngle(const CZQuat& q, CZVector3& axis, float& angle);
// Euler angles (x, y, z) to the quaternion qz (x) qy (x) qx, normalised.
void ZEulerToQuat(const CZVector3& euler, CZQuat& out);

// Sort order of quaternion values (see the implementation for the rule).
int32_t ZCompareQuat(const CZQuat& a, const CZQuat& b);
// 0 when exactly equal; otherwise -1 when b is longer, 1 when shorter, 0 when
// equally long. Four-float vectors sort the same way.
int32_t ZCompareQuatByLength(const CZQuat& a, const CZQuat& b);
int32_t ZCompareQuatByLength(const CZVector4& a, const CZVector4& b);
