/*
 * Checks a rotation that is held as a quaternion, a matrix and Euler angles at once, with one
 * stale bit for each form. The tests set one form, read the stale bits, ask for another form and
 * compare the result with the same rotation computed by Eigen in double precision. Because a
 * getter may derive a form and clear its bit, the order of the getter calls and the flag checks is
 * part of what is tested. The later tests cover comparison, copying, interpolation and the byte
 * form in a stream, where a status code and the stale bits tell what was read. The last test puts
 * the rotation into a pose together with a position.
 */
#include "foundation/math/Orientation.h"

#include "foundation/math/Pose.h"
#include "foundation/math/ScalarMath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"
#include "tests/foundation/math/MathTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace orientation_test {

using namespace mathtest;

// A set bit means that the form has to be derived again before use. An expected value of kQ | kM
// therefore says that the Euler angles are the current form.
constexpr uint8_t kQ = CZOrientation::kQuatStale, kM = CZOrientation::kMatrixStale,
                  kE = CZOrientation::kEulerStale;

// Goes through the raw accessors, so stale numbers are compared as well. Two orientations that
// describe the same rotation but differ in which forms are current do not pass.
bool SameBytes(const CZOrientation& a, const CZOrientation& b) {
    return a.GetFlags() == b.GetFlags() && a.RawQuat() == b.RawQuat() && a.RawMatrix() == b.RawMatrix() &&
           a.RawEuler() == b.RawEuler();
}

TEST(OrientationTest, ZeroEulerAnglesGiveTheIdentityForm) {
    CZOrientation o;
    // Makes the quaternion and the matrix stale first, so the identity found after SetEuler has to
    // come from that call and not from the default state.
    o.SetEulerXYZ(0.5f, 0, 0);
    EXPECT_EQ(kQ | kM, o.GetFlags());
    o.SetEuler({0, 0, 0});
    EXPECT_TRUE(o.IsQuatIdentity());
    // For zero angles the quaternion is set at once instead of being left stale, and just the
    // matrix waits to be derived.
    EXPECT_EQ(kM, o.GetFlags());
    EXPECT_TRUE(o.IsIdentity());
    EXPECT_TRUE(o.GetMatrix().IsIdentity());
}

TEST(OrientationTest, EveryFormIsDerivedLazilyAndAgreesWithEigen) {
    Random rnd(30);
    for (int i = 0; i < 200; ++i) {
        // The y angle stays below pi/2, about 1.5708, because at that value x and z turn about the
        // same line and can no longer be told apart.
        const CZVector3 e{rnd.Uniform(-3, 3), rnd.Uniform(-1.5f, 1.5f), rnd.Uniform(-3, 3)};
        const Eigen::Matrix3d want = EulerMatrix(e.x, e.y, e.z);
        CZOrientation byEuler;
        byEuler.SetEuler(e);
        EXPECT_EQ(kQ | kM, byEuler.GetFlags());
        EXPECT_LT(RotationDistance(Eigen::Quaterniond(want), ToEigen(byEuler.GetQuat())), 1e-6);
        // Reading the quaternion cleared its own bit and did not touch the matrix. The flag checks
        // sit between the getters for this reason; moving one changes its expected value.
        EXPECT_EQ(kM, byEuler.GetFlags());
        EXPECT_TRUE(ToEigen(byEuler.GetMatrix()).isApprox(want, 1e-5));
        EXPECT_EQ(0, byEuler.GetFlags());

        // From a quaternion: the matrix, then Euler angles through it.
        CZOrientation byQuat;
        byQuat.SetQuat(FromEigen(Eigen::Quaterniond(want)));
        EXPECT_EQ(kM | kE, byQuat.GetFlags());
        const CZVector3 back = byQuat.GetEuler();
        EXPECT_TRUE(ToEigen(byQuat.GetMatrix()).isApprox(want, 1e-5));
        // The angles are compared through the matrix they produce and not with e, since more than
        // one triple of Euler angles describes the same rotation.
        EXPECT_TRUE(EulerMatrix(back.x, back.y, back.z).isApprox(want, 1e-5));

        // From axes: the quaternion comes from the matrix.
        CZOrientation byAxes;
        // The axes are the columns of the rotation matrix, which makes the matrix the one current
        // form.
        byAxes.SetFromAxes(FromEigen(want.col(0)), FromEigen(want.col(1)), FromEigen(want.col(2)));
        EXPECT_EQ(kQ | kE, byAxes.GetFlags());
        EXPECT_LT(RotationDistance(Eigen::Quaterniond(want), ToEigen(byAxes.GetQuat())), 1e-6);
        EXPECT_TRUE(byAxes.GetXAxis().IsNear(FromEigen(want.col(0)), 1e-6f));
        EXPECT_TRUE(byAxes.GetAxis(2).IsNear(FromEigen(want.col(2)), 1e-6f));
    }
}

