/*
 * Builds texture pyramids from raw bytes and checks their levels and samplers against references
 * computed here in double. The same bytes go two ways: through an image buffer into the pyramid,
 * and through a linearising step and repeated area averaging into reference levels that are
 * compared texel by texel. Point samples are compared with hand-written texel blends. The
 * elliptical filter is compared with a brute-force sum that reads the pyramid's own texels, so it
 * relies on the levels being right, which the first test establishes. The remaining tests cover
 * stretched footprints, constant textures, and coordinates or footprints that are not finite or
 * are far out of range. Random inputs come from fixed seeds, so a failing case comes back on the
 * next run.
 */
#include "raytrace/shading/MipPyramid.h"

#include "render/media/ImageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace mip_pyramid_test {

// A buffer of w x h pixels of a kind from raw bytes (rows as given).
std::unique_ptr<CZImageBuffer> MakeBuffer(const std::vector<uint8_t>& bytes, int32_t w, int32_t h,
                                          int32_t kind) {
    auto buffer = std::make_unique<CZImageBuffer>();
    // Only a pointer is handed over, with no length, so bytes must hold at least w * h pixels of
    // the kind's size.
    buffer->CopyPixels(bytes.data(), w, h, kind, false, false);
    return buffer;
}

// A plain 2.2 power curve, not the piecewise sRGB one. It keeps 0 at 0 and 255 at 1, and takes 128
// to about 0.2195 and 64 to about 0.0478.
double Linear(uint8_t b) {
    return std::pow(b / 255.0, 2.2);
}

// A level in double: w x h texels of c channels.
struct RefLevel {
    int32_t w = 0, h = 0, c = 0;
    std::vector<double> v;
    // Rows are packed without padding and channels are interleaved: with w = 5 and c = 4, channel
    // 3 of texel (2, 1) is at (1 * 5 + 2) * 4 + 3 = 31. Nothing checks the range.
    double At(int32_t x, int32_t y, int32_t k) const { return v[(static_cast<size_t>(y) * w + x) * c + k]; }
};

// In these kinds alpha is the last channel of the pixel: the fourth of kind 3, the second of kind
// 9 and the only one of kind 7.
bool KindHasAlpha(int32_t kind) {
    return kind == 3 || kind == 7 || kind == 9;
}

RefLevel Linearised(const std::vector<uint8_t>& bytes, int32_t w, int32_t h, int32_t kind) {
    RefLevel l{w, h, ZBytesPerPixel(kind), {}};
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Picks the last channel of each pixel. For kind 7 c is 1, so i % 1 == 0 holds for every
        // byte and none goes through the power curve.
        const bool alpha = KindHasAlpha(kind) && static_cast<int32_t>(i % l.c) == l.c - 1;
        l.v.push_back(alpha ? bytes[i] / 255.0 : Linear(bytes[i]));
    }
    return l;
}

// Weights of the source texels under output texel k when `from` texels
// shrink to `to`: the overlap of each source texel with the output's
// interval, over the interval's length.
std::vector<double> OverlapWeights(int32_t from, int32_t to, int32_t k) {
    std::vector<double> w(static_cast<size_t>(from), 0.0);
    // Reduced halves every side longer than 1, so from its calls this happens only for a side that
    // is already 1.
    if (from == to) {
        w[static_cast<size_t>(k)] = 1.0;
        return w;
    }
    // For 5 texels to 2, span is 2.5. Output 0 covers 0 to 2.5 and gets the weights 0.4, 0.4, 0.2,
    // 0, 0; output 1 covers 2.5 to 5 and gets 0, 0, 0.2, 0.4, 0.4. Source texel 2 is shared, and
    // each set sums to 1.
    const double span = static_cast<double>(from) / to, lo = k * span, hi = (k + 1) * span;
    // A texel outside the interval would give a negative overlap; the max with 0 turns that into
    // no weight.
    for (int32_t i = 0; i < from; ++i)
        w[static_cast<size_t>(i)] =
            std::max(0.0, std::min<double>(i + 1, hi) - std::max<double>(i, lo)) / span;
    return w;
}

