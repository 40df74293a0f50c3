#include "foundation/math/Sampler.h"

#include "foundation/math/ScalarMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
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

// The scrambled radical inverse as defined: each digit's weight divided out
// anew, the digits split off by division, summed in double until the weight
// no longer changes the sum.
float SamplerReferenceRadicalInverse(int32_t i, int32_t b) {
    const uint64_t base = static_cast<uint64_t>(b);
    uint64_t rest = static_cast<uint32_t>(i);
    const double db = b;
    double w = 1.0 / db, sum = 0.0;
    for (uint64_t k = 0; sum + db * w != sum; ++k) {
        sum += w * static_cast<double>((rest + k) % base);
        rest /= base;
        w /= db;
    }
    return static_cast<float>(sum);
}

TEST(SamplerTest, RadicalInverseEqualsTheDefinitionBitForBit) {
    // Every prime of the Halton table, the bases next to them and a few
    // others; the indexes from 0 up, those with long runs of equal digits
    // (small sums that need the most digit positions) and random ones,
    // negative ones included.
    std::vector<int32_t> bases = {4, 6, 9, 10, 16, 100, 408, 410, 411, 1000, 65536, 2147483647};
    for (int32_t n = 2, found = 0; found < 80; ++n) {
        bool prime = true;
        for (int32_t d = 2; d * d <= n; ++d)
            if (n % d == 0) prime = false;
        if (prime) {
            bases.push_back(n);
            ++found;
        }
    }
    std::vector<int32_t> indexes;
    for (int32_t i = 0; i < 3000; ++i) indexes.push_back(i);
    for (int64_t b : {2, 3, 5, 7, 409})
        for (int64_t p = b; p < (int64_t{1} << 32); p *= b)
            for (int64_t i : {p - 1, p, p + 1, 2 * p - 1}) indexes.push_back(static_cast<int32_t>(i));
    std::mt19937 random(93);
    for (int i = 0; i < 2000; ++i) indexes.push_back(static_cast<int32_t>(random()));
    // Base 2: the first n scrambled digits 0 (bits ...1010 of the index),
    // then a 1 or more, with random bits above: the first 1 at every place.
    for (uint32_t n = 0; n < 32; ++n) {
        const uint32_t low = 0xAAAAAAAAu & ((1u << n) - 1u);
        const uint32_t above = static_cast<uint32_t>(random()) & ~((2u << n) - 1u);
        for (uint32_t i : {low, low ^ (1u << n), low | above, (low ^ (1u << n)) | above})
            indexes.push_back(static_cast<int32_t>(i));
    }
    for (int32_t i : {-1, -2, INT32_MIN, INT32_MAX, INT32_MAX - 1}) indexes.push_back(i);
    int64_t differing = 0;
    for (int32_t b : bases) {
        // Digits (-k) mod b: every scrambled digit the index has is 0, so
        // the sum is as small as a 32-bit index allows and needs the most
        // digit positions.
        std::vector<int32_t> zeros = indexes;
        int64_t i = 0, p = 1;
        for (int64_t k = 0; p < (int64_t{1} << 32); ++k, p *= b) {
            i += ((b - k % b) % b) * p;
            if (i >= (int64_t{1} << 32)) break;
            zeros.push_back(static_cast<int32_t>(i));
        }
        for (int32_t i : zeros) {
            const float expected = SamplerReferenceRadicalInverse(i, b);
            const float got = ZRadicalInverse(i, b);
            if (std::memcmp(&expected, &got, sizeof got) != 0 && ++differing <= 5)
                ADD_FAILURE() << "base " << b << " index " << i << ": " << got << " instead of " << expected;
        }
    }
    EXPECT_EQ(differing, 0);

    // The sampler's own dimensions, through wrapping, against the same.
    CZHaltonSampler s;
    s.Reset();
    for (int32_t sample = 1; sample <= 300; ++sample) {
        float a = 0.0f, b = 0.0f;
        s.Next2D(a, b);
        ASSERT_EQ(SamplerReferenceRadicalInverse(sample, 2), a);
        ASSERT_EQ(SamplerReferenceRadicalInverse(sample, 3), b);
        for (int32_t pair = 1; pair <= 45; ++pair) {
            s.NextPair(a, b);
            const int32_t first = (2 * pair) % 80, second = (2 * pair + 1) % 80;
            ASSERT_EQ(SamplerReferenceRadicalInverse(sample, bases[12 + first]), a) << sample << " " << pair;
            ASSERT_EQ(SamplerReferenceRadicalInverse(sample, bases[12 + second]), b) << sample << " " << pair;
        }
    }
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
