/*
 * Handles 3x3 matrices and converts rotations between matrix, quaternion and Euler form. The
 * conversions share one convention, column vectors with M = Rz * Ry * Rx, so a sign or index
 * changed in one direction must be changed in its inverse as well. Going back from a matrix is the
 * delicate part: the quaternion path picks its divisor to stay away from zero, and the Euler path
 * works out two candidate solutions with SolveEuler and picks between them with Cost.
 */
#include "foundation/math/Matrix3.h"

#include "foundation/math/ScalarMath.h"

#include <algorithm>
#include <cmath>

CZVector3 CZMatrix3::GetColumn(int32_t i) const {
    if (i < 0 || i > 2) return {};
    return {m[0][i], m[1][i], m[2][i]};
}

void CZMatrix3::SetColumn(int32_t i, const CZVector3& v) {
    if (i < 0 || i > 2) return;
    m[0][i] = v.x;
    m[1][i] = v.y;
    m[2][i] = v.z;
}

void CZMatrix3::GetTranspose(CZMatrix3& out) const {
    out.SetTranspose(*this);
}

CZMatrix3& CZMatrix3::SetTranspose(const CZMatrix3& o) {
    // Transpose passes this matrix as its own source. Without the copy, m[0][1] would be
    // overwritten before m[1][0] is read from it.
    const CZMatrix3 src = o;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = src.m[c][r];
    return *this;
}

CZMatrix3& CZMatrix3::Transpose() {
    return SetTranspose(*this);
}

CZMatrix3& CZMatrix3::SetScaled(const CZMatrix3& o, float s) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = o.m[r][c] * s;
    return *this;
}

CZMatrix3& CZMatrix3::Multiply(const CZMatrix3& o) {
    // The left factor's rows are overwritten while they are still being read, so it is copied
    // first.
    const CZMatrix3 a = *this;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m[r][c] = a.m[r][0] * o.m[0][c] + a.m[r][1] * o.m[1][c] + a.m[r][2] * o.m[2][c];
    return *this;
}

// q must have unit length; nothing here normalises it. A quarter turn about z has w = z = 0.7071,
// which makes column 0 (0, 1, 0): the x axis turns onto y.
void ZQuatToMatrix3(const CZQuat& q, CZMatrix3& out) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    out.m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    out.m[0][1] = 2.0f * x * y - 2.0f * z * w;
    out.m[0][2] = 2.0f * x * z + 2.0f * y * w;
    out.m[1][0] = 2.0f * x * y + 2.0f * z * w;
    out.m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    out.m[1][2] = 2.0f * y * z - 2.0f * x * w;
    out.m[2][0] = 2.0f * x * z - 2.0f * y * w;
    out.m[2][1] = 2.0f * y * z + 2.0f * x * w;
    out.m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void ZMatrix3ToQuat(const CZMatrix3& mat, CZQuat& out) {
    const auto& m = mat.m;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // The largest of the trace and the diagonal, ties keeping the earlier one.
    int which = 0;
    // Each branch below divides by a root g, which is twice one quaternion component. Picking the
    // largest candidate keeps g well above zero. A half turn about x has diagonal (1, -1, -1) and
    // trace -1, where the trace branch would divide by 0, while case 1 gives g = 2 and x = 1.
    float largest = trace;
    for (int i = 0; i < 3; ++i) {
        if (m[i][i] > largest) {
            largest = m[i][i];
            which = i + 1;
        }
    }
    double g, k;
    switch (which) {
        case 0:
            g = std::sqrt(double(trace) + 1.0);
            k = 0.5 / g;
            // For a rotation, m[2][1] - m[1][2] equals 4xw. With g = 2w, multiplying by k = 0.5 /
            // g leaves x; the other components and branches follow the same pattern.
            out = {float(g / 2), float(k * (m[2][1] - m[1][2])), float(k * (m[0][2] - m[2][0])),
                   float(k * (m[1][0] - m[0][1]))};
            break;
        case 1:
            g = std::sqrt(double(m[0][0]) - m[1][1] - m[2][2] + 1.0);
            k = 0.5 / g;
            out = {float(k * (m[2][1] - m[1][2])), float(g / 2), float(k * (m[1][0] + m[0][1])),
                   float(k * (m[0][2] + m[2][0]))};
            break;
        case 2:
            g = std::sqrt(double(m[1][1]) - m[0][0] - m[2][2] + 1.0);
            k = 0.5 / g;
            out = {float(k * (m[0][2] - m[2][0])), float(k * (m[1][0] + m[0][1])), float(g / 2),
                   float(k * (m[1][2] + m[2][1]))};
            break;
        default:
            g = std::sqrt(double(m[2][2]) - m[0][0] - m[1][1] + 1.0);
            k = 0.5 / g;
            out = {float(k * (m[1][0] - m[0][1])), float(k * (m[2][0] + m[0][2])),
                   float(k * (m[2][1] + m[1][2])), float(g / 2)};
            break;
    }
    // Removes the small length error left by rounding and by a matrix that is not quite
    // orthonormal.
    out.Normalize();
}