RefLevel Reduced(const RefLevel& s) {
    // Halving rounds down, and a side of 1 stays 1 where plain division would give 0. A long thin
    // level therefore goes on shrinking along one side only, as in 4 x 1, 2 x 1, 1 x 1.
    RefLevel d{s.w >= 2 ? s.w / 2 : 1, s.h >= 2 ? s.h / 2 : 1, s.c, {}};
    d.v.assign(static_cast<size_t>(d.w) * d.h * d.c, 0.0);
    for (int32_t y = 0; y < d.h; ++y) {
        const auto wy = OverlapWeights(s.h, d.h, y);
        for (int32_t x = 0; x < d.w; ++x) {
            const auto wx = OverlapWeights(s.w, d.w, x);
            for (int32_t k = 0; k < d.c; ++k) {
                // The weight of a texel is the product of its row and column weights. The loops
                // visit the whole source level and let zero weights drop the rest, trading speed
                // for code that is easy to check.
                double sum = 0.0;
                for (int32_t j = 0; j < s.h; ++j)
                    for (int32_t i = 0; i < s.w; ++i) sum += wy[j] * wx[i] * s.At(i, j, k);
                d.v[(static_cast<size_t>(y) * d.w + x) * d.c + k] = sum;
            }
        }
    }
    return d;
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    // The distribution draws int because the standard does not allow uint8_t as its result type;
    // the values are narrowed afterwards.
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<uint8_t> out(n);
    for (auto& b : out) b = static_cast<uint8_t>(byte(rng));
    return out;
}

// ref is taken by value because it is replaced by the next level on each turn. An ASSERT failing
// here returns from this helper only, and the calling test goes on.
void ExpectPyramidMatches(const CZRTMipPyramid& p, RefLevel ref, const char* what) {
    // The count follows from the longer side: 5 x 4 gives floor(2.32) + 1 = 3 levels, 1 x 1 gives
    // 1.
    const int32_t levels = static_cast<int32_t>(std::floor(std::log2(std::max(ref.w, ref.h)))) + 1;
    ASSERT_EQ(p.GetLevelCount(), levels) << what;
    for (int32_t l = 0; l < levels; ++l) {
        const CZRTMipLevel& got = p.GetLevel(l);
        // The sizes are asserted before the texels because the loop below indexes got.texels by
        // the size of the reference.
        ASSERT_EQ(got.width, ref.w) << what << " level " << l;
        ASSERT_EQ(got.height, ref.h) << what << " level " << l;
        for (size_t i = 0; i < ref.v.size(); ++i)
            ASSERT_NEAR(got.texels[i], ref.v[i], 2e-6) << what << " level " << l << " float " << i;
        // The next reference level comes from the reference, not from the pyramid's floats, so the
        // 2e-6 tolerance must also cover rounding carried down from earlier levels.
        if (l + 1 < levels) ref = Reduced(ref);
    }
}

TEST(MipPyramid, LevelsAreAreaWeightedAveragesOfTheLevelBefore) {
    std::mt19937 rng(92);
    // 5 x 4 gives 5 x 4, 2 x 2, 1 x 1.
    const std::vector<uint8_t> bytes = RandomBytes(rng, 5 * 4 * 4);
    CZRTMipPyramid p;
    // The temporary buffer is destroyed at the end of this statement, so everything checked
    // afterwards must come from the pyramid's own storage.
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 5, 4, 3)));
    ExpectPyramidMatches(p, Linearised(bytes, 5, 4, 3), "5 x 4 RGBA");
    // The first texel of level 1 weighs source columns 0, 1, 2 by 2/5, 2/5,
    // 1/5, each row by 1/2; alpha (the last channel) stays linear.
    auto src = [&](int32_t x, int32_t y, int32_t k) {
        return bytes[(static_cast<size_t>(y) * 5 + x) * 4 + k];
    };
    for (int32_t k = 0; k < 4; ++k) {
        auto f = [&](int32_t x, int32_t y) { return k == 3 ? src(x, y, k) / 255.0 : Linear(src(x, y, k)); };
        // These weights are written out by hand and do not use OverlapWeights, so a mistake in
        // that helper cannot hide the same mistake in the pyramid.
        const double want = 0.5 * (0.4 * f(0, 0) + 0.4 * f(1, 0) + 0.2 * f(2, 0)) +
                            0.5 * (0.4 * f(0, 1) + 0.4 * f(1, 1) + 0.2 * f(2, 1));
        EXPECT_NEAR(p.GetLevel(1).texels[static_cast<size_t>(k)], want, 1e-6) << "channel " << k;
    }
    EXPECT_EQ(p.GetLevel(2).width, 1);
    EXPECT_EQ(p.GetLevel(2).height, 1);
    EXPECT_TRUE(p.HasAlpha());

    std::uniform_int_distribution<int32_t> width(1, 67), height(1, 33);
    const int32_t kinds[] = {2, 3, 8, 9, 7};
    for (int32_t round = 0; round < 25; ++round) {
        // With 25 rounds and 5 kinds, each kind is drawn five times. Sizes run from 1 x 1 to 67 x
        // 33, the largest having 7 levels, and include odd sides with unequal weights.
        const int32_t w = width(rng), h = height(rng), kind = kinds[round % 5];
        const auto data = RandomBytes(rng, static_cast<size_t>(w) * h * ZBytesPerPixel(kind));
        CZRTMipPyramid q;
        ASSERT_TRUE(q.Build(*MakeBuffer(data, w, h, kind)));
        const std::string what =
            std::to_string(w) + " x " + std::to_string(h) + " kind " + std::to_string(kind);
        ExpectPyramidMatches(q, Linearised(data, w, h, kind), what.c_str());
        EXPECT_EQ(q.HasAlpha(), KindHasAlpha(kind));
    }
    CZImageBuffer none;
    // p still holds the 5 x 4 pyramid here, so this also checks that a failed Build drops the old
    // levels.
    EXPECT_FALSE(p.Build(none));
    EXPECT_TRUE(p.IsEmpty());
}

