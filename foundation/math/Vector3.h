#pragma once
// CZVector3: three single-precision floats, the point and direction type of
// the whole engine. A plain value: copied, never allocated. Operations named
// Set... overwrite the vector from their arguments; the others work in place.
//
// Axis-direction numbering (shared with boxes and ZAxisVector):
// 0 +x, 1 +y, 2 +z, 3 -x, 4 -y, 5 -z; a direction and its opposite differ by 3.
#include <cstdint>
#include <span>

class CZMatrix3;
class CZMatrix4;
class CZIStream;
class CZOStream;

class CZVector3 {
public:
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend bool operator==(const CZVector3&, const CZVector3&) = default;
    CZVector3 operator+(const CZVector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    CZVector3 operator-(const CZVector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    CZVector3 operator-() const { return {-x, -y, -z}; }
    CZVector3 operator*(float s) const { return {x * s, y * s, z * s}; }

    float& operator[](int32_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int32_t i) const { return i == 0 ? x : (i == 1 ? y : z); }

    CZVector3& Add(const CZVector3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    CZVector3& Subtract(const CZVector3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }
    // this += v * s
    CZVector3& AddScaled(const CZVector3& v, float s) {
        x += v.x * s;
        y += v.y * s;
        z += v.z * s;
        return *this;
    }
    CZVector3& SetSum(const CZVector3& a, const CZVector3& b) { return *this = a + b; }
    CZVector3& SetDifference(const CZVector3& a, const CZVector3& b) { return *this = a - b; }
    CZVector3& SetScaled(const CZVector3& v, float s) { return *this = v * s; }
    // Every component times s.
    CZVector3& Scale(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    // Component-wise product in place.
    CZVector3& ScaleBy(const CZVector3& v) {
        x *= v.x;
        y *= v.y;
        z *= v.z;
        return *this;
    }
    // Each component made non-negative.
    CZVector3& Abs();
    // this = v / s; a zero s gives +-3.4028235e38 per component by the sign of
    // v's component (zero counts as positive).
    CZVector3& SetScalarQuotient(const CZVector3& v, float s);
    // this = a / b per component, the same rule for a zero divisor component.
    CZVector3& SetComponentQuotient(const CZVector3& a, const CZVector3& b);
    // Raises every component whose magnitude is below m to +m or -m keeping its
    // sign (0 becomes +m).
    CZVector3& ClampMinMagnitude(float m);
    // this = a x b (a or b may be this vector).
    CZVector3& SetCross(const CZVector3& a, const CZVector3& b);

    float Dot(const CZVector3& v) const { return x * v.x + y * v.y + z * v.z; }
    float Length() const;
    float LengthSquared() const { return x * x + y * y + z * z; }
    // Scales to length |s|; a zero vector stays unchanged.
    CZVector3& SetLength(float s);
    // Divides by the length unless the squared length is within 1e-5 of 1 or is
    // 0, then clamps every component into [-1, 1]. The zero vector stays zero.
    CZVector3& Normalize();

    // Largest and smallest signed component.
    float GetMaxComponent() const;
    float GetMinComponent() const;
    // Axis-direction index 0-5 of the component of largest magnitude; ties go
    // to x, then y; a zero component counts as positive.
    int32_t GetDominantAxis() const;
    // 0, 1 or 2: the component of largest magnitude, ties to the lower index.
    int32_t GetLargestAbsAxis() const;

    bool IsZero() const { return x == 0.0f && y == 0.0f && z == 0.0f; }
    // Exact component equality, no tolerance.
    bool IsEqual(const CZVector3& v) const { return x == v.x && y == v.y && z == v.z; }
    // |x|, |y| and |z| each strictly below tol.
    bool IsNearZero(float tol) const;
    // Every component difference strictly inside (-tol, tol).
    bool IsNear(const CZVector3& v, float tol) const;
    // Every squared component difference, divided by this vector's squared
    // length, strictly below tol^2. A zero vector is near only to itself.
    bool IsNearRelative(const CZVector3& v, float tol) const;
    // lo <= component <= hi for every component.
    bool IsBetween(const CZVector3& lo, const CZVector3& hi) const;

    // Each component to the nearest multiple of step, halves away from zero.
    // A component whose quotient by step is not a finite 32-bit integer
    // (a zero step, a huge value) stays as it is.
    CZVector3& SnapToGrid(float step);

    // Products with matrices (CZMatrix3 rotates column vectors, CZMatrix4
    // transforms row vectors; see those headers).
    // this = M * v (x = row 0 . v).
    CZVector3& SetRotatedByMatrix3(const CZMatrix3& m, const CZVector3& v);
    CZVector3& RotateByMatrix3(const CZMatrix3& m);
    // this = M^T * v (x = column 0 . v): parent direction to local.
    CZVector3& SetInverseRotatedByMatrix3(const CZVector3& v, const CZMatrix3& m);
    CZVector3& InverseRotateByMatrix3(const CZMatrix3& m);
    // this = v x M + row 3.
    CZVector3& SetTransformedPoint(const CZVector3& v, const CZMatrix4& m);
    CZVector3& TransformPoint(const CZMatrix4& m);
    // this = v x (upper-left 3x3 block).
    CZVector3& SetTransformedDirection(const CZVector3& v, const CZMatrix4& m);
    CZVector3& TransformDirection(const CZMatrix4& m);
    // Component i = row i . v + m[i][3].
    CZVector3& SetTransformedPointByTranspose(const CZMatrix4& m, const CZVector3& v);
    // Component i = (first three cells of row i) . v.
    CZVector3& SetTransformedDirectionByTranspose(const CZMatrix4& m, const CZVector3& v);
    CZVector3& TransformDirectionByTranspose(const CZMatrix4& m);

    // Stream form: three little-endian floats x, y, z. Stops at the first
    // failing field and answers its code, else 7.
    [[nodiscard]] int32_t WriteToStream(CZOStream& out) const;
    [[nodiscard]] int32_t ReadFromStream(CZIStream& in);
};

inline CZVector3 operator*(float s, const CZVector3& v) {
    return v * s;
}

float ZDistance(const CZVector3& a, const CZVector3& b);
float ZDistanceSquared(const CZVector3& a, const CZVector3& b);
// (a x b) . c > 0
bool ZIsPositiveTriple(const CZVector3& a, const CZVector3& b, const CZVector3& c);
// Unit vector of axis direction 0-5; any other index leaves out unchanged.
void ZAxisVector(int32_t index, CZVector3& out);
// Unsigned angle in [0, pi]; 0 when either vector is zero.
float ZAngleBetween(const CZVector3& a, const CZVector3& b);
// Angle in [-pi, pi] from a to b, positive when the turn is counter-clockwise
// about ref. Nearly parallel or antiparallel vectors give 0 or pi. Both
// vectors must be non-zero.
float ZSignedAngleBetween(const CZVector3& a, const CZVector3& b, const CZVector3& ref);
// Unit part of v perpendicular to the axis n; the zero vector when v is
// parallel or antiparallel to n.
void ZPerpendicularDirection(const CZVector3& n, const CZVector3& v, CZVector3& out);
// Gram-Schmidt step: basis holds count unit vectors (count 0-3). Adds v made
// orthogonal to them and normalised, and answers true; answers false and
// changes nothing when the basis is full or v depends on it.
bool ZAddToOrthoBasis(const CZVector3& v, std::span<CZVector3, 3> basis, int32_t& count);
// Sort order: 0 when exactly equal; otherwise -1 when b is longer than a,
// 1 when shorter, 0 when equally long.
int32_t ZCompareVector3(const CZVector3& a, const CZVector3& b);
