/*
 * Checks the 2D vector with its matrix and affine products, its sector test and its stream form.
 * Special inputs such as zero vectors, zero divisors and singular matrices have defined results
 * here, and exact expectations hold them in place. Products and inverses are compared with Eigen
 * on random values, and sector classification with an independent polar-angle version that does
 * not treat boundaries specially, so those get a separate test.
 */
#include "foundation/math/Vector2.h"

#include "foundation/math/Affine2D.h"
#include "foundation/math/Matrix2.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <Eigen/Dense>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace vector2_test {

TEST(Vector2Test, NormalizeLeavesUnitVectorsAndTurnsZeroIntoXAxis) {
    CZVector2 zero{};
    zero.Normalize();
    EXPECT_TRUE(zero.IsEqual({1, 0}));
    CZVector2 unit{0.6f, 0.8f};
    unit.Normalize();
    EXPECT_TRUE(unit.IsEqual({0.6f, 0.8f}));
    CZVector2 v{3, -4};
    v.Normalize();
    EXPECT_TRUE(v.IsEqual({0.6f, -0.8f})) << v.x << "," << v.y;
    CZVector2 big{5, 0};
    // The sign of the requested length is dropped: the vector gets length 2 and is not turned
    // round.
    big.SetLength(-2);
    EXPECT_TRUE(big.IsEqual({2, 0}));
}

TEST(Vector2Test, SnapToleranceAndQuotientRules) {
    CZVector2 s{0.25f, -0.74f};
    // 0.25 / 0.5 is a half and goes up to one grid step; -0.74 / 0.5 = -1.48 goes to -1, hence
    // -0.5.
    s.SnapToGrid(0.5f);
    EXPECT_TRUE(s.IsEqual({0.5f, -0.5f}));
    // Both components differ by 0.09. Together that is a distance of about 0.127, so the tolerance
    // applies per component and not to the length.
    EXPECT_TRUE(CZVector2({1, 1}).IsNear({1.09f, 0.91f}, 0.1f));
    EXPECT_FALSE(CZVector2({1, 1}).IsNear({1.1f, 1}, 0.1f));
    // The tolerance scales with the vector's length: 5 * 0.01 = 0.05 admits a difference of 0.04
    // but not the 0.06 below.
    EXPECT_TRUE(CZVector2({3, 4}).IsNearRelative({3.04f, 4}, 0.01f));
    EXPECT_FALSE(CZVector2({3, 4}).IsNearRelative({3, 4.06f}, 0.01f));
    EXPECT_TRUE(CZVector2{}.IsNearRelative({}, 0.01f));
    CZVector2 q;
    // Division by zero yields the largest finite float with the numerator's sign instead of
    // infinity, and a zero numerator counts as positive.
    q.SetScalarQuotient({-1, 0}, 0);
    EXPECT_TRUE(q.IsEqual({-3.4028235e38f, 3.4028235e38f}));
    q.SetComponentQuotient({4, 1}, {2, 0});
    EXPECT_TRUE(q.IsEqual({2, 3.4028235e38f}));
    EXPECT_EQ(-1, ZCompareVector2({1, 0}, {0, 2}));
    EXPECT_EQ(1, ZCompareVector2({0, 2}, {1, 0}));
    // The comparison goes by length alone, so vectors of length 2 in different directions are
    // equal.
    EXPECT_EQ(0, ZCompareVector2({0, 2}, {-2, 0}));
    EXPECT_EQ(0, ZCompareVector2({0, 2}, {0, 2}));
}

TEST(Vector2Test, MatrixAndAffineProductsAgreeWithEigen) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-5, 5);
    for (int i = 0; i < 200; ++i) {
        CZMatrix2 m;
        m.m[0][0] = d(rng);
        m.m[0][1] = d(rng);
        m.m[1][0] = d(rng);
        m.m[1][1] = d(rng);
        const CZVector2 v{d(rng), d(rng)};
        Eigen::Matrix2d em;
        em << m.m[0][0], m.m[0][1], m.m[1][0], m.m[1][1];
        CZVector2 p;
        p.SetProductMatrix2(m, v);
        const Eigen::Vector2d ep = em * Eigen::Vector2d(v.x, v.y);
        EXPECT_NEAR(ep.x(), p.x, 1e-4);
        EXPECT_NEAR(ep.y(), p.y, 1e-4);

        CZMatrix2 inv = m;
        // Close to a zero determinant the inverse magnifies float rounding too much for a fair
        // comparison.
        if (std::fabs(em.determinant()) > 1e-2) {
            ASSERT_TRUE(inv.Invert());
            const Eigen::Matrix2d ei = em.inverse();
            for (int r = 0; r < 2; ++r)
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(ei(r, c), inv.m[r][c], 1e-3 * (1 + std::fabs(ei(r, c))));
        }

        // Scale, rotate, translate, as Eigen's 2D transform does for column vectors.
        CZAffine2D a;
        const CZVector2 t{d(rng), d(rng)}, s{d(rng), d(rng)};
        const float angle = d(rng);
        a.SetFromTransform(t, angle, s);
        // For column vectors the rightmost factor acts first, so scaling comes before rotation and
        // translation.
        Eigen::Affine2d ea = Eigen::Translation2d(t.x, t.y) * Eigen::Rotation2Dd(angle) *
                             Eigen::Scaling(double(s.x), double(s.y));
        CZVector2 out;
        out.SetTransformedAffine(v, a);
        const Eigen::Vector2d eo = ea * Eigen::Vector2d(v.x, v.y);
        EXPECT_NEAR(eo.x(), out.x, 1e-4);
        EXPECT_NEAR(eo.y(), out.y, 1e-4);
    }
}

