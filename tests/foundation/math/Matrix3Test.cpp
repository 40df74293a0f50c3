/*
 * Compares the 3x3 matrix code with Eigen in double precision: conversions between quaternions,
 * matrices and Euler angles, then products, transposes, columns and rotated vectors. Inputs are
 * seeded random values or angles chosen to reach a special case. Rotations are compared cell by
 * cell or by a distance that treats q and -q as equal. Turning a matrix into angles reads the
 * output vector as the previous angles, so that vector must be set before each such call.
 */
#include "foundation/math/Matrix3.h"

#include "foundation/math/ScalarMath.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <numbers>

namespace matrix3_test {

using namespace mathtest;

// The tolerance is absolute and applies to each cell; 0 demands exact equality, as the transpose
// and doubling checks do.
void ExpectMatrixNear(const Eigen::Matrix3d& want, const CZMatrix3& got, double eps) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(want(r, c), got.m[r][c], eps) << "cell " << r << "," << c;
}

TEST(Matrix3Test, QuaternionToMatrixAgreesWithEigenAndRoundTrips) {
    Random rnd(10);
    for (int i = 0; i < 500; ++i) {
        const CZQuat q = rnd.Rotation();
        CZMatrix3 m;
        ZQuatToMatrix3(q, m);
        ExpectMatrixNear(ToEigen(q).toRotationMatrix(), m, 1e-6);
        CZQuat back;
        ZMatrix3ToQuat(m, back);
        // The distance is 1 minus the cosine of half the angle between the rotations. It grows
        // with the square of that angle, so 1e-6 still allows about 0.003 radians.
        EXPECT_LT(RotationDistance(ToEigen(q), ToEigen(back)), 1e-6) << i;
    }
}

TEST(Matrix3Test, MatrixToQuaternionUsesEveryDiagonalBranch) {
    CZQuat q;
    // A default matrix is the identity and must give exactly the default quaternion.
    ZMatrix3ToQuat(CZMatrix3{}, q);
    EXPECT_EQ(CZQuat{}, q);
    // A half turn about each axis makes that diagonal cell the largest.
    for (int axis = 0; axis < 3; ++axis) {
        // Near a half turn the trace, 1 + 2 cos(angle), is negative: -1 at pi and about -0.94 at
        // -2.9. The w component is then close to zero and a poor divisor, so the result has to be
        // built from the largest diagonal cell.
        for (double angle : {std::numbers::pi, 3.0, -2.9}) {
            Eigen::Vector3d a = Eigen::Vector3d::Zero();
            a[axis] = 1;
            // The slight tilt makes the small components nonzero, so their signs are tested too.
            a += Eigen::Vector3d(0.05, -0.03, 0.02);
            const Eigen::Quaterniond want(Eigen::AngleAxisd(angle, a.normalized()));
            CZMatrix3 m;
            const Eigen::Matrix3d em = want.toRotationMatrix();
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = float(em(r, c));
            ZMatrix3ToQuat(m, q);
            EXPECT_LT(RotationDistance(want, ToEigen(q)), 1e-6) << axis << " " << angle;
        }
    }
    CZMatrix3 halfX;
    halfX.m[1][1] = -1;
    halfX.m[2][2] = -1;
    ZMatrix3ToQuat(halfX, q);
    // The half turn is exact, and so is the expected result, including its sign: -q would fail
    // here.
    EXPECT_EQ((CZQuat{0, 1, 0, 0}), q);
}

TEST(Matrix3Test, EulerConversionsAgreeWithEigenInZYXOrder) {
    Random rnd(11);
    for (int i = 0; i < 300; ++i) {
        // The range goes past pi on both sides, so angles needn't be wrapped beforehand.
        const CZVector3 e{rnd.Uniform(-4, 4), rnd.Uniform(-4, 4), rnd.Uniform(-4, 4)};
        const Eigen::Matrix3d want = EulerMatrix(e.x, e.y, e.z);
        CZMatrix3 m;
        ZEulerToMatrix3(e, m);
        ExpectMatrixNear(want, m, 1e-6);
        CZQuat q;
        ZEulerToQuat(e, q);
        EXPECT_LT(RotationDistance(Eigen::Quaterniond(want), ToEigen(q)), 1e-6);
    }
}