TEST(OrientationTest, EulerAnglesReadFromATurningRotationMoveContinuously) {
    // Turning steadily about an axis near y passes the gimbal pole region; the
    // angles read every step must not jump to the other solution.
    const Eigen::Vector3d axis = Eigen::Vector3d(0.2, 1.0, 0.1).normalized();
    // One object is kept for the whole turn on purpose. SetQuat makes the Euler angles stale but
    // leaves their numbers, and these serve as the reference when the next angles are derived. A
    // fresh object in each step would lose that reference.
    CZOrientation o;
    o.SetEulerXYZ(0.01f, 0.0f, 0.02f);
    CZVector3 last = o.GetEuler();
    const Eigen::Quaterniond start = ToEigen(o.GetQuat());
    for (int step = 1; step <= 200; ++step) {
        const Eigen::Quaterniond q = Eigen::Quaterniond(Eigen::AngleAxisd(step * 0.02, axis)) * start;
        o.SetQuat(FromEigen(q));
        const CZVector3 e = o.GetEuler();
        // Each angle lies in [-pi, pi] and may wrap there; apart from that no jumps.
        auto step1 = [](float a, float b) {
            // Brings the difference into [-pi, pi], so a wrap does not count as a jump. For 3.13
            // and -3.13 the plain difference is 6.26; less one turn of 6.283 this leaves about
            // 0.023.
            return std::fabs(std::remainder(double(a) - b, 2 * 3.14159265358979));
        };
        const double jump = step1(e.x, last.x) + step1(e.y, last.y) + step1(e.z, last.z);
        // Each step turns by 0.02 rad, but near the pole x and z move faster than the rotation,
        // hence the wider limit. The other solution has x and z both shifted by pi, which would
        // add about 6.28 and fail clearly.
        EXPECT_LT(jump, 0.5) << "step " << step;
        EXPECT_TRUE(EulerMatrix(e.x, e.y, e.z).isApprox(q.toRotationMatrix(), 1e-4)) << "step " << step;
        last = e;
    }
}

TEST(OrientationTest, IdentityOperandsTakeShortCuts) {
    CZOrientation o, id;
    o.SetEulerXYZ(0.1f, 0.2f, 0.3f);
    // At this point the Euler angles alone are current. If one of the calls below really
    // multiplied, the result would be a quaternion with stale Euler angles, and the comparison
    // would fail.
    const CZOrientation before = o;
    o.Multiply(id);
    o.PreMultiply(id);
    o.MultiplyByInverse(id);
    o.PreMultiplyQuat(CZQuat{});
    o.MultiplyByInverseQuat(CZQuat{});
    EXPECT_TRUE(SameBytes(before, o));

    CZOrientation p;
    p.SetProduct(id, id);
    EXPECT_TRUE(SameBytes(CZOrientation{}, p));
    p.SetProduct(id, o);  // a copy of o, Euler angles current
    EXPECT_TRUE(SameBytes(o, p));
    p.SetQuotient(id, id);
    EXPECT_TRUE(SameBytes(CZOrientation{}, p));
    CZOrientation inv;
    // The identity divided by o is the inverse of o, so the result has to match SetInverse.
    inv.SetQuotient(id, o);
    EXPECT_TRUE(inv.IsEqual([&] {
        CZOrientation r;
        r.SetInverse(o);
        return r;
    }()));
    CZOrientation fromIdentity;
    // The identity is now the left operand, and the result takes over the forms and stale bits of
    // o unchanged.
    fromIdentity.Multiply(o);
    EXPECT_TRUE(SameBytes(o, fromIdentity));
}

