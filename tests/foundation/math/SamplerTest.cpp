#include "foundation/math/Sampler.h"

#include "foundation/math/ScalarMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace sampler_test {

// L'Ecuyer's taus88 as listed with his 1996 paper, on 32-bit unsigned words.
struct Taus88Reference {
    uint32_t s1, s2, s3;
    uint32_t Next() {
        uint32_t b = ((s1 << 13) ^ s1) >> 19;
        s1 = ((s1 & 4294967294u) << 12) ^ b;
        b = ((s2 << 2) ^ s2) >> 25;
        s2 = ((s2 & 4294967288u) << 4) ^ b;
        b = ((s3 << 3) ^ s3) >> 11;
        s3 = ((s3 & 4294967280u) << 17) ^ b;
        return s1 ^ s2 ^ s3;
    }
};

TEST(SamplerTest, TauswortheReproducesTaus88) {
    for (const auto& seeds :
         {std::array<uint32_t, 3>{12345, 12345, 12345}, {987654321u, 123456789u, 4000000000u}, {2, 8, 16}}) {
        CZTausRandom r;
        r.Seed(seeds[0], seeds[1], seeds[2]);
        Taus88Reference ref{seeds[0], seeds[1], seeds[2]};
        for (int i = 0; i < 10000; ++i) ASSERT_EQ(ref.Next(), r.Next()) << "draw " << i;
    }
}

TEST(SamplerTest, SmallSeedsAreRaised) {
    CZTausRandom zero, minimum, fresh;
    zero.Seed(0, 0, 0);
    minimum.Seed(2, 8, 16);
    for (int i = 0; i < 100; ++i) {
        const uint32_t v = minimum.Next();
        EXPECT_EQ(v, zero.Next());
        EXPECT_EQ(v, fresh.Next());
    }
    CZTausRandom almost, raised;
    almost.Seed(1, 7, 15);
    raised.Seed(2, 8, 16);
    EXPECT_EQ(raised.Next(), almost.Next());
}

TEST(SamplerTest, RadicalInverseKeepsScramblingPastTheLastDigit) {
    EXPECT_EQ(static_cast<float>(1.0 / 3.0), ZRadicalInverse(0, 2));
    EXPECT_EQ(static_cast<float>(5.0 / 6.0), ZRadicalInverse(1, 2));
    // Base 3, i = 0: digits k mod 3 at positions k: 1/9 + 2/27, repeating every three places.
    EXPECT_NEAR((1.0 / 9 + 2.0 / 27) / (1 - 1.0 / 27), ZRadicalInverse(0, 3), 1e-7);
    for (int32_t i = 0; i < 1000; ++i) {
        const float r = ZRadicalInverse(i, 7);
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 1.0f);
    }
    EXPECT_EQ(0.0f, ZRadicalInverse(5, 1));  // no base: no loop
    EXPECT_EQ(0.0f, ZRadicalInverse(5, 0));
    EXPECT_TRUE(std::isfinite(ZRadicalInverse(-7, 2)));
}

TEST(SamplerTest, HammersleyAndHaltonSequences) {
    CZHammersleySampler h;
    h.Init(4);
    float x, y;
    h.Next(x, y);
    EXPECT_EQ(0.25f, x);
    EXPECT_EQ(ZRadicalInverse(1, 2), y);
    h.Next(x, y);
    EXPECT_EQ(0.5f, x);
    EXPECT_EQ(ZRadicalInverse(2, 2), y);
    CZHammersleySampler none;
    none.Init(0);
    none.Next(x, y);
    EXPECT_EQ(0.0f, x);

    CZHaltonSampler s;
    s.Reset();
    float a, b;
    s.Next2D(a, b);
    EXPECT_EQ(ZRadicalInverse(1, 2), a);
    EXPECT_EQ(ZRadicalInverse(1, 3), b);
    s.NextPair(a, b);
    EXPECT_EQ(ZRadicalInverse(1, 5), a);
    EXPECT_EQ(ZRadicalInverse(1, 7), b);

    s.NextSample();
    for (int call = 1; call <= 41; ++call) {
        s.NextPair(a, b);
        if (call == 40) {
            EXPECT_EQ(ZRadicalInverse(2, 401), a);
            EXPECT_EQ(ZRadicalInverse(2, 409), b);
        }
    }
    EXPECT_EQ(ZRadicalInverse(2, 2), a);
    EXPECT_EQ(ZRadicalInverse(2, 3), b);
}

TEST(SamplerTest, SphericalCapSamplesAreUniformByHistogram) {
    // Equal-width bands of z and equal sectors of azimuth cut the cap into
    // cells of equal area (Archimedes), so every cell expects the same count.
    constexpr int kBands = 10, kSectors = 8, kSamples = 80000;
    const float zmin = 0.3f;
    CZTausRandom r;
    r.Seed(12345, 67890, 13579);
    std::vector<int> counts(kBands * kSectors, 0);
    for (int i = 0; i < kSamples; ++i) {
        const float u = float(r.Next() * 0x1.0p-32), v = float(r.Next() * 0x1.0p-32);
        CZVector3 d;
        ZSampleSphericalCap(zmin, u, v, d);
        ASSERT_NEAR(1.0, d.Length(), 1e-5);
        ASSERT_GE(d.z, zmin);
        const double phi = std::atan2(d.y, d.x) + std::numbers::pi;
        const int band = std::min(kBands - 1, int((d.z - zmin) / (1 - zmin) * kBands));
        const int sector = std::min(kSectors - 1, int(phi / (2 * std::numbers::pi) * kSectors));
        ++counts[band * kSectors + sector];
    }
    const double expected = double(kSamples) / counts.size();
    double chi2 = 0;
    for (int c : counts) chi2 += (c - expected) * (c - expected) / expected;
    // 79 degrees of freedom: 0.999 quantile about 124.8.
    EXPECT_LT(chi2, 124.8);
}

}  // namespace sampler_test