TEST(Matrix3Test, MatrixToEulerKeepsTheSolutionNearestThePreviousAngles) {
    CZMatrix3 m;
    ZEulerToMatrix3({0.1f, 0.2f, 0.3f}, m);
    CZVector3 e{0, 0, 0};
    ZMatrix3ToEuler(m, e);
    EXPECT_NEAR(0.1f, e.x, 1e-6);
    EXPECT_NEAR(0.2f, e.y, 1e-6);
    EXPECT_NEAR(0.3f, e.z, 1e-6);
    // Starting next to the second solution gives the second solution.
    const CZVector3 second{0.1f - kZPi, kZPi - 0.2f, 0.3f - kZPi};
    // The same rotation also results from shifting x and z by pi and replacing y with pi - y:
    // (0.1, 0.2, 0.3) becomes about (-3.04, 2.94, -2.84).
    e = second;
    ZMatrix3ToEuler(m, e);
    EXPECT_TRUE(e.IsNear(second, 1e-5f)) << e.x << " " << e.y << " " << e.z;

    Random rnd(12);
    for (int i = 0; i < 300; ++i) {
        // y stops at 1.5, short of pi / 2, because x and z can no longer be told apart there.
        const CZVector3 angles{rnd.Uniform(-3, 3), rnd.Uniform(-1.5f, 1.5f), rnd.Uniform(-3, 3)};
        ZEulerToMatrix3(angles, m);
        // From a nearby previous value the same angles come back...
        CZVector3 got{angles.x + 0.2f, angles.y - 0.2f, angles.z + 0.1f};
        ZMatrix3ToEuler(m, got);
        // At y = 1.5 the cosine is about 0.07, so rounding errors in x and z grow about
        // fourteenfold; hence the wider tolerance.
        EXPECT_TRUE(got.IsNear(angles, 2e-4f)) << i << ": " << got.x << " " << got.y << " " << got.z;
        // ...and from anywhere, angles of the same rotation.
        CZVector3 any = rnd.Vector(4);
        // A distant start may lead to the other solution, so the rebuilt matrix is compared and
        // not the angles.
        ZMatrix3ToEuler(m, any);
        CZMatrix3 again;
        ZEulerToMatrix3(any, again);
        ExpectMatrixNear(ToEigen(m), again, 2e-5);
    }
}

TEST(Matrix3Test, GimbalLockKeepsThePreviousXAngle) {
    for (float x : {0.3f, -1.2f}) {
        for (float y : {kZPi / 2, -kZPi / 2}) {
            const Eigen::Matrix3d want = EulerMatrix(x, y, 0.7);
            CZMatrix3 m;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m.m[r][c] = float(want(r, c));
            // This cell is -sin(y), which is -1 at pi / 2 and 1 at -pi / 2.
            m.m[2][0] = y > 0 ? -1.0f : 1.0f;  // exactly in gimbal lock
            // In gimbal lock x and z turn about the same axis, so one of them can be chosen
            // freely. With the true x given as the previous angle, the rest of the turn has to go
            // into z.
            CZVector3 e{x, 1.5f, 0.0f};
            ZMatrix3ToEuler(m, e);
            // Exact equality, since the previous x is to be kept and not computed anew.
            EXPECT_EQ(x, e.x);
            EXPECT_NEAR(y, e.y, 1e-6);
            ExpectMatrixNear(
                want,
                [&] {
                    CZMatrix3 r;
                    ZEulerToMatrix3(e, r);
                    return r;
                }(),
                1e-5);
        }
    }
}

TEST(Matrix3Test, MatrixOperationsAgreeWithEigen) {
    Random rnd(13);
    CZMatrix3 a, b;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) a.m[r][c] = rnd.Uniform(-3, 3), b.m[r][c] = rnd.Uniform(-3, 3);
    CZMatrix3 p = a;
    p.Multiply(b);
    ExpectMatrixNear(ToEigen(a) * ToEigen(b), p, 1e-5);
    CZMatrix3 t;
    a.GetTranspose(t);
    ExpectMatrixNear(ToEigen(a).transpose(), t, 0);
    t.Transpose();
    EXPECT_TRUE(t.IsEqual(a));
    t.SetScaled(a, 2.0f);
    ExpectMatrixNear(ToEigen(a) * 2, t, 0);
    EXPECT_TRUE(CZMatrix3{}.IsIdentity());
    EXPECT_FALSE(a.IsIdentity());
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ToEigen(a.GetColumn(i)).isApprox(ToEigen(a).col(i).cast<double>()));
    // A column index outside 0 to 2 reads as zero, and writing to one changes nothing.
    EXPECT_TRUE(a.GetColumn(3).IsZero());
    CZMatrix3 c = a;
    c.SetColumn(-1, {9, 9, 9});
    EXPECT_TRUE(c.IsEqual(a));
    CZVector3 v = rnd.Vector(), r;
    r.SetRotatedByMatrix3(a, v);
    EXPECT_TRUE(ToEigen(r).isApprox(ToEigen(a) * ToEigen(v), 1e-5));
    // The inverse rotation multiplies by the transpose, which equals the inverse only for a pure
    // rotation. Since a holds arbitrary values, going there and back gives a transpose times a
    // times v, not v.
    r.SetInverseRotatedByMatrix3(v, a);
    EXPECT_TRUE(ToEigen(r).isApprox(ToEigen(a).transpose() * ToEigen(v), 1e-5));
    r = v;
    r.RotateByMatrix3(a).InverseRotateByMatrix3(a);
    EXPECT_TRUE(ToEigen(r).isApprox(ToEigen(a).transpose() * ToEigen(a) * ToEigen(v), 1e-5));
}

}  // namespace matrix3_test