// A 4 x 2 luminance texture; each case names the texels (x, y) it blends
// and their weights.
TEST(MipPyramid, BilinearAndNearestWithRepeatAndClamp) {
    const std::vector<uint8_t> bytes = {10, 60, 120, 250, 30, 90, 180, 220};
    CZRTMipPyramid p;
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 4, 2, 8)));
    auto texel = [&](int32_t x, int32_t y) { return Linear(bytes[static_cast<size_t>(y * 4 + x)]); };
    // One texel and its share of the blend; the weights of each case sum to 1.
    struct Tap {
        int32_t x, y;
        double w;
    };
    struct Case {
        const char* what;
        float u, v;
        bool repeat, smooth;
        std::vector<Tap> taps;
    };
    // With 2 rows, 0.25 * 2 - 0.5 = 0, so the bilinear cases using it take nothing from row 1 and
    // only u matters.
    const float row0 = 0.25f;  // centre of row 0
    // Nearest expects the texel trunc(u * 4): 1.5 gives 6, which wraps to 2 or clamps to 3, and
    // -0.3 gives -1.2, cut to -1, which wraps to 3. Bilinear measures from texel centres, u * 4 -
    // 0.5: 0.4375 gives 1.25, so columns 1 and 2 weigh 0.75 and 0.25, and v = 0.375 gives 2 *
    // 0.375 - 0.5 = 0.25 between the rows.
    const Case cases[] = {
        {"nearest inside", 0.3f, 0.7f, false, false, {{1, 1, 1}}},
        {"nearest past the end, clamped", 1.5f, row0, false, false, {{3, 0, 1}}},
        {"nearest past the end, wrapped", 1.5f, row0, true, false, {{2, 0, 1}}},
        {"nearest truncates toward zero", -0.1f, row0, true, false, {{0, 0, 1}}},
        {"nearest below zero, wrapped", -0.3f, row0, true, false, {{3, 0, 1}}},
        {"nearest below zero, clamped", -0.3f, row0, false, false, {{0, 0, 1}}},
        {"bilinear at a texel centre", 0.375f, row0, false, true, {{1, 0, 1}}},
        {"bilinear halfway across", 0.5f, row0, false, true, {{1, 0, 0.5}, {2, 0, 0.5}}},
        {"bilinear u = 1.5 reads the last column", 1.5f, row0, false, true, {{3, 0, 1}}},
        {"bilinear u = 1.5 wraps", 1.5f, row0, true, true, {{1, 0, 0.5}, {2, 0, 0.5}}},
        {"bilinear at the left edge, clamped", 0.0f, row0, false, true, {{0, 0, 1}}},
        {"bilinear at the left edge, wrapped", 0.0f, row0, true, true, {{3, 0, 0.5}, {0, 0, 0.5}}},
        {"bilinear quarter steps",
         0.4375f,
         0.375f,
         false,
         true,
         {{1, 0, 0.75 * 0.75}, {2, 0, 0.25 * 0.75}, {1, 1, 0.75 * 0.25}, {2, 1, 0.25 * 0.25}}},
        {"bilinear top edge wraps to row 0", 0.375f, 1.0f, true, true, {{1, 1, 0.5}, {1, 0, 0.5}}},
    };
    for (const Case& k : cases) {
        CZColor c;
        p.Sample({k.u, k.v}, k.repeat, k.repeat, k.smooth, c);
        double want = 0.0;
        for (const Tap& t : k.taps) want += t.w * texel(t.x, t.y);
        EXPECT_NEAR(c.r, want, 1e-6) << k.what;
        // Exact on purpose: the single channel has to reach red and green as the same float, and
        // alpha, which the texture lacks, has to be exactly 1.
        EXPECT_EQ(c.r, c.g) << k.what;
        EXPECT_EQ(c.a, 1.0f) << k.what;
    }
}