TEST(Vector2Test, SingularMatrixIsNotInvertedAndStaysUnchanged) {
    CZMatrix2 m;
    m.m[0][0] = 1;
    m.m[0][1] = 2;
    m.m[1][0] = 2;
    m.m[1][1] = 4.000001f;
    // The determinant, 4.000001 - 4, is about 1e-6: not zero, yet small enough to be refused
    // before anything is written.
    EXPECT_FALSE(m.Invert());
    EXPECT_EQ(4.000001f, m.m[1][1]);
    EXPECT_EQ(2.0f, m.m[0][1]);
}

// Independent sector test by polar angles.
int32_t SectorByAngles(const CZVector2& v, const CZVector2& a, const CZVector2& b) {
    const double twoPi = 2 * std::numbers::pi;
    // The inner fmod keeps the sign of x, so a turn is added and reduced again: -1 becomes about
    // 5.28 and results lie from 0 up to a turn.
    auto wrap = [&](double x) { return std::fmod(std::fmod(x, twoPi) + twoPi, twoPi); };
    const double ta = std::atan2(a.y, a.x);
    const double sweep = wrap(std::atan2(b.y, b.x) - ta);
    const double rel = wrap(std::atan2(v.y, v.x) - ta);
    // The sector runs counter-clockwise from a to b. A vector on a boundary gets 1 here where
    // ClassifyInSector answers 2, so callers must keep the directions apart.
    return (rel > 0 && rel < sweep) ? 0 : 1;
}

TEST(Vector2Test, SectorClassificationAgreesWithPolarAnglesOnRandomDirections) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> d(-1, 1);
    int checked = 0;
    for (int i = 0; i < 3000; ++i) {
        const CZVector2 a{d(rng), d(rng)}, b{d(rng), d(rng)}, v{d(rng), d(rng)};
        const double ta = std::atan2(a.y, a.x), tb = std::atan2(b.y, b.x), tv = std::atan2(v.y, v.x);
        auto apart = [](double p, double q) {
            return std::fabs(std::remainder(p - q, 2 * std::numbers::pi)) > 1e-3;
        };
        // Directions nearly on a boundary are skipped, as rounding could tip them either way.
        if (!apart(ta, tb) || !apart(ta, tv) || !apart(tb, tv)) continue;
        ++checked;
        EXPECT_EQ(SectorByAngles(v, a, b), v.ClassifyInSector(a, b))
            << "v " << v.x << "," << v.y << " a " << a.x << "," << a.y << " b " << b.x << "," << b.y;
    }
    // Guards against the skipping leaving too little tested.
    EXPECT_GT(checked, 2500);
}

TEST(Vector2Test, SectorBoundariesAndDegenerateSectorsAnswerTwo) {
    const CZVector2 x{1, 0}, y{0, 1};
    EXPECT_EQ(2, CZVector2({2, 0}).ClassifyInSector(x, y));        // along a
    EXPECT_EQ(2, CZVector2({0, 3}).ClassifyInSector(x, y));        // along b
    EXPECT_EQ(2, CZVector2({1, 1}).ClassifyInSector(x, {2, 0}));   // a and b the same way
    EXPECT_EQ(0, CZVector2({0, 1}).ClassifyInSector(x, {-1, 0}));  // half-plane sector
    EXPECT_EQ(1, CZVector2({0, -1}).ClassifyInSector(x, {-1, 0}));
    // Counter-clockwise from y to x is three quarters of a turn, which takes in -x but not the 45
    // degree direction below.
    EXPECT_EQ(0, CZVector2({-1, 0}).ClassifyInSector(y, x));  // reflex sector
    EXPECT_EQ(1, CZVector2({1, 1}).ClassifyInSector(y, x));
}

TEST(Vector2Test, StreamFormIsTwoLittleEndianFloats) {
    CZOMemoryStream out;
    ASSERT_EQ(7, CZVector2({-2.0f, 0.25f}).WriteToStream(out));
    const std::vector<uint8_t> expected{0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E};
    EXPECT_EQ(expected, out.Bytes());
    CZIMemoryStream in(expected.data(), expected.size());
    CZVector2 v;
    ASSERT_EQ(7, v.ReadFromStream(in));
    EXPECT_TRUE(v.IsEqual({-2.0f, 0.25f}));
    // Seven bytes are one short of two floats, so the read must report failure.
    CZIMemoryStream shortIn(expected.data(), 7);
    EXPECT_EQ(-4, v.ReadFromStream(shortIn));
    // With a limit of 4 bytes x would fit but y would not.
    CZOMemoryStream limited(4);
    EXPECT_EQ(-5, CZVector2({1, 2}).WriteToStream(limited));
}

}  // namespace vector2_test
