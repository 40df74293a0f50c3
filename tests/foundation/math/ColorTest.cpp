/*
 * Checks the colour type's setters, arithmetic, comparisons and byte form, mostly by building a
 * colour from given components, applying one operation and comparing all four channels. Much of it
 * pins down which operations clamp to 0 to 1 and which of them touch alpha. The four-float
 * constructor keeps its values as given, which lets the tests start outside that range. Arithmetic
 * runs from a table of cases, contrast is also compared with a double-precision formula, and the
 * stream tests cover exact bytes, short input and a full output.
 */
#include "foundation/math/Color.h"

#include "foundation/math/Quat.h"
#include "foundation/streams/IMemoryStream.h"
#include "foundation/streams/OStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace color_test {

::testing::AssertionResult SameColor(const CZColor& got, const CZColor& want, float eps = 0.0f) {
    const float g[4] = {got.r, got.g, got.b, got.a};
    const float w[4] = {want.r, want.g, want.b, want.a};
    for (int i = 0; i < 4; ++i) {
        // With eps 0 the channels must be equal. A NaN fails in either branch, because comparing
        // it gives false, so NaN channels need their own isnan check.
        const bool ok = eps == 0.0f ? g[i] == w[i] : std::fabs(g[i] - w[i]) <= eps;
        if (!ok) {
            return ::testing::AssertionFailure() << "component " << i << ": got (" << got.r << ", " << got.g
                                                 << ", " << got.b << ", " << got.a << ") want (" << want.r
                                                 << ", " << want.g << ", " << want.b << ", " << want.a << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Relies on the constructor not clamping: tests below pass in 3, -3 and NaN and expect to find
// them again.
CZColor Plain(float r, float g, float b, float a) {
    return CZColor(r, g, b, a);
}

TEST(Color, SettersClampAndUseTheSinglePrecisionInverseOf255) {
    // Expected values are compared exactly, so they must be formed by the same float
    // multiplication; dividing by 255 could round differently.
    constexpr float inv255 = 0.003921568859368563f;
    CZColor c;
    EXPECT_TRUE(SameColor(c, Plain(0, 0, 0, 1))) << "default is opaque black";

    // The bytes from the top down are red 255, green 128 and blue 0, and alpha becomes 1.
    c.SetFromRGB24(0xFF8000);
    EXPECT_TRUE(SameColor(c, Plain(1.0f, 128.0f * inv255, 0.0f, 1.0f)));
    EXPECT_FLOAT_EQ(c.g, 0.50196081f);

    // 300 and -4 lie outside the byte range and end up as 1 and 0.
    c.SetRGB255(1, 300, -4);
    EXPECT_TRUE(SameColor(c, Plain(inv255, 1.0f, 0.0f, 1.0f)));

    c.Set(-0.5f, 0.25f, 2.0f, 7.0f);
    EXPECT_TRUE(SameColor(c, Plain(0.0f, 0.25f, 1.0f, 1.0f)));
    c.SetCopy2(0.5f, -1.0f, 0.5f, -1.0f);
    EXPECT_TRUE(SameColor(c, Plain(0.5f, 0.0f, 0.5f, 0.0f)));

    c = Plain(3.0f, -3.0f, 0.5f, 0.5f);
    c.SetAlpha(4.0f);
    EXPECT_TRUE(SameColor(c, Plain(3.0f, -3.0f, 0.5f, 1.0f))) << "SetAlpha touches only alpha";
    c.SetRGB(0.1f, 2.0f, -1.0f);
    EXPECT_TRUE(SameColor(c, Plain(0.1f, 1.0f, 0.0f, 1.0f)));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    c = Plain(nan, 2.0f, nan, -1.0f);
    // Clamping by comparison keeps a NaN, which is neither below 0 nor above 1.
    c.Clamp();
    EXPECT_TRUE(std::isnan(c.r) && std::isnan(c.b)) << "a NaN passes the clamp";
    EXPECT_EQ(c.g, 1.0f);
    EXPECT_EQ(c.a, 0.0f);
    c = Plain(2.0f, -1.0f, 0.5f, 9.0f);
    // Alpha isn't part of this clamp, so the 9 stays.
    c.ClampRGB();
    EXPECT_TRUE(SameColor(c, Plain(1.0f, 0.0f, 0.5f, 9.0f)));
    float rgb[3] = {-1.0f, 0.5f, 1.5f};
    CZColor::ClampRGB(rgb);
    EXPECT_EQ(rgb[0], 0.0f);
    EXPECT_EQ(rgb[1], 0.5f);
    EXPECT_EQ(rgb[2], 1.0f);
}

TEST(Color, ArithmeticClampsAfterwardsUnlessItSaysOtherwise) {
    struct Case {
        std::string name;
        CZColor start;
        // A plain function pointer, so the lambdas in the table can't capture anything.
        void (*op)(CZColor&);
        CZColor expected;
    };
    // Dividing by a zero channel gives 1, even for 0 / 0, so no NaN arises. The RGB variants leave
    // alpha alone, as the 3 kept by ScaleRGB shows. AddScaledRGB yields 0.5 + 0.5 * 2 = 1.5,
    // clamped to 1, and 0.5 - 1 = -0.5, clamped to 0. SetMagnitude drops the sign of its argument
    // and scales alpha as well, while black has no length to scale and stays. SetBlend weights its
    // first colour by the factor: red is 1 * 0.25 + 0 * 0.75.
    const Case cases[] = {
        {"Add", Plain(0.8f, 0.8f, 0.8f, 1), [](CZColor& c) { c.Add(Plain(0.5f, 0, 0, 0.5f)); },
         Plain(1, 0.8f, 0.8f, 1)},
        {"Subtract", Plain(0.5f, 0.5f, 0.5f, 1), [](CZColor& c) { c.Subtract(Plain(0.75f, 0.25f, 0, 0.5f)); },
         Plain(0, 0.25f, 0.5f, 0.5f)},
        {"Multiply", Plain(0.5f, 0.5f, 1, 1), [](CZColor& c) { c.Multiply(Plain(0.5f, 4, 0, 0.5f)); },
         Plain(0.25f, 1, 0, 0.5f)},
        {"Divide", Plain(0.5f, 0.5f, 0.5f, 1), [](CZColor& c) { c.Divide(Plain(0, 1, 0.5f, 2)); },
         Plain(1, 0.5f, 1, 0.5f)},
        {"Divide zero gives one", Plain(0, 0, 0, 0), [](CZColor& c) { c.Divide(Plain(0, 0, 0, 0)); },
         Plain(1, 1, 1, 1)},
        {"Scale", Plain(0.25f, 0.5f, 0.75f, 1), [](CZColor& c) { c.Scale(2); }, Plain(0.5f, 1, 1, 1)},
        {"ScaleUnclamped", Plain(0.25f, 0.5f, 0.75f, 1), [](CZColor& c) { c.ScaleUnclamped(-2); },
         Plain(-0.5f, -1, -1.5f, -2)},
        {"ScaleRGB", Plain(0.25f, 0.5f, 0.75f, 3), [](CZColor& c) { c.ScaleRGB(2); }, Plain(0.5f, 1, 1, 3)},
        {"SetScaledRGB", Plain(0, 0, 0, 0.5f),
         [](CZColor& c) { c.SetScaledRGB(Plain(0.25f, 0.5f, -1, 1), 2); }, Plain(0.5f, 1, 0, 0.5f)},
        {"AddScaledRGB", Plain(0.5f, 0.5f, 0.5f, 0.25f),
         [](CZColor& c) { c.AddScaledRGB(0.5f, Plain(0.5f, 2, -2, 1)); }, Plain(0.75f, 1, 0, 0.25f)},
        {"DivideByScalar", Plain(0.25f, 0.5f, 1, 1), [](CZColor& c) { c.DivideByScalar(2); },
         Plain(0.125f, 0.25f, 0.5f, 0.5f)},
        {"DivideByScalar zero", Plain(0.25f, 0.5f, 1, 0), [](CZColor& c) { c.DivideByScalar(0); },
         Plain(1, 1, 1, 1)},
        {"SetMagnitude", Plain(0.6f, 0.8f, 0, 1), [](CZColor& c) { c.SetMagnitude(-0.5f); },
         Plain(0.3f, 0.4f, 0, 0.5f)},
        {"SetMagnitude black", Plain(0, 0, 0, 0.5f), [](CZColor& c) { c.SetMagnitude(3); },
         Plain(0, 0, 0, 0.5f)},
        {"ContrastWith white", Plain(0.2f, 0.2f, 0.2f, 1),
         [](CZColor& c) { c.ContrastWith(Plain(1, 1, 1, 1)); }, Plain(0.8f, 0.8f, 0.8f, 1)},
        {"ContrastWith black", Plain(0.2f, 0.2f, 0.2f, 1),
         [](CZColor& c) { c.ContrastWith(Plain(0, 0, 0, 1)); }, Plain(0.2f, 0.2f, 0.2f, 1)},
        {"SetBlend", Plain(0, 0, 0, 0),
         [](CZColor& c) { c.SetBlend(Plain(1, 0, 0.5f, 1), Plain(0, 1, 0.5f, 0), 0.25f); },
         Plain(0.25f, 0.75f, 0.5f, 0.25f)},
    };
    for (const Case& c : cases) {
        CZColor color = c.start;
        c.op(color);
        // Products such as 0.6 * 0.5 aren't exact in float, hence the small tolerance.
        EXPECT_TRUE(SameColor(color, c.expected, 1e-6f)) << c.name;
    }
}

TEST(Color, ContrastComputesInDoubleWithTheFloatSixTenths) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (int i = 0; i < 1000; ++i) {
        const CZColor start = Plain(unit(rng), unit(rng), unit(rng), unit(rng));
        const CZColor background = Plain(unit(rng), unit(rng), unit(rng), 1);
        CZColor color = start;
        color.ContrastWith(background);
        const float s[3] = {start.r, start.g, start.b};
        const float bg[3] = {background.r, background.g, background.b};
        const float got[3] = {color.r, color.g, color.b};
        for (int k = 0; k < 3; ++k) {
            // Each channel is decided by its own background channel: a dark one adds 0.6 of
            // itself, a light one works on the complements. A colour of 0.2 on white gives 1 - 0.2
            // - 0 = 0.8, and on black it stays 0.2. The long constant is the float 0.6 widened to
            // double; the double 0.6 differs in its last digits and could break the exact
            // comparison.
            double want = bg[k] < 0.5f ? s[k] + 0.6000000238418579 * bg[k]
                                       : 1.0 - s[k] - 0.6000000238418579 * (1.0 - bg[k]);
            // The double is rounded to float before the clamp, and only then compared.
            float wantF = static_cast<float>(want);
            wantF = wantF < 0 ? 0 : (wantF > 1 ? 1 : wantF);
            ASSERT_EQ(got[k], wantF) << "channel " << k << " colour " << s[k] << " background " << bg[k];
        }
        ASSERT_EQ(color.a, start.a);
    }
}

TEST(Color, TestsCompareComponentsAsTheirRulesSay) {
    const CZColor c = Plain(0.2f, 0.4f, 0.6f, 1.0f);
    // Both limits equal the colour itself, so the range has to be inclusive.
    EXPECT_TRUE(c.IsBetween(Plain(0.2f, 0.4f, 0.6f, 1.0f), Plain(0.2f, 0.4f, 0.6f, 1.0f)));
    EXPECT_TRUE(c.IsBetween(Plain(0, 0.3f, 0.5f, 0.9f), Plain(0.3f, 0.5f, 0.7f, 1)));
    EXPECT_FALSE(c.IsBetween(Plain(0.25f, 0, 0, 0), Plain(1, 1, 1, 1)));
    EXPECT_FALSE(c.IsBetween(Plain(0, 0, 0, 0), Plain(1, 1, 1, 0.9f))) << "alpha counts";

    EXPECT_TRUE(c.EqualsWithin(Plain(0.25f, 0.4f, 0.6f, 1.0f), 0.06f));
    EXPECT_FALSE(c.EqualsWithin(Plain(0.2f, 0.4f, 0.6f, 0.5f), 0.5f)) << "a difference equal to t fails";
    // The comparison is strict, and 0 < 0 is false, so with a tolerance of 0 a colour doesn't even
    // match itself.
    EXPECT_FALSE(c.EqualsWithin(c, 0.0f));

    // The order depends on the sum of red, green and blue, so a result of 0 doesn't mean that the
    // colours are equal; IsEqual is the test for that, and it includes alpha.
    EXPECT_EQ(ZCompareColors(Plain(1, 0, 0, 1), Plain(0, 0, 1, 1)), 0) << "equal sums";
    EXPECT_EQ(ZCompareColors(c, c), 0);
    EXPECT_EQ(ZCompareColors(Plain(0, 0, 0, 1), Plain(0, 0, 0, 0)), 0) << "alpha does not order";
    EXPECT_EQ(ZCompareColors(Plain(0.1f, 0, 0, 1), Plain(0, 0.2f, 0, 1)), -1);
    EXPECT_EQ(ZCompareColors(Plain(0, 0.2f, 0, 1), Plain(0.1f, 0, 0, 1)), 1);
    EXPECT_TRUE(c.IsEqual(Plain(0.2f, 0.4f, 0.6f, 1.0f)));
    EXPECT_FALSE(c.IsEqual(Plain(0.2f, 0.4f, 0.6f, 0.0f)));
}

TEST(Color, StreamFormIsFourLittleEndianFloatsReadBackBitForBit) {
    const CZColor c(1.0f, 0.5f, -2.0f, std::numeric_limits<float>::quiet_NaN());
    CZOMemoryStream out;
    // Both directions return 7 when they succeed; further down, a read cut short gives -4 and a
    // write that runs out of room gives -5.
    EXPECT_EQ(c.WriteToStream(out), 7);
    // Spelling out the bytes pins their order, which a write followed by a read could not do: both
    // sides might swap alike.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x3F,
                                           0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0xC0, 0x7F};
    EXPECT_EQ(out.Bytes(), expected);

    CZIMemoryStream in(expected.data(), expected.size());
    CZColor back;
    EXPECT_EQ(back.ReadFromStream(in), 7);
    EXPECT_EQ(back.r, 1.0f);
    EXPECT_EQ(back.g, 0.5f);
    EXPECT_EQ(back.b, -2.0f) << "read as stored, not clamped";
    EXPECT_TRUE(std::isnan(back.a));

    // Tries each length from 0 to 15 bytes. Reading a colour is all or nothing, so a failure at
    // the last byte must still leave the old channels in place.
    for (size_t cut = 0; cut < expected.size(); ++cut) {
        CZIMemoryStream shortIn(expected.data(), cut);
        CZColor untouched(0.25f, 0.25f, 0.25f, 0.25f);
        EXPECT_EQ(untouched.ReadFromStream(shortIn), -4) << cut << " bytes";
        EXPECT_TRUE(SameColor(untouched, CZColor(0.25f, 0.25f, 0.25f, 0.25f)));
        CZIMemoryStream rawIn(expected.data(), cut);
        float four[4] = {9, 9, 9, 9};
        EXPECT_EQ(ZReadFloat4(four, rawIn), -4);
        // The raw reader stores as it goes: from 4 bytes on the first float is complete, and below
        // that the 9 remains.
        EXPECT_EQ(four[0], cut >= 4 ? 1.0f : 9.0f) << "floats before the failure are stored";
    }

    // Room for 6 bytes takes one whole float but not the second.
    CZOMemoryStream full(6);
    EXPECT_EQ(c.WriteToStream(full), -5);
}

}  // namespace color_test