TEST(MipPyramid, ChannelsToColourByKind) {
    struct Case {
        int32_t kind;
        std::vector<uint8_t> pixel;
        double r, g, b, a;
    };
    const double l = Linear(128), m = Linear(64);
    // Kinds 4, 5 and 6 fill one colour channel and leave the others 0, while 8 and 9 spread their
    // first channel over all three. A kind without alpha reads as 1. Kind 10 gives opaque white
    // whatever its bytes are.
    const Case cases[] = {
        {2, {255, 0, 128}, 1, 0, l, 1}, {3, {255, 0, 128, 64}, 1, 0, l, 64 / 255.0},
        {4, {128}, l, 0, 0, 1},         {5, {128}, 0, l, 0, 1},
        {6, {128}, 0, 0, l, 1},         {7, {64}, 0, 0, 0, 64 / 255.0},  // alpha stays linear
        {8, {128}, l, l, l, 1},         {9, {64, 128}, m, m, m, 128 / 255.0},
        {10, {1, 2, 3}, 1, 1, 1, 1},
    };
    for (const Case& k : cases) {
        CZRTMipPyramid p;
        ASSERT_TRUE(p.Build(*MakeBuffer(k.pixel, 1, 1, k.kind))) << "kind " << k.kind;
        EXPECT_EQ(p.GetLevelCount(), 1);
        // A 1 x 1 texture answers its texel from every sampler.
        CZColor colours[3];
        p.Sample({0.3f, 0.8f}, true, true, true, colours[0]);
        // Both coordinates lie well outside the texture, but with one texel per side wrapping and
        // clamping can only end at index 0.
        p.Sample({7.3f, -2.8f}, false, false, false, colours[1]);
        p.SampleEWA({0.5f, 0.5f}, true, false, 0.01f, 0.0f, 0.0f, 0.02f, true, colours[2]);
        for (const CZColor& c : colours) {
            EXPECT_NEAR(c.r, k.r, 1e-6) << "kind " << k.kind;
            EXPECT_NEAR(c.g, k.g, 1e-6) << "kind " << k.kind;
            EXPECT_NEAR(c.b, k.b, 1e-6) << "kind " << k.kind;
            EXPECT_NEAR(c.a, k.a, 1e-6) << "kind " << k.kind;
        }
    }
}