TEST(OrientationTest, ProductsAndQuotientsAgreeWithEigen) {
    Random rnd(31);
    for (int i = 0; i < 200; ++i) {
        const CZQuat qa = rnd.Rotation(), qb = rnd.Rotation();
        CZOrientation a, b, r;
        a.SetQuat(qa);
        // Eigen returns the angles in the order z, y, x for the product Rz * Ry * Rx, and
        // reverse() puts them into the x, y, z order of SetEuler. The operand b thus starts from
        // Euler angles while a starts from a quaternion.
        b.SetEuler(FromEigen(ToEigen(qb).toRotationMatrix().eulerAngles(2, 1, 0).reverse()));
        // eb is read back from b and not taken from qb, so the rounding of the Euler angles is in
        // the expected values too and does not use up the tolerance of 1e-6.
        const Eigen::Quaterniond ea = ToEigen(qa), eb = ToEigen(b.GetQuat());
        r.SetProduct(a, b);
        EXPECT_LT(RotationDistance(ea * eb, ToEigen(r.GetQuat())), 1e-6);
        r = a;
        r.Multiply(b);
        EXPECT_LT(RotationDistance(ea * eb, ToEigen(r.GetQuat())), 1e-6);
        r = a;
        // Multiply puts the argument on the right and PreMultiply puts it on the left, so here a
        // is applied first and b second.
        r.PreMultiply(b);
        EXPECT_LT(RotationDistance(eb * ea, ToEigen(r.GetQuat())), 1e-6);
        // A quotient is a times the inverse of b. For unit quaternions the inverse is the
        // conjugate.
        r.SetQuotient(a, b);
        EXPECT_LT(RotationDistance(ea * eb.conjugate(), ToEigen(r.GetQuat())), 1e-6);
        r = a;
        r.MultiplyByInverse(b);
        EXPECT_LT(RotationDistance(ea * eb.conjugate(), ToEigen(r.GetQuat())), 1e-6);
        r.SetQuatQuotient(qa, qb);
        EXPECT_LT(RotationDistance(ea * ToEigen(qb).conjugate(), ToEigen(r.GetQuat())), 1e-6);
        r = a;
        r.PreMultiplyQuat(qb);
        EXPECT_LT(RotationDistance(ToEigen(qb) * ea, ToEigen(r.GetQuat())), 1e-6);

        // The inverse keeps its forms: a current matrix is transposed, Euler angles go stale.
        CZOrientation m;
        m.SetFromAxes(FromEigen(ToEigen(qa).toRotationMatrix().col(0)),
                      FromEigen(ToEigen(qa).toRotationMatrix().col(1)),
                      FromEigen(ToEigen(qa).toRotationMatrix().col(2)));
        m.Invert();
        EXPECT_EQ(kQ | kE, m.GetFlags());
        EXPECT_TRUE(ToEigen(m.GetMatrix()).isApprox(ToEigen(qa).toRotationMatrix().transpose(), 1e-6));
        CZOrientation back = m;
        back.Multiply(a);
        // m is the inverse of a, so the product is the identity up to rounding. The limit is wide
        // because the angle reacts strongly near w = 1: an error of 1e-7 in w already stands for
        // an angle of about 9e-4.
        EXPECT_TRUE(back.IsRotationWithin(1e-3f));

        // Rotating vectors by each path.
        const CZVector3 v = rnd.Vector();
        CZVector3 out;
        a.GetRotated(v, out);
        EXPECT_TRUE(ToEigen(out).isApprox(ea * ToEigen(v), 1e-5));
        a.GetInverseRotated(v, out);
        EXPECT_TRUE(ToEigen(out).isApprox(ea.conjugate() * ToEigen(v), 1e-5));
        a.GetRotatedByMatrix(v, out);
        EXPECT_TRUE(ToEigen(out).isApprox(ea * ToEigen(v), 1e-5));
        const CZVector3 c = rnd.Vector();
        a.RotateAboutPoint(v, c, out);
        EXPECT_TRUE(ToEigen(out).isApprox(ToEigen(c) + ea * (ToEigen(v) - ToEigen(c)), 1e-5));
    }
}

