/*
 * Checks that setting a ray's direction also derives its length, its componentwise reciprocal and
 * a reversed unit direction, for normalised, raw and zero input.
 */
#include "foundation/math/RTRay.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(RTRay, SetDirectionKeepsTheLengthAndCachesTheDerivedDirections) {
    CZRTRay ray;
    ray.SetDirection({0.0f, 3.0f, -4.0f}, true);
    EXPECT_EQ(ray.directionLength, 5.0f);
    EXPECT_EQ(ray.direction, (CZVector3{0.0f, 0.6f, -0.8f}));
    EXPECT_TRUE(std::isinf(ray.invDirection.x) && ray.invDirection.x > 0.0f);
    EXPECT_FLOAT_EQ(ray.invDirection.y, 1.0f / 0.6f);
    EXPECT_FLOAT_EQ(ray.invDirection.z, -1.25f);
    EXPECT_FLOAT_EQ(ray.reverseDirection.y, -0.6f);
    EXPECT_FLOAT_EQ(ray.reverseDirection.z, 0.8f);

    // Left unnormalised, z stays 2 and its reciprocal is 1/2, while the reversed direction is
    // still divided by the length: -2 / 2 = -1.
    ray.SetDirectionXYZ(-0.0f, 0.0f, 2.0f, false);
    EXPECT_EQ(ray.direction, (CZVector3{-0.0f, 0.0f, 2.0f})) << "kept as given without normalising";
    EXPECT_EQ(ray.directionLength, 2.0f);
    EXPECT_EQ(ray.invDirection.x, -INFINITY) << "a negative zero has a negative infinite reciprocal";
    EXPECT_EQ(ray.invDirection.z, 0.5f);
    EXPECT_EQ(ray.reverseDirection.z, -1.0f) << "the reversed direction is a unit vector all the same";
}

TEST(RTRay, AZeroDirectionStaysZeroInsteadOfTurningIntoNaN) {
    CZRTRay ray;
    ray.SetDirection({}, true);
    EXPECT_EQ(ray.directionLength, 0.0f);
    // Dividing by the zero length would give NaN, which equals nothing, so these exact comparisons
    // would fail.
    EXPECT_EQ(ray.direction, (CZVector3{}));
    EXPECT_EQ(ray.reverseDirection, (CZVector3{}));
    EXPECT_TRUE(std::isinf(ray.invDirection.x));
}
