/*
 * Checks quaternion arithmetic against Eigen: products, rotation of vectors, axis and angle,
 * slerp, power, logarithm, exponential and squad. Random inputs cover the general case, and fixed
 * inputs cover the places where a formula has no answer of its own, such as a zero quaternion, a
 * zero axis or a full turn. Components are in the order w, x, y, z, both in initializers and in
 * the stream. The last tests fix the sort orders, the tolerance of the comparison and the bytes
 * written.
 */
#include "foundation/math/Quat.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/math/Vector4.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace quat_test {

using namespace mathtest;

// Compares the components with their signs. q and -q describe the same rotation but do not pass as
// equal here, which matters wherever the sign of the result is part of the contract.
void ExpectQuatNear(const Eigen::Quaterniond& want, const CZQuat& got, double eps) {
    EXPECT_NEAR(want.w(), got.w, eps);
    EXPECT_NEAR(want.x(), got.x, eps);
    EXPECT_NEAR(want.y(), got.y, eps);
    EXPECT_NEAR(want.z(), got.z, eps);
}

TEST(QuatTest, ProductsAndRotationAgreeWithEigen) {
    Random rnd(1);
    for (int i = 0; i < 500; ++i) {
        const CZQuat a = rnd.AnyQuat(), b = rnd.AnyQuat();
        // The free function returns the plain product, while the member functions below scale
        // their result to unit length. The inputs need not be unit quaternions, so the two differ.
        ExpectQuatNear(ToEigen(a) * ToEigen(b), ZQuatProduct(a, b), 1e-4);
        CZQuat p;
        p.SetProduct(a, b);
        ExpectQuatNear((ToEigen(a) * ToEigen(b)).normalized(), p, 1e-5);
        p = a;
        p.Multiply(b);
        ExpectQuatNear((ToEigen(a) * ToEigen(b)).normalized(), p, 1e-5);
        p = a;
        p.PreMultiply(b);
        ExpectQuatNear((ToEigen(b) * ToEigen(a)).normalized(), p, 1e-5);
        p.SetProductWithConjugate(a, b);
        ExpectQuatNear((ToEigen(a) * ToEigen(b).conjugate()).normalized(), p, 1e-5);
        p = a;
        p.MultiplyByConjugate(b);
        ExpectQuatNear((ToEigen(a) * ToEigen(b).conjugate()).normalized(), p, 1e-5);

        // Rotating a vector is checked with a rotation quaternion, not with the arbitrary ones
        // used for the products.
        const CZQuat u = rnd.Rotation();
        const CZVector3 v = rnd.Vector();
        CZVector3 r;
        u.GetRotated(v, r);
        const Eigen::Vector3d want = ToEigen(u) * ToEigen(v);
        EXPECT_NEAR(want.x(), r.x, 1e-4);
        EXPECT_NEAR(want.y(), r.y, 1e-4);
        EXPECT_NEAR(want.z(), r.z, 1e-4);
    }
}

TEST(QuatTest, NormalizeRescalesOrTurnsZeroIntoIdentity) {
    // A zero quaternion has no direction to scale, and dividing by its length would give NaN.
    CZQuat zero{0, 0, 0, 0};
    zero.Normalize();
    EXPECT_EQ(CZQuat{}, zero);
    CZQuat q{2, 0, 0, 0};
    q.Normalize();
    EXPECT_EQ(CZQuat{}, q);
    // Within 1e-5 of unit length: only w is clamped.
    CZQuat near{1.000004f, 0, 0, 0};
    near.Normalize();
    EXPECT_EQ(1.0f, near.w);
    // 0.36 + 0.64 gives unit length within the tolerance, so the components must come back exactly
    // as they were.
    CZQuat kept{0.6f, 0.8f, 0, 0};
    kept.Normalize();
    EXPECT_EQ((CZQuat{0.6f, 0.8f, 0, 0}), kept);
}

TEST(QuatTest, AxisAngleConversionsAgreeWithEigen) {
    Random rnd(2);
    for (int i = 0; i < 300; ++i) {
        const CZVector3 axis = rnd.Vector();
        const float angle = rnd.Uniform(-6, 6);
        const CZQuat q = ZAxisVectorAngleToQuat(axis, angle);
        // The sign is checked as well. An angle of 5 gives w = cos(2.5), about -0.80, and must not
        // be turned into the shorter equivalent rotation.
        ExpectQuatNear(Eigen::Quaterniond(Eigen::AngleAxisd(angle, ToEigen(axis).normalized())), q, 1e-6);
        CZVector3 backAxis;
        float backAngle;
        ZQuatToAxisAngle(q, backAxis, backAngle);
        // The angle comes back as twice the arc cosine of w and so lies in [0, 2 pi]. An input of
        // -1 returns as 1 with the axis reversed, which is why the rotations are compared and not
        // the numbers.
        EXPECT_GE(backAngle, 0.0f);
        EXPECT_LE(backAngle, kZTwoPi);
        const Eigen::Quaterniond back(Eigen::AngleAxisd(backAngle, ToEigen(backAxis)));
        EXPECT_LT(RotationDistance(back, ToEigen(q)), 1e-6);
    }
    EXPECT_EQ(CZQuat{}, ZAxisAngleToQuat(0, 0, 0, 1.0f));
    // The nines make sure that both outputs are written for the identity, where no axis exists.
    CZVector3 axis{9, 9, 9};
    float angle = 9;
    ZQuatToAxisAngle(CZQuat{}, axis, angle);
    EXPECT_TRUE(axis.IsZero());
    EXPECT_EQ(0.0f, angle);
    // A w just outside [-1, 1] is clamped before acos.
    ZQuatToAxisAngle({-1.0000001f, 0, 0, 0}, axis, angle);
    // acos(-1) is pi and the angle is twice that. Without the clamp acos would return NaN.
    EXPECT_EQ(kZTwoPi, angle);
}

