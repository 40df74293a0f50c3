/*
 * Checks the float vector type and its free functions in two ways: against the same formulas
 * computed in double with Eigen on repeatable random input, and against hand-picked values for
 * ties, zeros, limits and failures. ToEigen widens the inputs to double and ExpectNearVec compares
 * within a tolerance, while ExpectBits demands exact results where a value must be kept or set
 * precisely. The tests share no state, since each one builds its own generator, basis or stream.
 */
#include "foundation/math/Vector3.h"

#include "foundation/math/ScalarMath.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <random>
#include <vector>

namespace vector3_test {

Eigen::Vector3d ToEigen(const CZVector3& v) {
    return {v.x, v.y, v.z};
}

void ExpectNearVec(const Eigen::Vector3d& expected, const CZVector3& actual, double eps) {
    EXPECT_NEAR(expected.x(), actual.x, eps);
    EXPECT_NEAR(expected.y(), actual.y, eps);
    EXPECT_NEAR(expected.z(), actual.z, eps);
}

// Comparing bit patterns is stricter than ==: +0 and -0 count as different, so the zeros in the
// expected vectors also fix the sign of the result.
void ExpectBits(const CZVector3& expected, const CZVector3& actual) {
    EXPECT_EQ(std::bit_cast<uint32_t>(expected.x), std::bit_cast<uint32_t>(actual.x))
        << expected.x << " vs " << actual.x;
    EXPECT_EQ(std::bit_cast<uint32_t>(expected.y), std::bit_cast<uint32_t>(actual.y))
        << expected.y << " vs " << actual.y;
    EXPECT_EQ(std::bit_cast<uint32_t>(expected.z), std::bit_cast<uint32_t>(actual.z))
        << expected.z << " vs " << actual.z;
}

// The seed is fixed, so a new instance replays the same sequence and a failing iteration can be
// reproduced. Adding a Next() call to a test shifts the vectors that follow it.
class RandomVectors {
public:
    CZVector3 Next(float range = 10.0f) {
        std::uniform_real_distribution<float> d(-range, range);
        // Braced initialisation evaluates left to right, which fixes the draw order as x, y, z.
        return {d(m_rng), d(m_rng), d(m_rng)};
    }

private:
    std::mt19937 m_rng{12345};
};

TEST(Vector3Test, ArithmeticAgreesWithEigenOnRandomVectors) {
    RandomVectors rnd;
    for (int i = 0; i < 500; ++i) {
        const CZVector3 a = rnd.Next(), b = rnd.Next();
        const Eigen::Vector3d ea = ToEigen(a), eb = ToEigen(b);
        CZVector3 c;
        c.SetCross(a, b);
        ExpectNearVec(ea.cross(eb), c, 1e-3);
        EXPECT_NEAR(ea.dot(eb), a.Dot(b), 1e-3);
        EXPECT_NEAR(ea.norm(), a.Length(), 1e-5);
        EXPECT_NEAR((ea - eb).norm(), ZDistance(a, b), 1e-5);
        EXPECT_NEAR((ea - eb).squaredNorm(), ZDistanceSquared(a, b), 1e-3);

        CZVector3 n = a;
        n.Normalize();
        ExpectNearVec(ea.normalized(), n, 1e-6);
        CZVector3 l = a;
        // Only the magnitude of the requested length counts: -2.5 gives length 2.5 in the original
        // direction, not a reversed vector.
        l.SetLength(-2.5f);
        ExpectNearVec(ea.normalized() * 2.5, l, 1e-5);
        CZVector3 s;
        // The call chains on the sum, so the result is (a + b) + 2b = a + 3b.
        s.SetSum(a, b).AddScaled(b, 2.0f);
        ExpectNearVec(ea + 3.0 * eb, s, 1e-4);

        // Unsigned and signed angles against the atan2 form.
        const double angle = std::atan2(ea.cross(eb).norm(), ea.dot(eb));
        EXPECT_NEAR(angle, ZAngleBetween(a, b), 1e-5);
        // The reference lies along a x b for odd i and against it for even i, so the expected
        // angle is positive for odd i and negative for even i.
        const Eigen::Vector3d ref = ea.cross(eb) * ((i % 2) ? 1.0 : -1.0);
        EXPECT_NEAR((i % 2) ? angle : -angle,
                    ZSignedAngleBetween(a, b, {float(ref.x()), float(ref.y()), float(ref.z())}), 1e-5);
    }
}

TEST(Vector3Test, PositiveTripleIsTheSignOfTheTripleProduct) {
    RandomVectors rnd;
    for (int i = 0; i < 200; ++i) {
        const CZVector3 a = rnd.Next(), b = rnd.Next(), c = rnd.Next();
        const double triple = ToEigen(a).cross(ToEigen(b)).dot(ToEigen(c));
        // Nearly coplanar triples are skipped because float rounding could flip the sign of so
        // small a product.
        if (std::fabs(triple) < 1e-2) continue;
        EXPECT_EQ(triple > 0, ZIsPositiveTriple(a, b, c));
    }
}

TEST(Vector3Test, NormalizeKeepsNearUnitVectorsBitForBitAndClamps) {
    CZVector3 v{0.6f, 0.8f, 0.0f};
    v.Normalize();
    // 0.36 + 0.64 is already 1 within the tolerance, so no division may disturb the last bits.
    ExpectBits({0.6f, 0.8f, 0.0f}, v);
    CZVector3 zero{};
    zero.Normalize();
    ExpectBits({0, 0, 0}, zero);
    CZVector3 three{3, 0, 0};
    three.Normalize();
    ExpectBits({1, 0, 0}, three);
    // Squared length within 1e-5 of 1 but a component above 1: only clamped.
    CZVector3 over{1.000004f, 0, 0};
    // 1.000004 squared is about 1.000008, inside the 1e-5 band, so the exact 1 comes from the
    // clamp.
    over.Normalize();
    ExpectBits({1, 0, 0}, over);
    CZVector3 zeroLen{};
    // A zero vector has no direction to stretch, so it stays zero.
    zeroLen.SetLength(3.0f);
    EXPECT_TRUE(zeroLen.IsZero());
}

TEST(Vector3Test, DominantAndLargestAxesFollowTheTieRules) {
    struct Case {
        CZVector3 v;
        int32_t dominant, largest;
    };
    // Dominant numbers 0 to 2 mean +x, +y, +z and 3 to 5 mean -x, -y, -z; largest is the plain
    // axis 0 to 2. On equal magnitudes the earlier axis wins: {-2, 2, 1} gives 3 and 0, {1, -3, 3}
    // gives 4 and 1. Zero of either sign counts as positive, so {-0, 0, 0} gives 0.
    const Case cases[] = {
        {{-2, 2, 1}, 3, 0}, {{0, 0, 0}, 0, 0},        {{1, -3, 3}, 4, 1},    {{0, 0, -1}, 5, 2},
        {{0, 1, 1}, 1, 1},  {{0.5f, 0, -0.5f}, 0, 0}, {{-0.0f, 0, 0}, 0, 0}, {{0, 0, 2}, 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.dominant, c.v.GetDominantAxis()) << c.v.x << "," << c.v.y << "," << c.v.z;
        EXPECT_EQ(c.largest, c.v.GetLargestAbsAxis()) << c.v.x << "," << c.v.y << "," << c.v.z;
    }
    // These compare signed values: -4 has the greatest magnitude but is the minimum.
    EXPECT_EQ(3.0f, CZVector3({1, 3, -4}).GetMaxComponent());
    EXPECT_EQ(-4.0f, CZVector3({1, 3, -4}).GetMinComponent());
}

TEST(Vector3Test, AxisVectorsFollowTheDirectionNumbering) {
    for (int32_t i = 0; i < 6; ++i) {
        // Starting from nines shows that the components off the chosen axis are overwritten with
        // zero.
        CZVector3 v{9, 9, 9};
        ZAxisVector(i, v);
        EXPECT_EQ(1.0f, v.Length());
        EXPECT_EQ(i, v.GetDominantAxis());
    }
    CZVector3 untouched{9, 9, 9};
    // Numbers outside 0 to 5 leave the output as it was.
    ZAxisVector(6, untouched);
    ZAxisVector(-1, untouched);
    EXPECT_TRUE(untouched.IsEqual({9, 9, 9}));
}

TEST(Vector3Test, SnapToGridRoundsHalvesAwayFromZero) {
    // 0.25 / 0.5 is exactly half a step and goes out to 0.5, its negative to -0.5; 0.74 / 0.5 =
    // 1.48 goes down to one step.
    CZVector3 v{0.25f, -0.25f, 0.74f};
    v.SnapToGrid(0.5f);
    ExpectBits({0.5f, -0.5f, 0.5f}, v);
    CZVector3 w{1.2f, -1.2f, 0.0f};
    w.SnapToGrid(1.0f);
    ExpectBits({1, -1, 0}, w);
    // A zero step or a step count beyond 32 bits leaves the component alone.
    CZVector3 big{3e30f, 1.0f, -2.0f};
    big.SnapToGrid(0.0f);
    ExpectBits({3e30f, 1.0f, -2.0f}, big);
    big.SnapToGrid(1.0f);
    ExpectBits({3e30f, 1.0f, -2.0f}, big);
}

TEST(Vector3Test, ToleranceTestsAreStrict) {
    const CZVector3 a{1, 2, 3};
    EXPECT_TRUE(a.IsNear({1.4f, 2, 3}, 0.5f));
    // The difference is exactly 0.5 here, equal to the tolerance, and so not near.
    EXPECT_FALSE(a.IsNear({1.5f, 2, 3}, 0.5f));
    EXPECT_FALSE(a.IsNear({1, 2, 2.5f}, 0.5f));
    EXPECT_TRUE(CZVector3({0.1f, -0.1f, 0}).IsNearZero(0.2f));
    EXPECT_FALSE(CZVector3({0.2f, 0, 0}).IsNearZero(0.2f));
    // Relative to this vector's length (|a| = 5 here), not the other's.
    const CZVector3 b{3, 4, 0};
    // The allowed distance is 5 * 0.01 = 0.05: an offset of 0.04 passes and 0.06 fails.
    EXPECT_TRUE(b.IsNearRelative({3.04f, 4, 0}, 0.01f));
    EXPECT_FALSE(b.IsNearRelative({3.06f, 4, 0}, 0.01f));
    // A zero vector is relatively near only to itself.
    EXPECT_TRUE(CZVector3{}.IsNearRelative({}, 0.1f));
    EXPECT_FALSE(CZVector3{}.IsNearRelative({1e-9f, 0, 0}, 0.1f));
    // Bounds are inclusive: x equals both limits, y the upper one and z the lower one.
    EXPECT_TRUE(a.IsBetween({1, 0, 3}, {1, 2, 4}));
    EXPECT_FALSE(a.IsBetween({1, 0, 3.5f}, {1, 2, 4}));
}

TEST(Vector3Test, QuotientsByZeroGiveSignedMaxFloat) {
    CZVector3 q;
    // The numerator's sign picks the sign of the limit, and 0 / 0 counts as positive.
    q.SetScalarQuotient({1, -1, 0}, 0.0f);
    ExpectBits({kZMaxFloat, -kZMaxFloat, kZMaxFloat}, q);
    EXPECT_EQ(3.4028235e38f, kZMaxFloat);
    q.SetScalarQuotient({1, -1, 0}, 2.0f);
    ExpectBits({0.5f, -0.5f, 0.0f}, q);
    q.SetComponentQuotient({1, -6, -2}, {0, 3, 0});
    ExpectBits({kZMaxFloat, -2.0f, -kZMaxFloat}, q);
    CZVector3 c{0.0f, -0.001f, 0.5f};
    // Components below the minimum are pushed out to it with their sign kept, zero going to the
    // positive side; 0.5 is large enough to stay.
    c.ClampMinMagnitude(0.01f);
    ExpectBits({0.01f, -0.01f, 0.5f}, c);
    CZVector3 m{-1, 2, -3};
    m.Abs().ScaleBy({2, 3, 4});
    ExpectBits({2, 6, 12}, m);
}

TEST(Vector3Test, PerpendicularDirectionOfRandomVectorsIsTheUnitRejection) {
    RandomVectors rnd;
    for (int i = 0; i < 300; ++i) {
        const CZVector3 n = rnd.Next(), v = rnd.Next();
        const Eigen::Vector3d en = ToEigen(n).normalized(), ev = ToEigen(v).normalized();
        // Nearly parallel pairs leave a rejection so short that its direction is mostly rounding
        // error. Nearly perpendicular pairs are left out too; the next test covers the exact
        // cases.
        if (std::fabs(std::fabs(en.dot(ev)) - 1) < 1e-3 || std::fabs(en.dot(ev)) < 1e-3) continue;
        CZVector3 out;
        ZPerpendicularDirection(n, v, out);
        // Subtracting the part of v along n leaves the perpendicular part, which is then scaled to
        // unit length.
        ExpectNearVec((ev - en * en.dot(ev)).normalized(), out, 1e-5);
    }
}

TEST(Vector3Test, PerpendicularDirectionOfParallelAndPerpendicularInput) {
    CZVector3 out{9, 9, 9};
    // Opposite directions count as parallel as well, and the nines must be replaced by zero.
    ZPerpendicularDirection({0, 0, 2}, {0, 0, -5}, out);
    EXPECT_TRUE(out.IsZero());
    ZPerpendicularDirection({0, 0, 2}, {0, 4, 0}, out);
    ExpectBits({0, 1, 0}, out);
    ZPerpendicularDirection({1, 2, 3}, {0, 0, 0}, out);
    EXPECT_TRUE(out.IsZero());
}

TEST(Vector3Test, OrthoBasisGrowsToAnOrthonormalFrameAndRefusesDependentVectors) {
    RandomVectors rnd;
    for (int trial = 0; trial < 50; ++trial) {
        std::array<CZVector3, 3> basis{};
        int32_t count = 0;
        const CZVector3 a = rnd.Next(), b = rnd.Next();
        ASSERT_TRUE(ZAddToOrthoBasis(a, basis, count));
        EXPECT_FALSE(ZAddToOrthoBasis(a * -3.0f, basis, count));
        ASSERT_TRUE(ZAddToOrthoBasis(b, basis, count));
        // A combination of the two accepted vectors lies in their plane, so it adds no new
        // direction and count must stay 2.
        CZVector3 inPlane = a * 0.5f + b * 2.0f;
        EXPECT_FALSE(ZAddToOrthoBasis(inPlane, basis, count));
        EXPECT_EQ(2, count);
        ASSERT_TRUE(ZAddToOrthoBasis(rnd.Next(), basis, count));
        EXPECT_EQ(3, count);
        EXPECT_FALSE(ZAddToOrthoBasis(rnd.Next(), basis, count));
        Eigen::Matrix3d m;
        for (int i = 0; i < 3; ++i) m.col(i) = ToEigen(basis[i]);
        // The transpose times the matrix is the identity exactly when the columns are unit length
        // and mutually perpendicular.
        EXPECT_TRUE((m.transpose() * m).isApprox(Eigen::Matrix3d::Identity(), 1e-5));
        // The first vector is only normalised, so its direction and sign survive in basis[0].
        EXPECT_NEAR(1.0, ToEigen(a).normalized().dot(ToEigen(basis[0])), 1e-6);
    }
    std::array<CZVector3, 3> basis{};
    int32_t count = 0;
    EXPECT_FALSE(ZAddToOrthoBasis({0, 0, 0}, basis, count));
    // A count beyond the array's three slots is refused rather than used as an index.
    count = 7;
    EXPECT_FALSE(ZAddToOrthoBasis({1, 0, 0}, basis, count));
}

TEST(Vector3Test, CompareOrdersByLengthAfterExactEquality) {
    EXPECT_EQ(0, ZCompareVector3({1, 2, 3}, {1, 2, 3}));
    EXPECT_EQ(-1, ZCompareVector3({1, 0, 0}, {0, 2, 0}));
    EXPECT_EQ(1, ZCompareVector3({0, 2, 0}, {1, 0, 0}));
    // Different vectors of equal length also compare as 0, so 0 does not imply equality.
    EXPECT_EQ(0, ZCompareVector3({0, 2, 0}, {2, 0, 0}));
}

TEST(Vector3Test, SignedAngleOfParallelVectorsSkipsTheSignTest) {
    EXPECT_EQ(0.0f, ZSignedAngleBetween({1, 0, 0}, {2, 0, 0}, {0, 0, -1}));
    EXPECT_NEAR(kZPi, ZSignedAngleBetween({1, 0, 0}, {-2, 0, 0}, {0, 0, -1}), 1e-6);
    // A reference perpendicular to the turn axis gives 0 at once.
    EXPECT_EQ(0.0f, ZSignedAngleBetween({1, 0, 0}, {0, 1, 0}, {1, 0, 0}));
    // x cross y is +z, so a reference along +z gives a positive quarter turn and one along -z a
    // negative one.
    EXPECT_NEAR(kZPi / 2, ZSignedAngleBetween({1, 0, 0}, {0, 1, 0}, {0, 0, 1}), 1e-6);
    EXPECT_NEAR(-kZPi / 2, ZSignedAngleBetween({1, 0, 0}, {0, 1, 0}, {0, 0, -1}), 1e-6);
    EXPECT_EQ(0.0f, ZAngleBetween({0, 0, 0}, {1, 0, 0}));
    // Rounding never takes the cosine past 1.
    RandomVectors rnd;
    for (int i = 0; i < 200; ++i) {
        const CZVector3 a = rnd.Next();
        const float same = ZAngleBetween(a, a * 3.0f), opposite = ZAngleBetween(a, a * -0.7f);
        // Near a cosine of 1 the angle is very sensitive: an error of 6e-8 shifts it by about
        // 3.5e-4, hence the wide tolerance. A NaN would fail here too.
        EXPECT_NEAR(0.0f, same, 1e-3f);
        EXPECT_NEAR(kZPi, opposite, 1e-3f);
    }
}

TEST(Vector3Test, StreamFormIsThreeLittleEndianFloats) {
    CZOMemoryStream out;
    ASSERT_EQ(7, CZVector3({1.5f, -2.0f, 0.25f}).WriteToStream(out));
    // 1.5 is 0x3FC00000, -2 is 0xC0000000 and 0.25 is 0x3E800000, each stored lowest byte first.
    // Success is reported as 7 in both directions.
    const std::vector<uint8_t> expected{0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00,
                                        0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E};
    EXPECT_EQ(expected, out.Bytes());

    CZIMemoryStream in(expected.data(), expected.size());
    CZVector3 v;
    ASSERT_EQ(7, v.ReadFromStream(in));
    EXPECT_TRUE(v.IsEqual({1.5f, -2.0f, 0.25f}));

    // A short stream fails at the missing field with the read failure.
    CZIMemoryStream shortIn(expected.data(), 10);
    // Ten bytes hold x, y and half of z, so the fields read before the failure keep their new
    // values.
    CZVector3 w{9, 9, 9};
    EXPECT_EQ(-4, w.ReadFromStream(shortIn));
    EXPECT_EQ(1.5f, w.x);
    EXPECT_EQ(-2.0f, w.y);
    // A sink that takes only two floats fails the third write.
    CZOMemoryStream limited(8);
    EXPECT_EQ(-5, CZVector3({1, 2, 3}).WriteToStream(limited));
}

}  // namespace vector3_test
