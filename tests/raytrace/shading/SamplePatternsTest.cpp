/*
 * Checks the subpixel offsets that ZRTGetSamplePattern returns for a sample count. The tables for
 * 5, 9 and 16 samples are compared with written-out values, and the one for 256 with a scrambled
 * Hammersley sequence computed here in double. Each table holds one offset fewer than its sample
 * count, and an unsupported count gives a null pointer and 0. The 256 test calls
 * ZRTPrepareSamplePatterns before its lookup.
 */
#include "raytrace/shading/SamplePatterns.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace sample_patterns_test {

// The radical inverse of i in base 2 with the k-th digit d replaced by
// (d + k) mod 2, summed over enough digits for double precision.
double ScrambledRadicalInverse2(int i) {
    double sum = 0, weight = 0.5;
    for (int k = 0; k < 60; ++k, weight *= 0.5) {
        // Zero digits past the top of i still count, since k turns every odd one into 1: i = 2
        // gives 1/16 + 1/64 + ... = 1/12. The bound on k avoids shifting an int by its full width.
        const int digit = k < 31 ? (i >> k) & 1 : 0;
        sum += weight * ((digit + k) % 2);
    }
    return sum;
}

TEST(RTSamplePatterns, TablesOfFiveNineAndSixteenSamples) {
    struct Case {
        int32_t samples;
        std::vector<std::pair<double, double>> offsets;
    };
    const Case cases[] = {
        {5, {{0.3, 0.1}, {0.7, 0.9}, {0.9, 0.3}, {0.1, 0.7}}},
        {9,
         {{1 / 6., 17 / 18.},
          {1 / 2., 1 / 6.},
          {1 / 2., 5 / 6.},
          {1 / 6., 5 / 18.},
          {5 / 6., 7 / 18.},
          {1 / 6., 11 / 18.},
          {5 / 6., 13 / 18.},
          {5 / 6., 1 / 18.}}},
        {16,
         {{10, 1},
          {14, 3},
          {2, 1},
          {6, 11},
          {14, 7},
          {10, 9},
          {6, 15},
          {10, 5},
          {2, 9},
          {2, 13},
          {6, 3},
          {14, 15},
          {14, 11},
          {2, 5},
          {10, 13}}},
    };
    for (const Case& c : cases) {
        int32_t count = -1;
        const CZRTSubpixelOffset* p = ZRTGetSamplePattern(c.samples, count);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(count, c.samples - 1);
        ASSERT_EQ(c.offsets.size(), static_cast<size_t>(count));
        // The 16-sample offsets are listed in sixteenths of a pixel.
        const double scale = c.samples == 16 ? 16.0 : 1.0;
        for (int32_t i = 0; i < count; ++i) {
            EXPECT_FLOAT_EQ(p[i].x, static_cast<float>(c.offsets[static_cast<size_t>(i)].first / scale))
                << c.samples << " #" << i;
            EXPECT_FLOAT_EQ(p[i].y, static_cast<float>(c.offsets[static_cast<size_t>(i)].second / scale))
                << c.samples << " #" << i;
        }
    }
    for (int32_t other : {-1, 0, 1, 2, 4, 6, 15, 17, 255, 257}) {
        // Starts at 99 to show that a failed lookup writes the count.
        int32_t count = 99;
        EXPECT_EQ(ZRTGetSamplePattern(other, count), nullptr) << other;
        EXPECT_EQ(count, 0) << other;
    }
}

TEST(RTSamplePatterns, TwoHundredFiftySixSamplesArePointsTwoToTheLastOfTheHammersleySequence) {
    ZRTPrepareSamplePatterns();
    int32_t count = 0;
    const CZRTSubpixelOffset* p = ZRTGetSamplePattern(256, count);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(count, 255);
    // Point i sits at index i - 2, and the last one has x = 256 / 256 = 1, so offsets may reach 1.
    for (int32_t i = 2; i <= 256; ++i) {
        const CZRTSubpixelOffset& o = p[i - 2];
        EXPECT_FLOAT_EQ(o.x, static_cast<float>(i / 256.0)) << i;
        EXPECT_NEAR(o.y, ScrambledRadicalInverse2(i), 1e-6) << i;
        EXPECT_GE(o.y, 0.0f);
        EXPECT_LE(o.y, 1.0f);
    }
    int32_t again = 0;
    EXPECT_EQ(ZRTGetSamplePattern(256, again), p) << "one table for the process";
}

}  // namespace sample_patterns_test