TEST(OrientationTest, RotateUsesTheMatrixWhenOnlyTheMatrixIsCurrent) {
    // Axes that are not orthonormal show which form did the work.
    CZOrientation o;
    // The x axis has length 2. The matrix turns (1, 1, 1) into (2, 1, 1), while a unit quaternion
    // would have kept the length of the vector.
    o.SetFromAxes({2, 0, 0}, {0, 1, 0}, {0, 0, 1});
    CZVector3 v{1, 1, 1};
    o.Rotate(v);
    EXPECT_TRUE(v.IsEqual({2, 1, 1}));
}

TEST(OrientationTest, RotationBetweenDirectionsTakesAOntoB) {
    Random rnd(32);
    for (int i = 0; i < 200; ++i) {
        const CZVector3 a = rnd.Vector(), b = rnd.Vector();
        CZOrientation o;
        // The inputs are not normalized, so just their directions may matter. The length of the
        // rotated vector is removed before comparing for the same reason.
        o.SetRotationBetween(a, b);
        CZVector3 r;
        o.GetRotated(a, r);
        EXPECT_TRUE(ToEigen(r).normalized().isApprox(ToEigen(b).normalized(), 1e-5));
        // The angle has to equal the angle between the two vectors, which rules out a longer turn
        // that also ends on b.
        EXPECT_NEAR(ZAngleBetween(a, b), o.GetAngle(), 1e-5);

        // Turning a local axis towards a direction.
        const int axis = i % 3;
        // Starts from the rotation left by SetRotationBetween, so the axis to be turned is usually
        // not a coordinate axis. The index runs through x, y and z in turn.
        o.TurnAxisTowards(axis, b);
        EXPECT_TRUE(ToEigen(o.GetAxis(axis)).isApprox(ToEigen(b).normalized(), 1e-4)) << i;
    }
    CZOrientation o;
    // Opposite vectors have a zero cross product and give no unique axis. The checks therefore ask
    // for a half turn that lands on the target, not for a particular axis. The z pair below
    // repeats this, as a substitute axis must not be parallel to the input.
    o.SetRotationBetween({1, 0, 0}, {-3, 0, 0});
    EXPECT_NEAR(kZPi, o.GetAngle(), 1e-6);
    CZVector3 r;
    o.GetRotated({1, 0, 0}, r);
    EXPECT_TRUE(r.IsNear({-1, 0, 0}, 1e-6f));
    o.SetRotationBetween({0, 0, 2}, {0, 0, -1});
    o.GetRotated({0, 0, 1}, r);
    EXPECT_TRUE(r.IsNear({0, 0, -1}, 1e-6f));
    o.SetRotationBetween({0, 0, 1}, {0, 0, 5});
    EXPECT_TRUE(o.IsQuatIdentity());
    // A zero vector has no direction to turn from, and the result is the identity rather than NaN.
    o.SetRotationBetween({0, 0, 0}, {0, 0, 5});
    EXPECT_TRUE(o.IsQuatIdentity());
}

TEST(OrientationTest, AngleTestsTreatANearlyFullTurnAsSmall) {
    CZOrientation o;
    // A turn of 2 pi - 0.05 is the same rotation as 0.05 the other way round, so it passes 0.1 and
    // fails 0.04.
    o.SetQuat(ZAxisAngleToQuat(0, 0, 1, kZTwoPi - 0.05f));
    ASSERT_TRUE(o.GetFlags() & kE);
    EXPECT_TRUE(o.IsRotationWithin(0.1f));
    EXPECT_FALSE(o.IsRotationWithin(0.04f));
    // The whole turn is about 0.0707 rad, yet it counts as within 0.06: current Euler angles are
    // tested one by one. A limit equal to the largest angle, 0.05, fails, so the comparison is
    // strict.
    o.SetEulerXYZ(0.05f, -0.05f, 0.0f);
    EXPECT_TRUE(o.IsRotationWithin(0.06f));
    EXPECT_FALSE(o.IsRotationWithin(0.05f));

    CZOrientation a, b;
    a.SetQuat(ZAxisAngleToQuat(1, 1, 0, 1.0f));
    b.SetQuat(ZAxisAngleToQuat(1, 1, 0, 1.2f));
    EXPECT_TRUE(a.IsNear(b, 0.21f));
    EXPECT_FALSE(a.IsNear(b, 0.19f));
}