// The elliptical average over one level in double: every texel of a wide
// window, weighted (1 - r^4) e^(-2 r^2) exactly or, with quantised, by the
// weight at trunc(128 r^2) / 128 as the table holds it.
double BruteForceEwa(const CZRTMipLevel& l, double s, double t, const double axes[4], bool repeat,
                     bool quantised) {
    // The axes come as (ds0, dt0, ds1, dt1) in fractions of the texture and are scaled here to
    // texels of this level.
    const double ds0 = l.width * axes[0], dt0 = l.height * axes[1], ds1 = l.width * axes[2],
                 dt1 = l.height * axes[3];
    // The + 1 widens the ellipse by about a texel and keeps F at 1 or more, so the divisions below
    // hold even for zero axes, which give the unit circle.
    double A = dt0 * dt0 + dt1 * dt1 + 1, C = ds0 * ds0 + ds1 * ds1 + 1, B = -2 * (ds0 * dt0 + ds1 * dt1);
    const double F = A * C - B * B / 4;
    A /= F;
    B /= F;
    C /= F;
    double sum = 0, weights = 0;
    // The window is ample for the axes used here: two axes of 0.08 on a width of 48 are 3.84
    // texels each, so the ellipse reaches sqrt(2 * 3.84^2 + 1), about 5.5 texels, from its centre.
    for (int32_t y = static_cast<int32_t>(t) - 60; y <= static_cast<int32_t>(t) + 60; ++y)
        for (int32_t x = static_cast<int32_t>(s) - 60; x <= static_cast<int32_t>(s) + 60; ++x) {
            const double dx = x - s, dy = y - t;
            const double r2 = A * dx * dx + B * dx * dy + C * dy * dy;
            if (r2 >= 1) continue;
            // r2 is below 1 here, so the step is between 0 and 127. For r2 = 0.51, 128 * r2 =
            // 65.28 and the weight is taken at 65 / 128.
            const double at = quantised ? std::floor(128 * r2) / 128 : r2;
            const double w = (1 - at * at) * std::exp(-2 * at);
            // The remainder in C++ takes the sign of x, so the width is added and reduced once
            // more: for a width of 4, -1 gives -1 + 4 = 3.
            const int32_t ix = repeat ? ((x % l.width) + l.width) % l.width : std::clamp(x, 0, l.width - 1);
            const int32_t iy =
                repeat ? ((y % l.height) + l.height) % l.height : std::clamp(y, 0, l.height - 1);
            // The index has no channel factor, so this reference holds only for levels of one
            // channel, such as those of kind 8.
            sum += w * l.texels[static_cast<size_t>(iy) * l.rowStride + ix];
            weights += w;
        }
    // The texel nearest to (s, t) has r2 of at most 0.5, so weights is above 0 and the quotient is
    // defined.
    return sum / weights;
}

TEST(MipPyramid, EwaEqualsABruteForceEllipticalAverage) {
    EXPECT_FLOAT_EQ(ZRTEwaWeight(0), 1.0f);
    // Index 64 stands for r^2 = 0.5: (1 - 0.25) * e^-1 = 0.27591.
    EXPECT_NEAR(ZRTEwaWeight(64), 0.27591, 1e-5);
    EXPECT_NEAR(ZRTEwaWeight(127), 0.00214, 1e-5);
    std::mt19937 rng(6203);
    const auto bytes = RandomBytes(rng, 48 * 40);
    CZRTMipPyramid p;
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 48, 40, 8)));
    std::uniform_real_distribution<float> coord(-0.5f, 1.5f), axis(-0.08f, 0.08f);
    // The last level is left out because it answers its single texel without filtering, which is
    // checked at the end. For 48 x 40 there are 6 levels, so 0 to 4 are drawn.
    std::uniform_int_distribution<int32_t> level(0, p.GetLevelCount() - 2);
    double worstExact = 0, worstQuantised = 0;
    for (int32_t i = 0; i < 400; ++i) {
        const int32_t lv = level(rng);
        const CZRTMipLevel& l = p.GetLevel(lv);
        // Texel centres sit at whole numbers here, hence the - 0.5. The range of coord puts many
        // centres beyond the edges, so wrapping and clamping both take part.
        const float s = l.width * coord(rng) - 0.5f, t = l.height * coord(rng) - 0.5f;
        const float axes[4] = {axis(rng), axis(rng), axis(rng), axis(rng)};
        // The reference gets the very floats the filter gets, widened, so the difference measured
        // is the filter's and not that of the inputs.
        const double daxes[4] = {axes[0], axes[1], axes[2], axes[3]};
        const bool repeat = i % 2 == 0;
        float got[1];
        p.FilterEWA(s, t, axes, repeat, repeat, lv, got);
        worstExact = std::max(worstExact, std::fabs(got[0] - BruteForceEwa(l, s, t, daxes, repeat, false)));
        worstQuantised =
            std::max(worstQuantised, std::fabs(got[0] - BruteForceEwa(l, s, t, daxes, repeat, true)));
    }
    // The table holds the weight at the start of each 1/128 step of r^2: a
    // step moves a weight by at most 2/128 of the largest, so averages of
    // values in [0, 1] stay within a few hundredths of the exact filter, and
    // agree with the quantised one but for rounding at step edges.
    EXPECT_LT(worstExact, 0.03);
    EXPECT_LT(worstQuantised, 2e-3);
    // The last level answers its texel.
    float last[1];
    // A wide footprint that would blend many repeats; the result must still equal the texel bit
    // for bit.
    const float axes[4] = {0.3f, 0.0f, 0.0f, 0.3f};
    p.FilterEWA(0.2f, 0.7f, axes, true, true, p.GetLevelCount() - 1, last);
    EXPECT_EQ(last[0], p.GetLevel(p.GetLevelCount() - 1).texels[0]);
}

