/*
 * Pins down the scalar helpers: angle wrapping and differences, tolerant comparison, Bernstein
 * weights, the ease curve, clamping and ceiling. Exact comparisons fix the results at boundaries,
 * where an open or closed end matters, and seeded random sweeps or closed formulas check the
 * values between. The random generators have fixed seeds, so a failure can be repeated.
 */
#include "foundation/math/ScalarMath.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

namespace scalar_math_test {

TEST(ScalarMathTest, ConstantsAreTheSinglePrecisionValues) {
    EXPECT_EQ(static_cast<float>(3.14159265358979), kZPi);
    EXPECT_EQ(static_cast<float>(6.28318530717959), kZTwoPi);
}

TEST(ScalarMathTest, WrapAngleEdgeValues) {
    EXPECT_EQ(7.0f - kZTwoPi, ZWrapAngle(7.0f));
    // Both ends of the range are kept as they are: pi does not become -pi, nor the other way
    // round.
    EXPECT_EQ(kZPi, ZWrapAngle(kZPi));
    EXPECT_EQ(-kZPi, ZWrapAngle(-kZPi));
    EXPECT_EQ(-4.0f + kZTwoPi, ZWrapAngle(-4.0f));
    EXPECT_EQ(0.0f, ZWrapAngle(kZTwoPi));
    EXPECT_TRUE(std::isnan(ZWrapAngle(INFINITY)));
}

TEST(ScalarMathTest, WrapAngleAgreesWithRemainderOnRandomAngles) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-200, 200);
    for (int i = 0; i < 2000; ++i) {
        const float a = d(rng);
        const float w = ZWrapAngle(a);
        EXPECT_LE(std::fabs(w), kZPi) << a;
        // The same angle modulo the single-precision turn.
        const double expected = std::remainder(double(a), double(kZTwoPi));
        // The difference is reduced by whole turns once more, because near the ends one side may
        // answer pi and the other -pi for the same angle.
        EXPECT_NEAR(std::remainder(expected - w, double(kZTwoPi)), 0.0, 2e-5) << a << " -> " << w;
    }
}

TEST(ScalarMathTest, AngleRangesWrapThroughPi) {
    // A low bound above the high one means the range runs through pi: from 3 up to pi and on from
    // -pi to -3, which leaves 0 outside.
    EXPECT_TRUE(ZIsAngleInRange(3.1f, 3.0f, -3.0f));
    EXPECT_TRUE(ZIsAngleInRange(-3.1f, 3.0f, -3.0f));
    EXPECT_FALSE(ZIsAngleInRange(0.0f, 3.0f, -3.0f));
    EXPECT_TRUE(ZIsAngleInRange(0.0f, -1.0f, 1.0f));
    EXPECT_TRUE(ZIsAngleInRange(1.0f, -1.0f, 1.0f));
    EXPECT_FALSE(ZIsAngleInRange(1.5f, -1.0f, 1.0f));
}

TEST(ScalarMathTest, ShortestAngleDeltaTakesTheWayThroughPi) {
    // The plain difference is -6, more than half a turn, so a turn is added and the result is
    // about 0.283.
    EXPECT_EQ(kZTwoPi - 6.0f, ZShortestAngleDelta(3.0f, -3.0f));
    EXPECT_EQ(6.0f - kZTwoPi, ZShortestAngleDelta(-3.0f, 3.0f));
    EXPECT_EQ(2.0f, ZShortestAngleDelta(-1.0f, 1.0f));
    EXPECT_EQ(-0.5f, ZShortestAngleDelta(1.0f, 0.5f));
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-kZPi, kZPi);
    for (int i = 0; i < 1000; ++i) {
        const float a = d(rng), b = d(rng);
        const float delta = ZShortestAngleDelta(a, b);
        EXPECT_NEAR(std::remainder(double(b) - a, 2 * 3.14159265358979), delta, 1e-5) << a << " " << b;
    }
}

TEST(ScalarMathTest, CompareRelativeUsesRatiosForSameSignedNumbers) {
    // 101 / 100 - 1 = 0.01 exceeds the tolerance of 0.001, while 100.05 / 100 - 1 = 0.0005 stays
    // within it and counts as equal.
    EXPECT_EQ(-1, ZCompareRelative(100, 101, 0.001));
    EXPECT_EQ(0, ZCompareRelative(100, 100.05, 0.001));
    EXPECT_EQ(1, ZCompareRelative(101, 100, 0.001));
    EXPECT_EQ(-1, ZCompareRelative(-1, 2, 0.5));
    EXPECT_EQ(1, ZCompareRelative(-100, -101, 0.005));  // d = -101/-100 - 1
    // With a zero no useful ratio exists; the plain difference of 0.1 is below 0.5, so the two
    // count as equal.
    EXPECT_EQ(0, ZCompareRelative(0, 0.1, 0.5));
}