TEST(OrientationTest, EqualityComparesOnePairOfCurrentForms) {
    CZOrientation a, b;
    a.SetEulerXYZ(0.1f, 0.2f, 0.3f);
    b.SetEulerXYZ(0.1f, 0.2f, 0.3f);
    EXPECT_TRUE(a.IsEqual(b));
    b.SetEulerXYZ(0.1f, 0.2f, 0.30001f);
    EXPECT_FALSE(a.IsEqual(b));
    // Quaternion against Euler angles: both quaternions synced and compared.
    CZOrientation q;
    // GetQuat also makes the quaternion of a current, so both sides can be compared in that form.
    q.SetQuat(a.GetQuat());
    EXPECT_TRUE(q.IsEqual(a));
    // Matrices when both are current and a quaternion is stale.
    CZOrientation m1, m2;
    m1.SetFromAxes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    m2.SetFromAxes({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    EXPECT_TRUE(m1.IsEqual(m2));
    // The quaternion is still stale, which shows that the comparison used the matrices and derived
    // nothing.
    EXPECT_EQ(kQ | kE, m1.GetFlags());

    CZOrientation lo, hi;
    lo.SetEulerXYZ(0.1f, 0, 0);
    hi.SetEulerXYZ(0.2f, 0, 0);
    EXPECT_EQ(-1, ZCompareOrientation(lo, hi));
    EXPECT_EQ(1, ZCompareOrientation(hi, lo));
    EXPECT_EQ(0, ZCompareOrientation(lo, lo));
}

TEST(OrientationTest, AssignCopiesOnlyCurrentForms) {
    CZOrientation src;
    src.SetQuat({0.6f, 0.8f, 0, 0});
    CZOrientation dst;
    // Puts recognizable numbers into the Euler angles, so it can be seen below whether Assign
    // overwrites them.
    dst.SetEulerXYZ(1, 2, 3);
    dst.Assign(src);
    EXPECT_EQ(src.GetFlags(), dst.GetFlags());
    EXPECT_EQ(src.RawQuat(), dst.RawQuat());
    // The stale Euler numbers are not copied: they stay the reference of dst.
    EXPECT_TRUE(dst.RawEuler().IsEqual({1, 2, 3}));
    // A default orientation has current Euler angles, so this time the old numbers 1, 2, 3 are
    // replaced.
    dst.Assign(CZOrientation{});
    EXPECT_TRUE(SameBytes(CZOrientation{}, dst));
}

TEST(OrientationTest, SlerpScaledRotationAndAxisAngle) {
    CZOrientation o;
    // The axis has length 3 and comes back as a unit vector; its length does not scale the angle.
    o.SetFromAxisAngle({0, 0, 3}, 1.0f);
    CZVector3 axis;
    float angle;
    o.GetAxisAngle(axis, angle);
    EXPECT_TRUE(axis.IsNear({0, 0, 1}, 1e-6f));
    EXPECT_NEAR(1.0f, angle, 1e-6);
    CZOrientation half;
    half.SetScaledRotation(o, 0.5f);
    EXPECT_NEAR(0.5f, half.GetAngle(), 1e-6);
    half.SetSlerp(CZQuat{}, o.GetQuat(), 0.25f);
    EXPECT_NEAR(0.25f, half.GetAngle(), 1e-6);
    EXPECT_EQ(kM | kE, half.GetFlags());
    o.SetFromAxisAngle({0, 0, 0}, 1.0f);
    EXPECT_TRUE(o.IsQuatIdentity());
}

TEST(OrientationTest, InterpolationKeepsWholeTurnsOfTheEulerAngles) {
    CZOrientation a, b, r;
    // As a quaternion this is just a turn of 0.5 rad, because whole turns vanish in that form. A
    // quarter of it would be 0.125, so the two extra turns have to be taken from the Euler angles.
    b.SetEulerXYZ(0, 0, 2 * kZTwoPi + 0.5f);
    r.SetInterpolatedTurns(a, b, 0.25f);
    // A quarter of two turns and 0.5 rad about z: pi + 0.125.
    CZVector3 x;
    r.GetRotated({1, 0, 0}, x);
    EXPECT_TRUE(x.IsNear({std::cos(kZPi + 0.125f), std::sin(kZPi + 0.125f), 0}, 1e-4f)) << x.x << " " << x.y;
    // Less than a turn apart: the plain shortest slerp.
    b.SetEulerXYZ(0, 0, 1.0f);
    r.SetInterpolatedTurns(a, b, 0.5f);
    EXPECT_NEAR(0.5f, r.GetAngle(), 1e-6);
    // A whole number of turns with no remainder turns about the Euler difference.
    b.SetEulerXYZ(kZTwoPi, 0, 0);
    r.SetInterpolatedTurns(a, b, 0.5f);
    r.GetRotated({0, 1, 0}, x);
    EXPECT_TRUE(x.IsNear({0, -1, 0}, 1e-4f)) << x.y << " " << x.z;
}

// An operation that computes a quaternion stores it with the matrix and the
// Euler angles stale, even when it equals the current quaternion, so the
// value is written as a quaternion (17 bytes) and not as the Euler angles it
// held (13 bytes). SetQuat alone keeps an equal current quaternion as it is.
TEST(OrientationTest, ComputedQuaternionsLeaveMatrixAndEulerAnglesStale) {
    CZOrientation start;
    start.SetEulerXYZ(0.1f, 0.2f, 0.3f);
    const CZQuat q = start.GetQuat();
    // Called for its side effect: it derives the matrix, so that all three forms are current when
    // the cases start.
    start.GetMatrix();
    ASSERT_EQ(start.GetFlags() & (kQ | kM | kE), 0);
    struct Case {
        const char* what;
        // Lambdas without captures convert to this plain function pointer, so the quaternion has
        // to be passed in as an argument.
        void (*apply)(CZOrientation&, const CZQuat&);
    } const cases[] = {
        {"slerp of q with itself", [](CZOrientation& o, const CZQuat& q) { o.SetSlerp(q, q, 0.0f); }},
        {"quotient of q by the identity quaternion",
         [](CZOrientation& o, const CZQuat& q) { o.SetQuatQuotient(q, CZQuat{}); }},
    };
    for (const Case& c : cases) {
        CZOrientation o;
        // Each case starts with all three forms current. A stale bit found afterwards was
        // therefore set by the operation itself.
        o.Assign(start);
        c.apply(o, q);
        EXPECT_TRUE(o.RawQuat().IsEqual(q)) << c.what;
        EXPECT_EQ(o.GetFlags() & (kQ | kM | kE), kM | kE) << c.what;
        CZOMemoryStream out;
        // The 7 is the status of a successful write and not a byte count, as the size check that
        // follows shows.
        ASSERT_EQ(7, o.WriteToStream(out));
        EXPECT_EQ(out.Bytes().size(), 17u) << c.what;
        EXPECT_EQ(out.Bytes()[0], 2) << c.what;
    }
    CZOrientation same;
    same.Assign(start);
    same.SetQuat(q);
    EXPECT_EQ(same.GetFlags() & (kQ | kM | kE), 0) << "an equal current quaternion changes nothing";
}

TEST(OrientationTest, StreamFormWritesEulerAnglesOrTheQuaternion) {
    CZOrientation o;
    o.SetEulerXYZ(0.5f, 0, -2);
    CZOMemoryStream out;
    ASSERT_EQ(7, o.WriteToStream(out));
    // A leading byte of 1 announces Euler angles, followed by x, y and z as little-endian floats:
    // 0.5 is 0x3F000000 and -2 is 0xC0000000. That makes 1 + 3 * 4 = 13 bytes.
    const std::vector<uint8_t> eulerBytes{1, 0, 0, 0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0xC0};
    EXPECT_EQ(eulerBytes, out.Bytes());

    CZOrientation s;
    s.SetSlerp(CZQuat{}, {0, 1, 0, 0}, 1.0f);
    CZOMemoryStream out2;
    ASSERT_EQ(7, s.WriteToStream(out2));
    ASSERT_EQ(17u, out2.Bytes().size());
    EXPECT_EQ(2, out2.Bytes()[0]);

    CZOrientation r;
    CZIMemoryStream in(eulerBytes.data(), eulerBytes.size());
    ASSERT_EQ(7, r.ReadFromStream(in));
    // Reading sets all bits of the flag byte except those of the forms it has read, so the
    // expected value is built from 0xFF and not from the three named bits.
    EXPECT_EQ(0xFF & ~kE, r.GetFlags());
    EXPECT_TRUE(r.GetEuler().IsEqual({0.5f, 0, -2}));
    CZIMemoryStream in2(out2.Bytes().data(), out2.Bytes().size());
    // The same object is read into again. The Euler angles from the first read must become stale,
    // since this stream holds just a quaternion.
    ASSERT_EQ(7, r.ReadFromStream(in2));
    EXPECT_EQ(0xFF & ~kQ, r.GetFlags());
    EXPECT_LT(RotationDistance(ToEigen(s.GetQuat()), ToEigen(r.GetQuat())), 1e-7);

    // Both parts announced: both read and current.
    std::vector<uint8_t> both{3};
    // The leading byte 3 combines 1 and 2. The 12 bytes of Euler angles come first and the 16
    // bytes of the quaternion follow; begin() + 1 skips the leading byte of each source.
    both.insert(both.end(), eulerBytes.begin() + 1, eulerBytes.end());
    both.insert(both.end(), out2.Bytes().begin() + 1, out2.Bytes().end());
    CZIMemoryStream in3(both.data(), both.size());
    ASSERT_EQ(7, r.ReadFromStream(in3));
    EXPECT_EQ(0xFF & ~(kQ | kE), r.GetFlags());

    // Neither part, or a part cut short: a read failure, the missing forms stale.
    const uint8_t none[] = {4};
    CZIMemoryStream in4(none, 1);
    EXPECT_EQ(-4, r.ReadFromStream(in4));
    // 20 bytes hold the leading byte, all 12 bytes of the angles and 7 of the 16 bytes of the
    // quaternion. The read fails, but the complete Euler angles stay current.
    CZIMemoryStream in5(both.data(), 20);
    EXPECT_EQ(-4, r.ReadFromStream(in5));
    EXPECT_EQ(0xFF & ~kE, r.GetFlags());
    // Five bytes of room are less than the 13 that the Euler form needs, so the write reports -5,
    // whereas a failed read gives -4.
    CZOMemoryStream limited(5);
    EXPECT_EQ(-5, o.WriteToStream(limited));
}

TEST(PoseTest, MapsBetweenLocalAndParentFrames) {
    Random rnd(33);
    for (int i = 0; i < 100; ++i) {
        CZPose pose;
        pose.position = rnd.Vector();
        pose.orientation.SetQuat(rnd.Rotation());
        const CZVector3 v = rnd.Vector();
        CZVector3 out;
        pose.LocalToParent(v, out);
        const Eigen::Vector3d want =
            ToEigen(pose.orientation.GetQuat()) * ToEigen(v) + ToEigen(pose.position);
        EXPECT_TRUE(ToEigen(out).isApprox(want, 1e-5));
        // Works in place on the mapped point, so it has to undo both the shift and the rotation to
        // get back to v.
        pose.ParentToLocal(out);
        EXPECT_TRUE(out.IsNear(v, 1e-4f));
        pose.GetRotated(v, out);
        EXPECT_TRUE(ToEigen(out).isApprox(ToEigen(pose.orientation.GetQuat()) * ToEigen(v), 1e-5));
    }
    CZPose pose;
    pose.position = {1, 2, 3};
    pose.orientation.SetEulerXYZ(0, 0, 1.5f);
    CZOMemoryStream out;
    ASSERT_EQ(7, pose.WriteToStream(out));
    // The position is written first as three floats without a leading byte, followed by the
    // orientation in its Euler form.
    EXPECT_EQ(12u + 13u, out.Bytes().size());
    CZPose back;
    back.SetIdentity();
    CZIMemoryStream in(out.Bytes().data(), out.Bytes().size());
    ASSERT_EQ(7, back.ReadFromStream(in));
    EXPECT_TRUE(back.position.IsEqual({1, 2, 3}));
    EXPECT_TRUE(back.orientation.IsEqual(pose.orientation));
    // Eleven bytes end inside the third float of the position, so the read fails before it gets to
    // the orientation.
    CZIMemoryStream shortIn(out.Bytes().data(), 11);
    EXPECT_EQ(-4, back.ReadFromStream(shortIn));
}

}  // namespace orientation_test