TEST(QuatTest, SlerpAgreesWithEigenAwayFromTheThreshold) {
    Random rnd(3);
    for (int i = 0; i < 300; ++i) {
        const CZQuat a = rnd.Rotation(), b = rnd.Rotation();
        const float t = rnd.Uniform(0, 1);
        // For nearly equal rotations slerp changes to a linear blend, and results from the two
        // sides of that threshold need not agree this closely.
        if (RotationDistance(ToEigen(a), ToEigen(b)) < 1e-4) continue;
        CZQuat s;
        s.SetSlerp(a, b, t, true);
        // Eigen always takes the shorter arc.
        EXPECT_LT(RotationDistance(ToEigen(a).slerp(t, ToEigen(b)), ToEigen(s)), 1e-6) << i;
        // Without the flip the long arc is taken, and the ends are a and b as given.
        CZQuat e;
        e.SetSlerp(a, b, 1.0f, false);
        ExpectQuatNear(ToEigen(b), e, 2e-5);
        e.SetSlerp(a, b, 0.0f, false);
        ExpectQuatNear(ToEigen(a), e, 2e-5);
        // Textbook slerp along the great arc from a to b as given.
        const Eigen::Vector4d va = ToEigen(a).coeffs(), vb = ToEigen(b).coeffs();
        // Rounding can push the dot product of two unit quaternions slightly beyond 1, where acos
        // gives NaN.
        const double theta = std::acos(std::clamp(va.dot(vb), -1.0, 1.0));
        const Eigen::Vector4d arc =
            (std::sin((1 - t) * theta) * va + std::sin(t * theta) * vb) / std::sin(theta);
        e.SetSlerp(a, b, t, false);
        EXPECT_LT(RotationDistance(Eigen::Quaterniond(arc), ToEigen(e)), 1e-6) << i;
    }
}

TEST(QuatTest, SlerpOfEqualOrOppositeQuaternionsTakesTheLinearBranch) {
    const CZQuat a{0.5f, 0.5f, -0.5f, 0.5f};
    CZQuat s;
    // The second operand is the negative of the first. The flip turns it into a itself; without
    // the flip the halfway blend 0.5 * a - 0.5 * a would be zero.
    s.SetSlerp(a, {-0.5f, -0.5f, 0.5f, -0.5f}, 0.5f, true);
    EXPECT_EQ(a, s);
    s.SetSlerp(a, a, 0.3f, true);
    EXPECT_EQ(a, s);
}

TEST(QuatTest, PowerLogAndExpAgreeWithTheAxisAngleForm) {
    Random rnd(4);
    for (int i = 0; i < 200; ++i) {
        const CZQuat q = rnd.Rotation();
        const float t = rnd.Uniform(-2, 2);
        // The angle of q as it is (not of the shorter -q): powers of q and -q differ.
        const Eigen::AngleAxisd aa(2 * std::acos(double(q.w)), ToEigen(q).vec().normalized());
        CZQuat p;
        p.SetPower(q, t);
        EXPECT_LT(
            RotationDistance(Eigen::Quaterniond(Eigen::AngleAxisd(aa.angle() * t, aa.axis())), ToEigen(p)),
            1e-6);
        CZQuat l, e;
        l.SetLog(q);
        EXPECT_EQ(0.0f, l.w);
        // The logarithm holds the axis scaled by half the angle, with w = 0. A turn of 1 rad gives
        // a vector of length 0.5.
        EXPECT_NEAR(aa.angle() / 2, std::sqrt(l.x * l.x + l.y * l.y + l.z * l.z), 1e-5);
        // The exponential undoes the logarithm including the sign of q, because the angle was not
        // reduced to the shorter arc.
        e.SetExp(l);
        ExpectQuatNear(ToEigen(q), e, 1e-5);
    }
    CZQuat l;
    l.SetLog(CZQuat{});
    EXPECT_EQ((CZQuat{0, 0, 0, 0}), l);
    CZQuat e;
    // The vector part is zero, so the result is the identity; the 5 in w has no influence.
    e.SetExp({5, 0, 0, 0});
    EXPECT_EQ(CZQuat{}, e);
    CZQuat p;
    // -1 is a full turn with a zero vector part and has no axis along which half of it could be
    // taken, so the result is the identity.
    p.SetPower({-1, 0, 0, 0}, 0.5f);
    EXPECT_EQ(CZQuat{}, p);
}