TEST(MipPyramid, LongFootprintsAreFilteredAsSixToOne) {
    std::mt19937 rng(10);
    const auto bytes = RandomBytes(rng, 64 * 64 * 3);
    CZRTMipPyramid p;
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 64, 64, 2)));
    std::uniform_real_distribution<float> coord(0.0f, 1.0f), len(0.002f, 0.05f), angle(0.0f, 6.28f);
    for (int32_t i = 0; i < 50; ++i) {
        const CZVector2 uv{coord(rng), coord(rng)};
        const float minor = len(rng), phi = angle(rng);
        const float cx = std::cos(phi), sx = std::sin(phi);
        // Major axis along phi, 10 times the minor one; then the same with
        // the minor axis stretched to a sixth of the major.
        const float major = 10.0f * minor;
        // For minor = 0.012 the major axis is 0.12 and the widened minor one 0.02. The sampler is
        // expected to widen the 10 to 1 footprint to the same ellipse, so the colours agree but
        // for rounding.
        const float widened = major / 6.0f;
        CZColor tenToOne, sixToOne, sixToOneOtherWay;
        p.SampleEWA(uv, true, true, major * cx, major * sx, -minor * sx, minor * cx, true, tenToOne);
        p.SampleEWA(uv, true, true, major * cx, major * sx, -widened * sx, widened * cx, true, sixToOne);
        // The axes change places, so the longer one comes second: the sampler has to compare their
        // lengths instead of taking the first as the major one.
        p.SampleEWA(uv, true, true, -minor * sx, minor * cx, major * cx, major * sx, true, sixToOneOtherWay);
        EXPECT_NEAR(tenToOne.r, sixToOne.r, 2e-5) << i;
        EXPECT_NEAR(tenToOne.g, sixToOne.g, 2e-5) << i;
        EXPECT_NEAR(tenToOne.b, sixToOne.b, 2e-5) << i;
        EXPECT_NEAR(sixToOneOtherWay.r, sixToOne.r, 2e-5) << i;
    }
}

TEST(MipPyramid, AConstantTextureIsExact) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < 7 * 5; ++i) bytes.insert(bytes.end(), {200, 100, 50, 77});
    CZRTMipPyramid p;
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 7, 5, 3)));
    // The expected values are read from level 0, not from Linear, so the test concerns filtering
    // alone: averaging equal texels must not change them by a single bit, even with weights such
    // as 3/7, 3/7, 1/7 from 7 columns to 3.
    const float want[4] = {p.GetLevel(0).texels[0], p.GetLevel(0).texels[1], p.GetLevel(0).texels[2],
                           p.GetLevel(0).texels[3]};
    for (int32_t l = 0; l < p.GetLevelCount(); ++l)
        for (size_t i = 0; i < p.GetLevel(l).texels.size(); ++i)
            ASSERT_EQ(p.GetLevel(l).texels[i], want[i % 4]) << "level " << l;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> coord(-3.0f, 3.0f), axis(-0.3f, 0.3f);
    for (int32_t i = 0; i < 200; ++i) {
        const CZVector2 uv{coord(rng), coord(rng)};
        const bool repeat = i % 2 == 0;
        CZColor c[3];
        p.Sample(uv, repeat, repeat, true, c[0]);
        p.Sample(uv, repeat, repeat, false, c[1]);
        // The order in which the four draws are evaluated is up to the compiler, so the axes may
        // differ between builds; on a constant texture the expected colour does not.
        p.SampleEWA(uv, repeat, repeat, axis(rng), axis(rng), axis(rng), axis(rng), true, c[2]);
        for (const CZColor& k : c) {
            ASSERT_EQ(k.r, want[0]) << i;
            ASSERT_EQ(k.g, want[1]) << i;
            ASSERT_EQ(k.b, want[2]) << i;
            ASSERT_EQ(k.a, want[3]) << i;
        }
    }
}