TEST(ScalarMathTest, ToleranceHelpersAreStrict) {
    EXPECT_TRUE(ZAbsLess(0.99, 1.0));
    EXPECT_FALSE(ZAbsLess(-1.0, 1.0));
    EXPECT_TRUE(ZNearlyEqual(1.0f, 1.05f, 0.1f));
    // The difference is exactly the tolerance, which is not near enough, whereas ZInRange below
    // accepts its lower bound.
    EXPECT_FALSE(ZNearlyEqual(1.0f, 1.5f, 0.5f));
    EXPECT_TRUE(ZInRange(1.0f, 1.0f, 2.0f));
    EXPECT_FALSE(ZInRange(2.5f, 1.0f, 2.0f));
}

TEST(ScalarMathTest, BernsteinWeightsSumToOneAndMatchTheBinomialForm) {
    // Steps of 1/8 are exact in binary, so t hits 0 and 1 precisely; the identities hold outside
    // that interval as well.
    for (double t = -0.5; t <= 1.5; t += 0.125) {
        double b[4];
        ZBernsteinCubic(t, b[0], b[1], b[2], b[3]);
        EXPECT_NEAR(1.0, b[0] + b[1] + b[2] + b[3], 1e-12);
        for (int k = 0; k < 4; ++k) {
            const double binom[] = {1, 3, 3, 1};
            EXPECT_NEAR(binom[k] * std::pow(t, k) * std::pow(1 - t, 3 - k), b[k], 1e-12);
        }
    }
}

TEST(ScalarMathTest, EaseCurveEndsAndMiddle) {
    EXPECT_EQ(0.0f, ZSCurve(0.0f));
    EXPECT_EQ(0.0f, ZSCurve(-1.0f));
    EXPECT_EQ(1.0f, ZSCurve(1.0f));
    EXPECT_EQ(1.0f, ZSCurve(2.0f));
    EXPECT_EQ(0.5f, ZSCurve(0.5f));
    // The small jump at each end that stored animations rely on.
    EXPECT_NEAR(0.7 / (1 + std::exp(6.0)), ZSCurve(1e-7f), 1e-6);
    // 0.7 / (1 + e^6) is about 0.0017, so the curve leaps by that much on leaving 0 and again on
    // reaching 1.
    EXPECT_NEAR(1.0 - 0.7 / (1 + std::exp(6.0)), ZSCurve(1.0f - 1e-7f), 1e-6);
    float last = 0.0f;
    for (float t = 0.01f; t < 1.0f; t += 0.01f) {
        const float v = ZSCurve(t);
        EXPECT_GT(v, last) << t;
        last = v;
    }
}

TEST(ScalarMathTest, ClampInPlaceRaisesToLowAndLowersToHigh) {
    struct Case {
        float value, low, high, expected;
    };
    const Case cases[] = {
        {-1.0f, 0.0f, 1.0f, 0.0f},
        {2.0f, 0.0f, 1.0f, 1.0f},
        {0.5f, 0.0f, 1.0f, 0.5f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {1.0f, 0.0f, 1.0f, 1.0f},
        // An empty range: below low wins first, so the value ends at low.
        {-5.0f, 2.0f, 1.0f, 2.0f},
        {5.0f, 2.0f, 1.0f, 1.0f},
    };
    // In the reversed range -5 is raised to 2 and not lowered to 1 afterwards, while 5 is not
    // below 2 and so drops to 1: one bound at most is applied.
    for (const Case& c : cases) {
        float v = c.value;
        ZClampInPlace(v, c.low, c.high);
        EXPECT_EQ(v, c.expected) << c.value << " in [" << c.low << ", " << c.high << "]";
    }
    int32_t samples = 300;
    ZClampInPlace(samples, 0, 256);
    EXPECT_EQ(samples, 256);
    float nan = std::nanf("");
    ZClampInPlace(nan, 0.0f, 1.0f);
    // NaN fails both the below-low and the above-high comparison, so it passes through unclamped.
    EXPECT_TRUE(std::isnan(nan));
}

TEST(ScalarMathTest, CeilFIsTheFloatCeiling) {
    for (float x : {-2.5f, -0.0f, 0.1f, 1.0f, 2.5f, 16777215.5f, -1e30f})
        EXPECT_EQ(ZCeilF(x), std::ceil(x)) << x;
    EXPECT_EQ(ZCeilF(-0.5f), 0.0f);
    // The equality above cannot tell -0 from 0, so the sign bit needs a check of its own.
    EXPECT_TRUE(std::signbit(ZCeilF(-0.5f))) << "the ceiling of -0.5 is -0";
}

}  // namespace scalar_math_test