// Works in double and rounds once per cell. Cell m[2][0] holds -sin y alone, which is why
// ZMatrix3ToEuler starts from it.
void ZEulerToMatrix3(const CZVector3& e, CZMatrix3& out) {
    const double sx = std::sin(double(e.x)), cx = std::cos(double(e.x));
    const double sy = std::sin(double(e.y)), cy = std::cos(double(e.y));
    const double sz = std::sin(double(e.z)), cz = std::cos(double(e.z));
    out.m[0][0] = float(cz * cy);
    out.m[0][1] = float(cz * sy * sx - cx * sz);
    out.m[0][2] = float(cz * sy * cx + sx * sz);
    out.m[1][0] = float(cy * sz);
    out.m[1][1] = float(cz * cx + sz * sy * sx);
    out.m[1][2] = float(sz * sy * cx - cz * sx);
    out.m[2][0] = float(-sy);
    out.m[2][1] = float(sx * cy);
    out.m[2][2] = float(cx * cy);
}

namespace {

double Clamp1(double v) {
    return std::clamp(v, -1.0, 1.0);
}

// The x and z angles for a given cosine c of the y angle.
CZVector3 SolveEuler(const CZMatrix3& mat, float c, float yAngle, float previousX) {
    const auto& m = mat.m;
    if (c != 0.0f) {
        // c is signed. Using -c flips both arguments of each atan2, which turns x and z by half a
        // turn and so produces the second solution.
        const double x = std::atan2(Clamp1(m[2][1] / double(c)), Clamp1(m[2][2] / double(c)));
        const double z = std::atan2(Clamp1(m[1][0] / double(c)), Clamp1(m[0][0] / double(c)));
        return {float(x), yAngle, float(z)};
    }
    // Gimbal lock: only x - z (or x + z) is determined; keep the previous x.
    const double px = std::isfinite(previousX) ? previousX : 0.0;
    const double sx = std::sin(px), cx = std::cos(px);
    const double sy = -double(m[2][0]);
    // Here sy is +1 or -1. Substituting the cells of ZEulerToMatrix3 cancels the sin z terms, and
    // cx * cx + sx * sx = 1 leaves cos z.
    const double cosZ = Clamp1(m[1][1] * cx + sx * sy * m[0][1]);
    // cos x is never exactly 0 for a finite float angle; the division-free
    // form below gives the same sine should it ever be.
    const double sinZ =
        cx != 0.0 ? Clamp1((sx * sy * cosZ - m[0][1]) / cx) : Clamp1(sx * sy * m[1][1] - cx * m[0][1]);
    return {float(px), yAngle, float(std::atan2(sinZ, cosZ))};
}

// Sums plain differences without wrapping, so angles a full turn apart count as far apart. This
// favours the solution that continues the previous values.
double Cost(const CZVector3& a, const CZVector3& b) {
    return std::fabs(double(a.x) - b.x) + std::fabs(double(a.y) - b.y) + std::fabs(double(a.z) - b.z);
}

}  // namespace

void ZMatrix3ToEuler(const CZMatrix3& m, CZVector3& e) {
    // e is both input and output, so the previous angles are saved before it is overwritten.
    const CZVector3 previous = e;
    // The clamp keeps 1 - a * a from going negative through rounding, which would make the root
    // NaN. b is the cosine of y taken as non-negative, so y1 lies within a quarter turn of 0.
    const float a = std::clamp(-m.m[2][0], -1.0f, 1.0f);
    const float b = std::clamp(std::sqrt(1.0f - a * a), -1.0f, 1.0f);
    const float y1 = static_cast<float>(std::atan2(double(a), double(b)));
    // This angle has the same sine as y1 and the opposite cosine, and stays within half a turn:
    // 0.5 gives about 2.64, and -0.5 gives about -2.64.
    const float y2 = y1 >= 0.0f ? kZPi - y1 : -kZPi - y1;
    const CZVector3 s1 = SolveEuler(m, b, y1, previous.x);
    const CZVector3 s2 = SolveEuler(m, -b, y2, previous.x);
    // If a previous angle is NaN, both costs are NaN, the comparison is false and the first
    // solution is taken.
    e = Cost(s2, previous) < Cost(s1, previous) ? s2 : s1;
}
