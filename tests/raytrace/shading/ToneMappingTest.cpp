/*
 * Checks the luminance statistics that steer tone mapping, and the packing of colours into bytes,
 * against expectations worked out in double precision. The tests drive one order of calls: Reset,
 * Add for each sample, then BuildHistogram or ComputeToneParameters, and last ToneMap, which uses
 * the exposure and white point found before it. BruteForce supplies the expected bins and logs,
 * and RandomLuminances uses it too, to drop samples whose bin would depend on rounding. The
 * encoding tests need no statistics, except where a colour first passes through ToneMap.
 */
#include "raytrace/shading/ToneMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace tone_mapping_test {

constexpr double kGamma = 0.4545449912548065;

// Byte k of a packed pixel counted from the low end, so k = 0 is the first colour component and k
// = 2 the third.
uint32_t Channel(uint32_t packed, int k) {
    return (packed >> (8 * k)) & 0xFFu;
}

// The brute-force histogram over 100 bins of [ln lo, ln hi], in double.
struct Reference {
    // Both are in natural log units, and logs keeps the order of the input so that logs[i] belongs
    // to ys[i].
    double lo = 0, range = 0;
    std::vector<int> counts = std::vector<int>(100, 0);
    std::vector<double> cdf = std::vector<double>(100, 0.0);
    std::vector<double> logs;
};

// Needs at least one luminance, since the cumulative shares divide by the sample count.
Reference BruteForce(const std::vector<float>& ys) {
    Reference r;
    double mn = 1e300, mx = -1e300;
    for (float y : ys) {
        mn = std::min<double>(mn, y);
        mx = std::max<double>(mx, y);
        r.logs.push_back(std::log(std::max<double>(y, 0.001)));
    }
    r.lo = std::log(std::max(mn, 0.001));
    r.range = std::log(std::max(mx, 0.001)) - r.lo;
    for (double v : r.logs) {
        // The largest sample lands on position 100, one past the end, and the clamp puts it in bin
        // 99. A range of 0 would divide by zero, so equal samples take bin 0.
        int bin = r.range > 0 ? static_cast<int>(std::floor((v - r.lo) * 100 / r.range)) : 0;
        ++r.counts[static_cast<size_t>(std::clamp(bin, 0, 99))];
    }
    int sum = 0;
    for (size_t i = 0; i < 100; ++i) {
        sum += r.counts[i];
        r.cdf[i] = static_cast<double>(sum) / static_cast<double>(ys.size());
    }
    return r;
}

// Random luminances over several decades, some of them 0 or below 0.001,
// none so close to a bin border that single precision could put it in the
// neighbouring bin.
std::vector<float> RandomLuminances(std::mt19937& rng, size_t n) {
    std::uniform_real_distribution<double> exponent(-4.0, 3.0);
    std::vector<float> ys;
    for (size_t i = 0; i < n; ++i) {
        const double e = exponent(rng);
        // Indexes 3, 20, 37 and so on become 0. The exponent is drawn for them as well, so the
        // zeros don't shift the random sequence.
        ys.push_back(i % 17 == 3 ? 0.0f : static_cast<float>(std::pow(10.0, e)));
    }
    const Reference r = BruteForce(ys);
    std::vector<float> kept;
    for (size_t i = 0; i < ys.size(); ++i) {
        const double position = (r.logs[i] - r.lo) * 100 / r.range;
        const double fraction = position - std::floor(position);
        // The ends of the range sit on a bin border by definition (position 0 or 100), so the
        // fraction test alone would drop them. Losing them would change lo and range, and with
        // them the borders the other samples were tested against. With a single sample the
        // position is 0 / 0, and only this test keeps it.
        const bool extreme = r.logs[i] == r.lo || r.logs[i] == r.lo + r.range;
        if (extreme || (fraction > 1e-3 && fraction < 1 - 1e-3)) kept.push_back(ys[i]);
    }
    return kept;
}