// Coordinates and footprints from outside (NaN, infinities, values beyond
// any integer, zero axes) pick texels inside the level; the sanitizer build
// aborts on a float-to-integer conversion out of range.
TEST(MipPyramid, HostileCoordinatesAndFootprintsPickTexelsInside) {
    std::mt19937 rng(1);
    const auto bytes = RandomBytes(rng, 9 * 6 * 4);
    CZRTMipPyramid p;
    ASSERT_TRUE(p.Build(*MakeBuffer(bytes, 9, 6, 3)));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 3e9 is finite but beyond a 32-bit integer, 1e30 is beyond a 64-bit one as well, and 0.4 is
    // the one ordinary value, there to pair a hostile coordinate with a normal one.
    const float values[] = {nan, inf, -inf, 1e30f, -1e30f, 3e9f, -3e9f, 0.4f};
    // Every texel colour of level 0: a hostile coordinate must give one of
    // them exactly.
    auto isTexel = [&](const CZColor& c) {
        const CZRTMipLevel& l = p.GetLevel(0);
        for (size_t i = 0; i < l.texels.size(); i += 4)
            if (c.r == l.texels[i] && c.g == l.texels[i + 1] && c.b == l.texels[i + 2] &&
                c.a == l.texels[i + 3])
                return true;
        return false;
    };
    for (float u : values)
        for (float v : values) {
            if (u == 0.4f && v == 0.4f) continue;
            for (bool repeat : {false, true}) {
                CZColor c[3];
                p.Sample({u, v}, repeat, repeat, true, c[0]);
                p.Sample({u, v}, repeat, repeat, false, c[1]);
                p.SampleEWA({u, v}, repeat, repeat, 0.01f, 0.0f, 0.0f, 0.01f, true, c[2]);
                // Point samples at two such coordinates have no fraction
                // left: they read one texel whole. Otherwise the blend of
                // texels inside stays a colour.
                const bool bothOutside = u != 0.4f && v != 0.4f;
                // Index 0 is bilinear, 1 nearest and 2 the elliptical filter. The last is left out
                // of the whole-texel check because it averages several texels.
                for (int32_t k = 0; k < 3; ++k) {
                    if (bothOutside && k < 2) {
                        EXPECT_TRUE(isTexel(c[k])) << u << ", " << v << " sampler " << k;
                    }
                    // A NaN fails both comparisons, so this also catches one that leaks into the
                    // colour.
                    for (float x : {c[k].r, c[k].g, c[k].b, c[k].a})
                        EXPECT_TRUE(x >= 0.0f && x <= 1.0f) << u << ", " << v << " sampler " << k;
                }
            }
        }
    // Footprints without a level are sampled as hits without derivatives.
    struct Footprint {
        float dsdx, dtdx, dsdy, dtdy;
    };
    const Footprint footprints[] = {
        {0, 0, 0, 0.01f},     {0.01f, 0, 0, 0},      {nan, 0, 0, 0.01f},     {0.01f, 0, inf, 0},
        {1e30f, 0, 0, 1e30f}, {1e30f, 0, 0, 1e-30f}, {-inf, -inf, nan, nan},
    };
    for (const Footprint& f : footprints)
        for (bool smooth : {false, true}) {
            const CZVector2 uv{0.37f, 0.61f};
            CZColor got, want;
            p.SampleEWA(uv, true, false, f.dsdx, f.dtdx, f.dsdy, f.dtdy, smooth, got);
            p.Sample(uv, true, false, smooth, want);
            // Each of the seven rows meets at least one of these conditions and must match the
            // plain sample exactly. An ordinary footprint added to the table would get the range
            // check only, and one with a bad dtdx alone would not count as a fallback.
            const bool fallback = !(std::isfinite(f.dsdx) && std::isfinite(f.dsdy)) || f.dsdx == 0 ||
                                  f.dtdy == 0 || std::fabs(f.dsdx) > 1e20f;
            if (fallback) {
                EXPECT_EQ(got.r, want.r) << f.dsdx << " " << f.dtdy;
                EXPECT_EQ(got.a, want.a) << f.dsdx << " " << f.dtdy;
            }
            EXPECT_TRUE(std::isfinite(got.r) && got.r >= 0 && got.r <= 1) << f.dsdx << " " << f.dtdy;
        }
    EXPECT_FLOAT_EQ(ZLog2(8.0f), 3.0f);
    EXPECT_EQ(ZPositiveMod(-1, 4), 3);
    // An exact multiple has to give 0: adding 4 to a negative operand's remainder without reducing
    // again would give 4, one past the last index.
    EXPECT_EQ(ZPositiveMod(-8, 4), 0);
    EXPECT_EQ(ZPositiveMod(5, 4), 1);
}

}  // namespace mip_pyramid_test