TEST(QuatTest, SquadMeetsItsEndsAndReducesToSlerp) {
    Random rnd(5);
    for (int i = 0; i < 100; ++i) {
        const CZQuat q0 = rnd.Rotation(), q1 = rnd.Rotation(), s0 = rnd.Rotation(), s1 = rnd.Rotation();
        CZQuat s;
        // At t = 0 and t = 1 the inner control points s0 and s1 must have no influence, so random
        // ones are used.
        s.SetSquad(q0, s0, s1, q1, 0.0f);
        EXPECT_LT(RotationDistance(ToEigen(q0), ToEigen(s)), 1e-6);
        s.SetSquad(q0, s0, s1, q1, 1.0f);
        EXPECT_LT(RotationDistance(ToEigen(q1), ToEigen(s)), 1e-6);
        const float t = rnd.Uniform(0, 1);
        // With the control points equal to the ends, both inner slerps are the same and blending
        // them changes nothing, which leaves a plain slerp from q0 to q1.
        s.SetSquad(q0, q0, q1, q1, t);
        EXPECT_LT(RotationDistance(ToEigen(q0).slerp(t, ToEigen(q1)), ToEigen(s)), 1e-5);
    }
}

TEST(QuatTest, SortOrdersAndTolerance) {
    // The larger w sorts first. When w is equal, as in the third case, the larger x sorts last, so
    // the direction of the order differs between the two components.
    EXPECT_EQ(-1, ZCompareQuat({1, 0, 0, 0}, {0.5f, 0, 0, 0}));
    EXPECT_EQ(1, ZCompareQuat({0.5f, 0, 0, 0}, {1, 0, 0, 0}));
    EXPECT_EQ(1, ZCompareQuat({0, 1, 0, 0}, {0, 0.5f, 0, 0}));
    EXPECT_EQ(0, ZCompareQuat({0, 1, 0, 0}, {0, 1, 0, 0}));
    // No component of equal sign: magnitudes decide.
    EXPECT_EQ(-1, ZCompareQuat({-1, 0, 0, 0}, {0.5f, 0, 0, 0}));
    // Orders by length, the shorter one first. Quaternions of equal length compare as equal even
    // if they point in different directions.
    EXPECT_EQ(-1, ZCompareQuatByLength(CZQuat{1, 0, 0, 0}, CZQuat{0, 2, 0, 0}));
    EXPECT_EQ(1, ZCompareQuatByLength(CZQuat{0, 2, 0, 0}, CZQuat{1, 0, 0, 0}));
    EXPECT_EQ(0, ZCompareQuatByLength(CZQuat{0, 2, 0, 0}, CZQuat{2, 0, 0, 0}));
    EXPECT_EQ(-1, ZCompareQuatByLength(CZVector4{1, 0, 0, 0}, CZVector4{0, 0, 0, 3}));
    const CZQuat a{1, 0.5f, 0, 0};
    // 0.25 can be represented exactly in binary, so the difference meets the limit without
    // rounding.
    EXPECT_TRUE(a.IsNear({1, 0.75f, 0, 0}, 0.25f));  // inclusive
    EXPECT_FALSE(a.IsNear({1, 0.76f, 0, 0}, 0.25f));
    EXPECT_FALSE(a.IsNear({1, 0.5000001f, 0, 0}, 0.0f));
    EXPECT_TRUE(a.IsNear(a, 0.0f));
    EXPECT_TRUE(CZQuat::IsEqual(a, a));
}

TEST(QuatTest, StreamFormIsFourFloatsWxyz) {
    CZOMemoryStream out;
    ASSERT_EQ(7, CZQuat({1.0f, -2.0f, 0.5f, 0.0f}).WriteToStream(out));
    // Sixteen bytes with no leading type byte, each float little-endian: 1.0 is 0x3F800000 and
    // -2.0 is 0xC0000000.
    const std::vector<uint8_t> expected{0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0, 0};
    EXPECT_EQ(expected, out.Bytes());
    CZIMemoryStream in(expected.data(), expected.size());
    CZQuat q{};
    ASSERT_EQ(7, ZReadFloat4(q, in));
    EXPECT_EQ((CZQuat{1.0f, -2.0f, 0.5f, 0.0f}), q);
    // Twelve bytes hold three of the four floats, so the read has to fail with -4.
    CZIMemoryStream shortIn(expected.data(), 12);
    float f[4];
    EXPECT_EQ(-4, ZReadFloat4(f, shortIn));
    // One byte less than the 16 needed, so the last float does not fit and the write reports -5.
    CZOMemoryStream limited(15);
    EXPECT_EQ(-5, q.WriteToStream(limited));
}

}  // namespace quat_test