TEST(RTToneMapping, AddKeepsTrueExtremesLogsOfAtLeastAThousandthAndSkipsNonFinite) {
    CZRTLuminanceStats s;
    s.Reset(10);
    // An empty record starts with its extremes inverted, so the first sample replaces both.
    EXPECT_EQ(s.GetMinimum(), 3.4028235e38f);
    EXPECT_EQ(s.GetMaximum(), -3.4028235e38f);
    // 0 and 0.0005 both enter the logs as ln 0.001 = -6.908, while the minimum still reports the
    // true 0. The log sum is 2 x -6.908 + 0.693 - 1.386 = -14.509.
    const float ys[] = {0.0f, 0.0005f, 2.0f, 0.25f};
    for (float y : ys) s.Add(y);
    s.Add(std::numeric_limits<float>::infinity());
    s.Add(-std::numeric_limits<float>::infinity());
    s.Add(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(s.GetCount(), 4);
    ASSERT_EQ(s.GetLogs().GetCount(), 4);
    EXPECT_EQ(s.GetMinimum(), 0.0f);
    EXPECT_EQ(s.GetMaximum(), 2.0f);
    double sum = 0;
    for (int i = 0; i < 4; ++i) {
        const double want = std::log(std::max<double>(ys[i], 0.001));
        EXPECT_NEAR(s.GetLogs()[i], want, 1e-6) << ys[i];
        sum += want;
    }
    EXPECT_NEAR(s.GetLogSum(), sum, 1e-5);
    // The list grows past its reserve.
    for (int i = 0; i < 250; ++i) s.Add(1.0f);
    EXPECT_EQ(s.GetLogs().GetCount(), 254);
    EXPECT_EQ(s.GetLogs()[253], 0.0f);
    s.Reset(0);
    EXPECT_EQ(s.GetCount(), 0);
    EXPECT_EQ(s.GetLogs().GetCount(), 0);
    EXPECT_EQ(s.GetLogSum(), 0.0f);
}

TEST(RTToneMapping, HistogramEqualsBruteForceCounts) {
    std::mt19937 rng(94);
    // These are sizes before the border filter. A size of 1 also covers a range of 0 with 100
    // bins.
    for (size_t n : {1u, 2u, 7u, 203u, 1000u}) {
        const std::vector<float> ys = RandomLuminances(rng, n);
        CZRTLuminanceStats s;
        s.Reset(0);
        for (float y : ys) s.Add(y);
        s.BuildHistogram(100);
        const Reference r = BruteForce(ys);
        ASSERT_EQ(s.GetHistogram().GetCount(), 100);
        ASSERT_EQ(s.GetCdf().GetCount(), 100);
        for (int i = 0; i < 100; ++i) {
            EXPECT_EQ(s.GetHistogram()[i], r.counts[static_cast<size_t>(i)]) << "n " << n << " bin " << i;
            EXPECT_NEAR(s.GetCdf()[i], r.cdf[static_cast<size_t>(i)], 1e-6) << "n " << n << " bin " << i;
        }
        // Compared exactly, unlike the other shares: a last share just under 1 could leave a
        // search for percentile 1 without a bin.
        EXPECT_EQ(s.GetCdf()[99], 1.0f);
    }
    // Equal values (range 0) all go to bin 0; 0 bins mean 1.
    CZRTLuminanceStats s;
    s.Reset(0);
    for (int i = 0; i < 5; ++i) s.Add(0.3f);
    s.BuildHistogram(0);
    ASSERT_EQ(s.GetHistogram().GetCount(), 1);
    EXPECT_EQ(s.GetHistogram()[0], 5);
    EXPECT_EQ(s.GetCdf()[0], 1.0f);
    // Building again from the same logs replaces the earlier counts: bin 0 holds 5, not 10.
    s.BuildHistogram(4);
    EXPECT_EQ(s.GetHistogram()[0], 5);
    EXPECT_EQ(s.GetHistogram()[3], 0);
    EXPECT_EQ(s.GetCdf()[0], 1.0f);
}

TEST(RTToneMapping, OneSampleOfOneGivesKeyAndWhiteOfTheWorkedExample) {
    CZRTLuminanceStats s;
    s.Reset(1);
    s.Add(1.0f);
    s.ComputeToneParameters(0.05f, 0.0f, 0.0f);
    // ComputeToneParameters overwrites the sum with the exponential of the mean log, here e^0 = 1,
    // so GetLogSum means something else from this call on.
    EXPECT_NEAR(s.GetLogSum(), 1.0, 1e-7) << "log average in place of the sum";
    // The blend weight is 1 / (1 + 1) = 0.5 between ln(1 + 1) and the average 1. Exposure is this
    // key divided by the average, hence the same number.
    const double key = 0.5 * std::log(2.0) + 0.5;
    EXPECT_NEAR(s.GetAutoKey(), key, 1e-6);
    EXPECT_NEAR(s.GetAutoKey(), 0.8466, 1e-4);
    EXPECT_NEAR(s.GetExposure(), key, 1e-6);
    EXPECT_EQ(s.GetHistogram()[0], 1);
    // The percentile luminance is 1 and the weight of the maximum is 1 / (1 + 1)^3 = 0.125, so
    // white is 1 x 0.875 + 0.125 x 3 x 1 = 1.25.
    EXPECT_NEAR(s.GetWhite(), 1.25, 1e-6);
    EXPECT_NEAR(s.GetWhiteSquared(), 1.5625, 1e-6);
}

TEST(RTToneMapping, KeyFractionPicksThePercentileOfTheWhitePoint) {
    std::mt19937 rng(7);
    const std::vector<float> ys = RandomLuminances(rng, 203);
    const Reference r = BruteForce(ys);
    const double maximum = *std::max_element(ys.begin(), ys.end());
    std::vector<double> sorted = r.logs;
    std::sort(sorted.begin(), sorted.end());
    struct Case {
        float key;
        double percentile;
    };
    // The percentile is 1 - key / 2, so a key of 0.4 gives 0.8.
    for (const Case& c : {Case{0.05f, 0.975}, Case{1.0f, 0.5}, Case{0.0f, 1.0}, Case{0.4f, 0.8}}) {
        CZRTLuminanceStats s;
        s.Reset(0);
        for (float y : ys) s.Add(y);
        s.ComputeToneParameters(c.key, 0.0f, 0.0f);
        // The white point's interpolation, in double over the brute-force counts.
        size_t i = 0;
        while (r.cdf[i] < c.percentile && i < 99) ++i;
        const double x0 = r.lo + static_cast<double>(i) * r.range / 100;
        const double x1 = r.lo + static_cast<double>(i + 1) * r.range / 100;
        // In bin 0 there is no earlier share to interpolate from: j equals i, d is 0 and the
        // result is the lower edge of the bin.
        const size_t j = i > 0 ? i - 1 : 0;
        const double d = r.cdf[i] - r.cdf[j];
        const double t = d > 0 ? (c.percentile - r.cdf[j]) / d : 0;
        const double ln = std::exp(x0 + t * (x1 - x0));
        const double q = 1.0 / std::pow(1.0 + maximum, 3.0);
        const double white = std::max(ln * (1 - q) + q * 3 * maximum, 0.001);
        EXPECT_NEAR(s.GetWhite(), white, 1e-4 * white) << c.key;
        // The percentile luminance behind the white point lies in the bin
        // of that percentile of the samples.
        const double fromWhite = std::log((s.GetWhite() - q * 3 * maximum) / (1 - q));
        // Nearest rank, counted from 0: 11 samples at percentile 0.5 give ceil(5.5) - 1 = 5, the
        // middle one.
        const size_t rank =
            std::min(sorted.size() - 1, static_cast<size_t>(std::ceil(c.percentile * sorted.size())) - 1);
        EXPECT_LE(std::abs(fromWhite - sorted[rank]), r.range / 100 + 1e-4) << c.key;
        if (c.key == 0.0f) {
            EXPECT_NEAR(fromWhite, r.lo + r.range, 1e-4) << "top of the highest occupied bin";
        }
        double logSum = 0;
        for (double l : r.logs) logSum += l;
        const double lavg = std::max(std::exp(logSum / static_cast<double>(ys.size())), 0.001);
        EXPECT_NEAR(s.GetLogSum(), lavg, 1e-4 * lavg);
        const double cc = 1 / (lavg + 1);
        const double key = (1 - cc) * std::log(1 + lavg) + cc * lavg;
        EXPECT_NEAR(s.GetAutoKey(), key, 1e-4 * key);
        EXPECT_NEAR(s.GetExposure(), key / lavg, 1e-4 * key / lavg);
    }
}

TEST(RTToneMapping, NoSamplesAndOverrides) {
    CZRTLuminanceStats s;
    s.Reset(0);
    s.ComputeToneParameters(0.05f, 0.0f, 0.0f);
    EXPECT_EQ(s.GetCount(), 0);
    // Without samples the extremes are reported as 0 instead of the inverted start values.
    EXPECT_EQ(s.GetMinimum(), 0.0f);
    EXPECT_EQ(s.GetMaximum(), 0.0f);
    EXPECT_EQ(s.GetLogSum(), 0.0f);
    EXPECT_EQ(s.GetExposure(), 0.0f);
    EXPECT_EQ(s.GetWhite(), 0.0f);
    EXPECT_EQ(s.GetWhiteSquared(), 0.0f);
    EXPECT_EQ(s.GetAutoKey(), 0.0f);
    float black[3] = {0.3f, 0.2f, 0.1f};
    s.ToneMap(black);
    EXPECT_EQ(black[0], 0.3f) << "W = 0 passes colours through";

    struct Case {
        float k, w;
        double exposure;      // times Lavg; < 0: the automatic one
        double whiteSquared;  // < 0: the automatic one
    };
    // An exposure override counts only when k is above 0. With k = 0 the white override of 5 is
    // ignored, and a negative k keeps the automatic exposure but sets the squared white to 0,
    // which turns the operator off. With k = 0.5, w = 0 keeps the automatic white and w = 2 gives
    // 4.
    const Case cases[] = {
        {0.0f, 5.0f, -1, -1}, {-1.0f, 5.0f, -1, 0.0}, {0.5f, 0.0f, 0.5, -1}, {0.5f, 2.0f, 0.5, 4.0}};
    for (const Case& c : cases) {
        CZRTLuminanceStats auto_, over;
        for (CZRTLuminanceStats* x : {&auto_, &over}) {
            x->Reset(0);
            for (float y : {0.2f, 1.0f, 4.0f}) x->Add(y);
        }
        auto_.ComputeToneParameters(0.05f, 0.0f, 0.0f);
        over.ComputeToneParameters(0.05f, c.k, c.w);
        // Read after the parameters are computed, so this is the log average: the cube root of 0.2
        // x 1 x 4, about 0.928.
        const double lavg = auto_.GetLogSum();
        EXPECT_FLOAT_EQ(over.GetExposure(), c.exposure < 0 ? auto_.GetExposure() : c.exposure / lavg) << c.k;
        EXPECT_FLOAT_EQ(over.GetWhiteSquared(), c.whiteSquared < 0 ? auto_.GetWhiteSquared() : c.whiteSquared)
            << c.k;
    }
}

TEST(RTToneMapping, OperatorIsTheExtendedReinhardCurveOnLuminance) {
    CZRTLuminanceStats s;
    s.Reset(0);
    std::mt19937 rng(3);
    for (float y : RandomLuminances(rng, 50)) s.Add(y);
    s.ComputeToneParameters(0.05f, 0.0f, 0.0f);
    // With a squared white of 0 ToneMap would return the colours unchanged and the curve would not
    // be exercised.
    ASSERT_GT(s.GetWhiteSquared(), 0.0f);
    std::uniform_real_distribution<float> component(0.0f, 20.0f);
    for (int n = 0; n < 200; ++n) {
        float c[3] = {component(rng), component(rng), component(rng)};
        const double y = 0.212671 * c[0] + 0.71516 * c[1] + 0.072169 * c[2];
        const double l = y * s.GetExposure();
        // A scaled luminance equal to the white point maps to exactly 1. All three components are
        // then scaled by the same factor, which keeps their ratios.
        const double mapped = l * (1 + l / s.GetWhiteSquared()) / (1 + l);
        const double want[3] = {c[0] * mapped / y, c[1] * mapped / y, c[2] * mapped / y};
        s.ToneMap(c);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c[k], want[k], 1e-5 * std::abs(want[k]) + 1e-12);
    }
    float black[3] = {0.0f, 0.0f, 0.0f};
    // Black has luminance 0, so the ratio mapped / y would be 0 / 0; the result must be 0 and not
    // NaN.
    s.ToneMap(black);
    EXPECT_EQ(black[0], 0.0f);
    EXPECT_EQ(black[1], 0.0f);
    EXPECT_EQ(black[2], 0.0f);
    EXPECT_EQ(ZRTEncodePixel(black), 0u) << "black stays black";
}

TEST(RTToneMapping, EncodingClampsGammaEncodesAndRoundsHalvesToEven) {
    // The expectations on exact halves hold only in the default rounding mode.
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const float half[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(ZRTEncodePixel(half), 186u | 186u << 8 | 186u << 16);
    // 0.5 encodes to about 186.08, so truncating and rounding agree here; the loops further down
    // tell them apart.
    EXPECT_EQ(static_cast<int>(std::pow(0.5, kGamma) * 255), 186);

    // (2, 2, 2) with W = 0: the operator passes it, the clamp makes it white.
    CZRTLuminanceStats off;
    off.Reset(0);
    off.Add(1.0f);
    off.ComputeToneParameters(0.05f, -1.0f, 0.0f);
    float two[3] = {2.0f, 2.0f, 2.0f};
    off.ToneMap(two);
    EXPECT_EQ(two[0], 2.0f);
    EXPECT_EQ(ZRTEncodePixel(two), 0xFFFFFFu);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float c[3];
        uint32_t want[3];
    };
    // NaN and negative values give 0, infinity and values past 1 give 255. 1e-30 encodes to about
    // 2e-14, which rounds to 0. Mixing them in one colour shows that a bad component leaves its
    // neighbours alone.
    const Case cases[] = {
        {{nan, 0.5f, nan}, {0, 186, 0}},
        {{-inf, inf, -0.5f}, {0, 255, 0}},
        {{1.0f, 0.0f, 1e-30f}, {255, 0, 0}},
        {{-0.0f, 1.5f, nan}, {0, 255, 0}},
    };
    for (const Case& c : cases) {
        const uint32_t got = ZRTEncodePixel(c.c);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(Channel(got, k), c.want[k]) << c.c[k];
    }
    const float direct[3] = {nan, -3.0f, 7.0f};
    EXPECT_EQ(ZRTColorToRGB8(direct), 0u | 0u << 8 | 255u << 16) << "NaN 0, below 0 is 0, past 1 is 255";

    // Exact halves of c x 255 (single precision) round to the even byte.
    int halves = 0;
    for (int k = 0; k < 255; ++k) {
        float c = static_cast<float>((k + 0.5) / 255.0);
        // Walks through neighbouring floats until the product is exactly k + 0.5. Some k have no
        // such float and are skipped.
        for (int step = 0; step < 64 && c * 255.0f != static_cast<float>(k) + 0.5f; ++step)
            c = std::nextafter(c, c * 255.0f < static_cast<float>(k) + 0.5f ? 2.0f : 0.0f);
        if (c * 255.0f != static_cast<float>(k) + 0.5f) continue;
        ++halves;
        const float rgb[3] = {c, c, c};
        // 0.5 goes to 0, 1.5 to 2 and 2.5 to 2.
        const uint32_t even = static_cast<uint32_t>(k % 2 == 0 ? k : k + 1);
        EXPECT_EQ(Channel(ZRTColorToRGB8(rgb), 0), even) << k << ".5";
    }
    // Keeps the loop from passing with nothing compared.
    EXPECT_GE(halves, 20) << "too few exact halves to show the rounding";

    // Every other value: the nearest byte of c^0.4545449912548065 x 255.
    for (int i = 0; i <= 20000; ++i) {
        const float c = static_cast<float>(i) / 20000.0f;
        const float rgb[3] = {c, c, c};
        const double v = std::pow(static_cast<double>(c), kGamma) * 255.0;
        const double nearest = std::floor(v + 0.5);
        // This close to a half, single precision may fall on either side, so no byte can be
        // demanded.
        if (std::abs(v - std::floor(v) - 0.5) < 1e-4) continue;
        EXPECT_EQ(Channel(ZRTEncodePixel(rgb), 1), static_cast<uint32_t>(nearest)) << c;
    }
}

}  // namespace tone_mapping_test
